// The pipes between the renderer and ffmpeg. Decoded frames come as raw
// pixels on one pipe, and their timestamps (raw pixels carry none) with
// ffmpeg's messages on its standard error, where -debug_ts shows each frame
// before it is written; frames go to the encoder as a Matroska stream of raw
// pixels, each with its timestamp and duration, so that a variable frame
// rate is kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ostrel_render {

struct DecodedFrame {
    std::vector<uint8_t> pixels;
    int64_t pts = 0;       // in time_base units
    int64_t duration = 0;  // in time_base units
};

class FrameReader {
  public:
    // `frame_bytes`: the size of one frame's pixels on `pixels` (-1: frames
    // without their pixels, from the timestamps alone); `messages`:
    // ffmpeg's standard error, run with -loglevel level+info -debug_ts.
    // `frame_rate` gives the last frame's duration when it has no successor.
    FrameReader(int pixels, int messages, size_t frame_bytes, double frame_rate,
                const std::atomic<bool>& cancel);

    enum Result { kFrame, kEnd, kCancelled, kBroken };
    // The next frame; kEnd after the last; kBroken when the pipes end in
    // the middle of a frame or disagree on the number of frames.
    Result Next(DecodedFrame* frame);

    // Gives back a frame's pixels once used: the next frames are read into
    // them rather than into fresh memory.
    void Recycle(std::vector<uint8_t>&& pixels);

    // The timestamps' time base, "1/12800", as ffmpeg gives it.
    int64_t time_base_num() const { return time_base_num_; }
    int64_t time_base_den() const { return time_base_den_; }
    // The errors ffmpeg reported, one a line; empty when none.
    const std::string& errors() const { return errors_; }
    // The size of the first video stream ffmpeg read, "1920x1080".
    const std::string& input_size() const { return input_size_; }
    // The size of the frames ffmpeg writes, turned or not; empty until
    // ffmpeg has said.
    const std::string& output_size() const { return output_size_; }
    // With -c copy: the video packets that went through, and the span of
    // their presentation times in seconds.
    int64_t packets() const { return packets_; }
    double packet_span() const { return packets_ > 0 ? last_time_ - first_time_ : 0.0; }

  private:
    bool ParseLines();
    int pixels_, timestamps_;
    size_t frame_bytes_;
    const std::atomic<bool>& cancel_;
    std::string text_;  // timestamps not yet made lines
    double frame_rate_;
    std::deque<int64_t> stamps_;
    int64_t last_duration_ = 0;
    std::string errors_;
    std::string input_size_, output_size_;
    bool in_output_ = false;
    int64_t packets_ = 0;
    double first_time_ = 0.0, last_time_ = 0.0;
    std::deque<std::vector<uint8_t>> ready_;
    std::vector<std::vector<uint8_t>> spare_;
    std::vector<uint8_t> partial_;
    size_t partial_fill_ = 0;
    bool pixels_ended_ = false, stamps_ended_ = false;
    int64_t time_base_num_ = 0, time_base_den_ = 0;
};

// Writes a Matroska stream of raw RGBA (8 or 16 bits) frames.
class MatroskaWriter {
  public:
    MatroskaWriter(int descriptor, const std::atomic<bool>& cancel)
        : descriptor_(descriptor), cancel_(cancel) {}

    // `fourcc`: "RGBA" or "RBA@" (16-bit little-endian). A frame duration
    // of 0 leaves the rate to the timestamps.
    bool WriteHeader(int width, int height, const char* fourcc, int64_t default_duration_ns);
    bool WriteFrame(int64_t timestamp_ns, int64_t duration_ns, const uint8_t* pixels,
                    size_t size);
    const std::string& failure() const { return failure_; }

  private:
    bool Put(const void* data, size_t size);
    int descriptor_;
    const std::atomic<bool>& cancel_;
    std::string failure_;
};

// A 64-bit hash of a frame's bytes, for comparing a frame read back.
uint64_t FrameHash(const uint8_t* bytes, size_t size);

}  // namespace ostrel_render
