/*
 * Reads frames that ffmpeg decodes and writes frames for an encoder as a Matroska stream.
 * FrameReader::Next polls the pixel pipe and the message pipe in turn. It fills one frame-sized
 * buffer at a time and hands complete message lines to ParseLines, which gathers errors, stream
 * sizes, packet times and each frame's timestamp. A frame is given out only once its pixels, its
 * timestamp and its duration are all known. MatroskaWriter builds EBML elements with the helpers
 * below, writing the header once and then one cluster per frame, all through Put, which stops when
 * cancelled. FrameHash is separate and keeps no state.
 */
#include "renderer/video/movie_streams.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "renderer/safe_files/interruption.h"
#include "renderer/video/child_process.h"

namespace ostrel_render {
namespace {

// An element's size as a Matroska variable-length integer of 8 bytes.
void PutSize(std::string* out, uint64_t size) {
    // The leading 0x01 marks a length of 8 bytes, and the seven bytes after it hold the size
    // big-endian. A size of 3 becomes 01 00 00 00 00 00 00 03.
    out->push_back(static_cast<char>(0x01));
    for (int shift = 48; shift >= 0; shift -= 8) out->push_back(static_cast<char>(size >> shift));
}

void PutId(std::string* out, uint32_t id) {
    // IDs carry their own marker bits, so only the significant bytes are written: 0xA1 takes 1
    // byte, 0x4286 takes 2, and 0x1A45DFA3 takes 4.
    int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>(id >> (8 * i)));
}

std::string Element(uint32_t id, const std::string& body) {
    std::string out;
    PutId(&out, id);
    PutSize(&out, body.size());
    return out + body;
}

// The value always takes 8 bytes whatever its size, so a value of 1 gives the ID, an 8-byte size
// of 8, seven zero bytes, and then 01.
std::string Unsigned(uint32_t id, uint64_t value) {
    std::string body;
    for (int shift = 56; shift >= 0; shift -= 8) body.push_back(static_cast<char>(value >> shift));
    return Element(id, body);
}

}  // namespace

FrameReader::FrameReader(int pixels, int messages, size_t frame_bytes, double frame_rate,
                         const std::atomic<bool>& cancel)
    : pixels_(pixels),
      timestamps_(messages),
      frame_bytes_(frame_bytes),
      cancel_(cancel),
      frame_rate_(frame_rate) {
    // No pixels: the frames are known by their timestamps alone.
    pixels_ended_ = pixels < 0;
}

// "[info] encoder <- type:video frame_pts:512 frame_pts_time:0.04 time_base:1/12800"
// before each frame; "[... @ 0x..] [error] ..." for what went wrong.
bool FrameReader::ParseLines() {
    size_t end;
    // Only complete lines are consumed. A partial tail stays in text_ until more bytes arrive, or
    // until Next appends '\n' at the end of the stream.
    while ((end = text_.find('\n')) != std::string::npos) {
        const std::string line = text_.substr(0, end);
        text_.erase(0, end + 1);
        for (const char* level : {"[error] ", "[fatal] ", "[panic] "}) {
            const size_t at = line.find(level);
            if (at == std::string::npos) continue;
            // The level tag is cut out of the line, so "[h264 @ 0x..] [error] bad" is kept as
            // "[h264 @ 0x..] bad".
            errors_ += (errors_.empty() ? "" : "\n") + line.substr(0, at) + line.substr(at + std::strlen(level));
            break;
        }
        // "Output #0, rawvideo, to 'pipe:1':": the streams listed next are
        // the frames as written.
        if (line.find("Output #0, ") != std::string::npos) in_output_ = true;
        // "  Stream #0:0(und): Video: h264 (High) (avc1 / 0x...), yuv420p(tv), 1920x1080 [...]"
        std::string& size = in_output_ ? output_size_ : input_size_;
        // Stream lines before "Output #0, " fill input_size_ and those after it fill output_size_.
        // Each size is set only once, from its first match.
        if (size.empty() && line.find("Stream #0:") != std::string::npos) {
            const size_t video = line.find(": Video: ");
            // Scans the comma-separated fields after ": Video: " for digits, 'x', digits.
            // "yuv420p(tv)" fails at its first character and is skipped, while "1920x1080 [...]"
            // yields "1920x1080".
            for (size_t at = video; video != std::string::npos && at < line.size();) {
                at = line.find(", ", at);
                if (at == std::string::npos) break;
                at += 2;
                size_t digits = at;
                while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
                if (digits == at || digits >= line.size() || line[digits] != 'x') continue;
                size_t more = digits + 1;
                while (more < line.size() && std::isdigit(static_cast<unsigned char>(line[more]))) ++more;
                if (more == digits + 1) continue;
                size = line.substr(at, more - at);
                break;
            }
        }
        // "demuxer+ffmpeg -> ist_index:0 type:video pkt_pts:0 pkt_pts_time:0 ..."
        if (line.find("demuxer+ffmpeg -> ") != std::string::npos &&
            line.find(" type:video ") != std::string::npos) {
            const size_t time = line.find("pkt_pts_time:");
            // 13 is the length of "pkt_pts_time:". A packet with no timestamp makes the whole
            // parse fail, so Next returns kBroken.
            if (time == std::string::npos || line.compare(time + 13, 5, "NOPTS") == 0) return false;
            const double seconds = std::strtod(line.c_str() + time + 13, nullptr);
            // The least and greatest times are kept rather than the first and last seen, so
            // packets arriving out of presentation order still give the right span.
            if (packets_ == 0 || seconds < first_time_) first_time_ = seconds;
            if (packets_ == 0 || seconds > last_time_) last_time_ = seconds;
            ++packets_;
            continue;
        }
        const char* kFrame = "encoder <- type:video frame_pts:";
        const size_t at = line.find(kFrame);
        if (at == std::string::npos) continue;
        const char* cursor = line.c_str() + at + std::strlen(kFrame);
        char* rest = nullptr;
        const long long pts = std::strtoll(cursor, &rest, 10);
        if (rest == cursor) return false;
        const size_t base = line.find("time_base:");
        if (base == std::string::npos) return false;
        const long long num = std::strtoll(line.c_str() + base + 10, &rest, 10);
        // 10 is the length of "time_base:". Each frame line overwrites the time base, and a
        // missing '/' or a value that is not positive fails the parse.
        if (rest == nullptr || *rest != '/') return false;
        const long long den = std::strtoll(rest + 1, nullptr, 10);
        if (num <= 0 || den <= 0) return false;
        time_base_num_ = num;
        time_base_den_ = den;
        stamps_.push_back(pts);
    }
    return true;
}

FrameReader::Result FrameReader::Next(DecodedFrame* frame) {
    for (;;) {
        if (cancel_.load()) return kCancelled;
        // A frame lasts until the next one; the last as long as the one
        // before it, or a frame at the stream's rate.
        const bool stamped = stamps_.size() >= 2 || (stamps_ended_ && !stamps_.empty());
        // A frame needs its pixels (unless there is no pixel pipe) and a timestamp with either a
        // successor or the end of timestamps behind it, since its duration depends on that.
        if ((pixels_ < 0 || !ready_.empty()) && stamped) {
            if (pixels_ >= 0) {
                frame->pixels = std::move(ready_.front());
                ready_.pop_front();
            }
            frame->pts = stamps_.front();
            stamps_.pop_front();
            if (!stamps_.empty()) {
                // With stamps 512 then 1024, the duration is 512.
                last_duration_ = stamps_.front() - frame->pts;
            } else if (last_duration_ <= 0) {
                // With a time base of 1/12800 at 25 fps, 12800 / (1 × 25) gives 512 units. With no
                // rate the duration is 1 unit, and it is never below 1. A duration from an earlier
                // gap is reused as it stands.
                const double units = frame_rate_ > 0.0
                                         ? double(time_base_den_) / (double(time_base_num_) * frame_rate_)
                                         : 1.0;
                last_duration_ = std::max<int64_t>(1, static_cast<int64_t>(units + 0.5));
            }
            frame->duration = last_duration_;
            return kFrame;
        }
        if (pixels_ended_ && stamps_ended_) {
            // Leftover pixels, leftover stamps or a half-read frame at the end mean the two pipes
            // disagreed about the frame count.
            return ready_.empty() && stamps_.empty() && partial_fill_ == 0 ? kEnd : kBroken;
        }
        // Both pipes are drained as they fill, so that ffmpeg never waits on
        // one while we wait on the other.
        pollfd waits[3] = {{pixels_, POLLIN, 0}, {timestamps_, POLLIN, 0},
                           {CancelWakeDescriptor(), POLLIN, 0}};
        // At most two finished frames are held before pixel reads pause, while timestamps keep
        // being drained.
        const bool want_pixels = !pixels_ended_ && ready_.size() < 2;
        if (!want_pixels) waits[0].fd = -1;
        if (stamps_ended_) waits[1].fd = -1;
        // Neither pipe is watched, yet they have not both ended. That happens when frames are
        // waiting for stamps that can no longer come, so nothing more can arrive.
        if (waits[0].fd < 0 && waits[1].fd < 0) return kBroken;
        // The one-second timeout and the cancel descriptor make sure cancel_ is checked again. A
        // timeout or EINTR just goes round the loop.
        if (poll(waits, 3, 1000) < 0 && errno != EINTR) return kBroken;
        if (waits[0].fd >= 0 && (waits[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            // A new frame starts in a recycled buffer when one is available.
            if (partial_.size() != frame_bytes_ && !spare_.empty()) {
                partial_ = std::move(spare_.back());
                spare_.pop_back();
            }
            if (partial_.size() != frame_bytes_) partial_.resize(frame_bytes_);
            // Only the rest of the current frame is requested, so one read never spans two frames.
            const ssize_t got = read(pixels_, partial_.data() + partial_fill_, frame_bytes_ - partial_fill_);
            // End of file in the middle of a frame leaves partial_fill_ nonzero, which the end
            // check turns into kBroken.
            if (got == 0) {
                pixels_ended_ = true;
            } else if (got > 0) {
                partial_fill_ += static_cast<size_t>(got);
                if (partial_fill_ == frame_bytes_) {
                    ready_.push_back(std::move(partial_));
                    partial_ = std::vector<uint8_t>();
                    partial_fill_ = 0;
                }
            } else if (errno != EINTR && errno != EAGAIN) {
                return kBroken;
            }
        }
        if (waits[1].fd >= 0 && (waits[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[16384];
            const ssize_t got = read(timestamps_, buffer, sizeof buffer);
            if (got == 0) {
                stamps_ended_ = true;
                // The added newline lets ParseLines take the last line even when it had no line
                // ending.
                if (!text_.empty()) text_ += '\n';
            } else if (got > 0) {
                text_.append(buffer, static_cast<size_t>(got));
            } else if (errno != EINTR && errno != EAGAIN) {
                return kBroken;
            }
            if (!ParseLines()) return kBroken;
        }
    }
}

void FrameReader::Recycle(std::vector<uint8_t>&& pixels) {
    // Only buffers of exactly one frame's size are kept, and at most two of them.
    if (pixels.size() == frame_bytes_ && spare_.size() < 2) spare_.push_back(std::move(pixels));
}

// Loops until every byte is written, retrying after EINTR and checking cancellation before each
// write. The first failure is kept in failure_.
bool MatroskaWriter::Put(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (cancel_.load()) {
            failure_ = "cancelled";
            return false;
        }
        const ssize_t wrote = write(descriptor_, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            failure_ = wrote < 0 ? ErrnoText() : "nothing written";
            return false;
        }
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

bool MatroskaWriter::WriteHeader(int width, int height, const char* fourcc,
                                 int64_t default_duration_ns) {
    // These fields cap IDs at 4 bytes and sizes at 8, which matches what PutId and PutSize write.
    // The doctype is "matroska".
    const std::string ebml =
        Element(0x1A45DFA3, Unsigned(0x4286, 1) + Unsigned(0x42F7, 1) + Unsigned(0x42F2, 4) +
                                Unsigned(0x42F3, 8) + Element(0x4282, "matroska") +
                                Unsigned(0x4287, 4) + Unsigned(0x4285, 2));
    // Timestamps in nanoseconds: every source's time base converts exactly
    // enough to come back to it.
    const std::string info = Element(0x1549A966, Unsigned(0x2AD7B1, 1) +
                                                     Element(0x4D80, "ostrel-render") +
                                                     Element(0x5741, "ostrel-render"));
    // Four bytes are copied from fourcc whatever it holds, so it must point to at least 4
    // characters.
    std::string video = Unsigned(0xB0, static_cast<uint64_t>(width)) +
                        Unsigned(0xBA, static_cast<uint64_t>(height)) +
                        Element(0x2EB524, std::string(fourcc, 4));
    // The track is number 1 with type 1 (video) and no lacing. The number agrees with the 0x81
    // byte in each block.
    std::string track = Unsigned(0xD7, 1) + Unsigned(0x73C5, 1) + Unsigned(0x83, 1) +
                        Unsigned(0x9C, 0) + Element(0x86, "V_UNCOMPRESSED");
    // DefaultDuration is written only when positive, so 0 leaves each frame's timing to its own
    // timestamps.
    if (default_duration_ns > 0)
        track += Unsigned(0x23E383, static_cast<uint64_t>(default_duration_ns));
    track += Element(0xE0, video);
    const std::string tracks = Element(0x1654AE6B, Element(0xAE, track));
    std::string segment;
    PutId(&segment, 0x18538067);
    segment += std::string("\x01\xff\xff\xff\xff\xff\xff\xff", 8);  // size unknown: a stream
    const std::string head = ebml + segment + info + tracks;
    return Put(head.data(), head.size());
}

bool MatroskaWriter::WriteFrame(int64_t timestamp_ns, int64_t duration_ns, const uint8_t* pixels,
                                size_t size) {
    // One cluster per frame: its timestamp is absolute, so no offset limits.
    std::string block_head;
    // 0x81 is track number 1 as a one-byte variable-length integer.
    block_head.push_back(static_cast<char>(0x81));  // track 1
    block_head.append("\x00\x00\x00", 3);            // relative timestamp 0, no flags
    std::string block;
    PutId(&block, 0xA1);
    // Sizes count the pixel bytes, but the pixels themselves are never appended to a string; Put
    // sends them straight from the caller's buffer.
    PutSize(&block, block_head.size() + size);
    block += block_head;
    const std::string duration =
        duration_ns > 0 ? Unsigned(0x9B, static_cast<uint64_t>(duration_ns)) : std::string();
    std::string group;
    PutId(&group, 0xA0);
    PutSize(&group, block.size() + size + duration.size());
    const std::string timestamp = Unsigned(0xE7, static_cast<uint64_t>(timestamp_ns));
    std::string cluster;
    PutId(&cluster, 0x1F43B675);
    // The cluster size is 17 for the timestamp, plus 9 for the group header, plus 13 for the block
    // header, plus the pixels, plus 17 when there is a duration. A 1920x1080 RGBA frame of 8294400
    // bytes with a duration gives 8294456.
    PutSize(&cluster, timestamp.size() + group.size() + block.size() + size + duration.size());
    const std::string head = cluster + timestamp + group + block;
    // The group's pieces go out in order: the block header, then the pixels, then BlockDuration,
    // which may be empty.
    return Put(head.data(), head.size()) && Put(pixels, size) &&
           Put(duration.data(), duration.size());
}

uint64_t FrameHash(const uint8_t* bytes, size_t size) {
    // The seed includes the size, so buffers that share a prefix but differ in length hash apart.
    // Whole 8-byte words are mixed first, then any trailing bytes one at a time, and the final
    // step folds the high half into the low.
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 29;
    }
    for (; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash ^ (hash >> 32);
}

}  // namespace ostrel_render
