/*
 * Renders a movie through three kinds of ffmpeg children around a pool of effect workers. A
 * decoder child sends the input's chosen video stream as raw RGBA on one pipe and its timestamps
 * on another. Each selected frame becomes a world, is rendered round-robin by the workers (or on
 * this thread with one job), and is written as a Matroska frame into an encoder child that writes
 * output_'s descriptor. MovieJob holds the shared state. Run calls Check first and starts the
 * encoder only at the first selected frame, once ffmpeg's size and time base are known. After the
 * encoder ends, ReadBack reads the written file again, and output_ is committed only if it passes.
 */
#include "renderer/video/movie_render.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "renderer/cli/progress.h"
#include "renderer/frames/file_identity.h"
#include "renderer/image_io/image_file.h"
#include "renderer/image_io/image_writing.h"
#include "renderer/image_io/movie_files.h"
#include "renderer/memory/allocation_guard.h"
#include "renderer/memory/memory_budget.h"
#include "renderer/safe_files/file_names.h"
#include "renderer/safe_files/interruption.h"
#include "renderer/safe_files/nameless_file.h"
#include "renderer/video/child_process.h"
#include "renderer/video/encoder_command.h"
#include "renderer/video/movie_frames.h"
#include "renderer/video/movie_probe.h"
#include "renderer/video/movie_streams.h"
#include "renderer/video/render_worker.h"

namespace ostrel_render {
namespace {

using Worlds = std::vector<std::unique_ptr<host_arithmetic::World>>;

// The last of the spare frames, to be filled again, or none.
std::unique_ptr<host_arithmetic::World> TakeSpare(Worlds* spares) {
    // Null when there is no spare; the callee then allocates a world afresh.
    if (spares->empty()) return nullptr;
    std::unique_ptr<host_arithmetic::World> spare = std::move(spares->back());
    spares->pop_back();
    return spare;
}

// The references to the command line, module and cancel flag must outlive the job. Run is called
// once; warning() gathers the messages to print at the end.
class MovieJob {
  public:
    MovieJob(const CommandLine& line, const standin::PluginModule& module,
             std::unique_ptr<EffectSession> first, const std::atomic<bool>& cancel)
        : line_(line), module_(module), first_(std::move(first)), cancel_(cancel) {}

    Outcome Run();
    const std::string& warning() const { return warning_; }

  private:
    Outcome Check();
    Outcome StartDecoder(const std::string& input, int file, int map_index, const char* format,
                         bool upright, ChildProcess* decoder, int* pixels, int* stamps);
    Outcome DecodeOnly(int file, ChildProcess* decoder, int* stamps);
    Outcome StartEncoder(int64_t first_pts);
    Outcome ReadBack();
    // Cancellation returns before the output is committed.
    Outcome Cancelled() {
        return Outcome::Cancelled(line_.output + ": cancelled; nothing was written");
    }
    Outcome InputBroken(const FrameReader& reader, int status) {
        return Outcome::Usage("cannot read " + line_.input + " completely: " +
                              FfmpegSays(reader.errors(), status));
    }

    // Fields set by Check and Run and read by the later steps.
    const CommandLine& line_;
    const standin::PluginModule& module_;
    // The session already made, given to the first worker; the others start their own.
    std::unique_ptr<EffectSession> first_;
    const std::atomic<bool>& cancel_;
    std::string warning_;

    MovieFacts facts_;
    // Replaced in Check by the requested or chosen depth.
    RenderDepth depth_ = RenderDepth::k8;
    std::string target_;  // the output, a link followed to its regular file
    MovieEncoding encoding_;
    // The downsampled frame size; Run swaps it along with facts_ when ffmpeg turns the frames.
    int out_width_ = 0, out_height_ = 0;
    // Decides whether ReadBack compares decoded frames or only counts packets.
    bool lossless_ = false;
    NamelessFile output_;
    ChildProcess encoder_;
    // The write end of the encoder's input pipe, set to -1 whenever it is closed, so it is closed
    // only once.
    int encoder_input_ = -1;
    std::unique_ptr<MatroskaWriter> writer_;
    // ffmpeg's time base for the decoded frames, taken at the first selected frame.
    int64_t time_base_num_ = 1, time_base_den_ = 1;
    // What was sent, to compare with what is read back.
    std::vector<uint64_t> hashes_;
    int64_t sent_ = 0;
    // Nanoseconds relative to the first selected frame's pts. end_ns_ includes the last frame's
    // duration, while last_start_ns_ does not.
    int64_t first_ns_ = 0, end_ns_ = 0, last_start_ns_ = 0;
};

// Each step refuses before anything is written or started. The input must be a regular movie file
// and the output a regular file or absent, reached through any links. Device and inode are
// compared, so the same file under another name or a hard link is refused. The probe, depth,
// encoding and codec checks come last.
Outcome MovieJob::Check() {
    const std::string& input = line_.input;
    struct stat in_status;
    if (stat(input.c_str(), &in_status) != 0) {
        return Outcome::Usage("cannot read " + input + ": " + ErrnoText());
    }
    if (S_ISFIFO(in_status.st_mode)) {
        return Outcome::Usage("cannot read " + input +
                              ": a movie is read more than once (its video and its sound), "
                              "which a named pipe cannot be; give a file");
    }
    if (!S_ISREG(in_status.st_mode)) {
        return Outcome::Usage("cannot read " + input + ": not a regular file");
    }
    if (!IsMovieFile(input)) {
        return Outcome::Usage("cannot render " + input + " to " + line_.output +
                              ": a movie is rendered from a movie (an image renders to an image)");
    }
    // A link is written through to the file it names, which keeps the link,
    // as an image's is.
    const LinkEnd end = FollowLinks(line_.output);
    if (end.stop != LinkEnd::kReached) {
        errno = end.error;
        return Outcome::Usage("cannot write " + line_.output + ": " + ErrnoText());
    }
    target_ = end.name;
    struct stat out_status;
    if (stat(target_.c_str(), &out_status) == 0) {
        if (!S_ISREG(out_status.st_mode)) {
            return Outcome::Usage("cannot write " + line_.output +
                                  ": it exists and is not a regular file; it was left as it is");
        }
        if (out_status.st_dev == in_status.st_dev && out_status.st_ino == in_status.st_ino) {
            return Outcome::Usage("cannot write " + line_.output + ": it is the input " + input +
                                  " (the same file); choose another OUTPUT");
        }
    }
    if (!IsMovieOutputName(line_.output)) {
        return Outcome::Usage("cannot write " + line_.output +
                              ": a movie is written as .mp4, .mov, .mkv, .webm or .avi");
    }
    Outcome outcome = ProbeMovie(input, &facts_);
    if (!outcome.ok()) return outcome;
    // A nonzero --depth is used as given; 0 picks 16 bits for a deep input and 8 otherwise.
    depth_ = line_.depth != 0 ? static_cast<RenderDepth>(line_.depth)
                              : (facts_.deep ? RenderDepth::k16 : RenderDepth::k8);
    out_width_ = DownsampledSize(facts_.width, line_.downsample);
    out_height_ = DownsampledSize(facts_.height, line_.downsample);

    EncodingRequest request;
    request.output = line_.output;
    request.depth = depth_;
    request.width = out_width_;
    request.height = out_height_;
    request.codec = line_.codec;
    request.crf = line_.crf;
    request.ffmpeg_options = line_.ffmpeg_options;
    request.allow_lossy = line_.allow_lossy;
    // ChooseEncoding may leave a warning in warning_; Run shows it before rendering.
    outcome = ChooseEncoding(request, &encoding_, &warning_);
    if (!outcome.ok()) return outcome;
    lossless_ = encoding_.lossless;
    if (!line_.codec.empty()) {
        std::string said, errors;
        // Only the help text decides: the codec is refused unless it contains "Encoder " followed
        // by the name, whatever the exit status.
        RunForOutput({"ffmpeg", "-hide_banner", "-h", "encoder=" + line_.codec}, {}, &said, &errors);
        if (said.find("Encoder " + line_.codec) == std::string::npos) {
            return Outcome::Usage("--codec " + line_.codec +
                                  ": ffmpeg has no such video encoder (ffmpeg -encoders lists "
                                  "them)");
        }
    }
    return Outcome::Ok();
}

// `file`: a descriptor of ours that the child reads as its descriptor 4.
Outcome MovieJob::StartDecoder(const std::string& input, int file, int map_index,
                               const char* format, bool upright, ChildProcess* decoder,
                               int* pixels, int* stamps) {
    // The write ends are closed here whether or not the child started, so the reads see
    // end-of-file when it exits. The read ends are handed back even on failure, and the caller
    // must close them.
    int pixel_pipe[2], stamp_pipe[2];
    if (!MakeWidePipe(pixel_pipe)) return Outcome::Failed("cannot make a pipe: " + ErrnoText());
    if (!MakePipe(stamp_pipe)) {
        close(pixel_pipe[0]);
        close(pixel_pipe[1]);
        return Outcome::Failed("cannot make a pipe: " + ErrnoText());
    }
    // A stream index maps that stream; -1 maps the first video stream, "0:v:0".
    const std::string map = "0:" + (map_index >= 0 ? std::to_string(map_index) : std::string("v:0"));
    // One frame per decoded frame, their timestamps in the messages; the
    // input's frames turned upright as a player shows them (the effect's
    // strips run across the picture as seen, and the output needs no
    // rotation of its own), the output's as they are stored. Any error
    // ffmpeg reports is a damaged input, even one it would go past.
    std::vector<std::string> command = {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "level+info", "-debug_ts", "-xerror",
        "-autorotate", upright ? "1" : "0", "-i", input, "-map", map, "-fps_mode", "passthrough",
        "-enc_time_base", "-1", "-f", "rawvideo", "-pix_fmt", format, "pipe:1"};
    // Parent descriptor to child descriptor: pixels on standard output, the timestamped log on
    // standard error, and the file as descriptor 4 when given.
    std::vector<std::pair<int, int>> descriptors = {{pixel_pipe[1], 1}, {stamp_pipe[1], 2}};
    if (file >= 0) descriptors.emplace_back(file, 4);
    std::string error;
    const bool started = decoder->Start(command, descriptors, &error);
    close(pixel_pipe[1]);
    close(stamp_pipe[1]);
    *pixels = pixel_pipe[0];
    *stamps = stamp_pipe[0];
    if (!started) return Outcome::Failed("cannot start ffmpeg: " + error);
    return Outcome::Ok();
}

// The output's video packets passed through, as a player's demuxer reads
// them: their number, times and errors are what is read back of a lossy
// encoding.
Outcome MovieJob::DecodeOnly(int file, ChildProcess* decoder, int* stamps) {
    // Stream copy into the null muxer: the packets are not decoded, and FrameReader reads their
    // timestamps from the log on the stamp pipe.
    int stamp_pipe[2];
    if (!MakePipe(stamp_pipe)) return Outcome::Failed("cannot make a pipe: " + ErrnoText());
    std::string error;
    const bool started = decoder->Start(
        {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "level+info", "-debug_ts", "-xerror",
         "-i", "file:/proc/self/fd/4", "-map", "0:v:0", "-c", "copy", "-f", "null", "-"},
        {{stamp_pipe[1], 2}, {file, 4}}, &error);
    close(stamp_pipe[1]);
    *stamps = stamp_pipe[0];
    if (!started) return Outcome::Failed("cannot start ffmpeg: " + error);
    return Outcome::Ok();
}

// first_seconds is the first pts in seconds: pts 1001 at time base 1/30000 gives 0.0333667. The
// encoder reads the pipe as its standard input and writes output_ as its descriptor 3. This end of
// the pipe stays with MatroskaWriter through encoder_input_.
Outcome MovieJob::StartEncoder(int64_t first_pts) {
    int input_pipe[2];
    if (!MakeWidePipe(input_pipe)) return Outcome::Failed("cannot make a pipe: " + ErrnoText());
    const double first_seconds =
        static_cast<double>(first_pts) * time_base_num_ / static_cast<double>(time_base_den_);
    const std::vector<std::string> command =
        EncoderCommand(line_, facts_, encoding_, first_seconds,
                       std::to_string(time_base_num_) + "/" + std::to_string(time_base_den_), &warning_);
    std::string error;
    const bool started =
        encoder_.Start(command, {{input_pipe[0], 0}, {output_.descriptor(), 3}}, &error);
    close(input_pipe[0]);
    encoder_input_ = input_pipe[1];
    if (!started) return Outcome::Failed("cannot start ffmpeg: " + error);
    writer_ = std::make_unique<MatroskaWriter>(encoder_input_, cancel_);
    // This matches FrameBytesOf: 16-bit channels unless the render is 8-bit, and RGB when the
    // encoding is opaque.
    const bool deep = depth_ != RenderDepth::k8;
    const int64_t default_ns =
        facts_.constant_rate ? static_cast<int64_t>(std::llround(1e9 / facts_.frame_rate)) : 0;
    // Matroska's names of ffmpeg's rgba64le, rgb24 and rgba.
    const char* const fourcc = deep ? "RBA@" : encoding_.opaque ? "RGB\x18" : "RGBA";
    // The header's default frame duration is 1e9 / rate for a constant rate (25 fps gives 40000000
    // ns) and 0 otherwise.
    if (!writer_->WriteHeader(out_width_, out_height_, fourcc, default_ns)) {
        return Outcome::Failed("cannot write " + line_.output + ": ffmpeg: " +
                               FfmpegSays(encoder_.Errors(), encoder_.Wait()));
    }
    return Outcome::Ok();
}

// The order of the steps matters. The memory check and worker sessions come before the output file
// and any child process. The decoder starts before the loop, the encoder at the first selected
// frame, and the read-back and commit only after every child and session has ended successfully.
Outcome MovieJob::Run() {
    Outcome outcome = Check();
    if (!outcome.ok()) return outcome;

    // Memory: every frame in flight, before any of it is made.
    const int workers = line_.jobs;
    // Without --memory-limit, the budget is half of physical memory.
    const uint64_t memory = line_.memory_limit != 0 ? line_.memory_limit : PhysicalMemoryBytes() / 2;
    // raw_in is one decoded input frame. At 1920x1080 with 8-bit input it is 8,294,400 bytes, so
    // the ten held for the reader alone come to about 79 MiB.
    const double raw_in = double(facts_.width) * facts_.height * (facts_.deep ? 8 : 4);
    const double frame = FrameBytes(out_width_, out_height_, depth_);
    const double raw_out = double(out_width_) * out_height_ * (depth_ == RenderDepth::k8 ? 4 : 8);
    const double needed = workers * (2 * frame + raw_in) + 10 * raw_in + 2 * raw_out;
    if (needed > double(memory)) {
        return Outcome::Usage(line_.input + ": frames of " + SizeText(facts_.width, facts_.height) +
                              " at " + DepthName(depth_) + " need " + Mebibytes(needed) +
                              " with --jobs " + std::to_string(workers) + ", more than the budget of " +
                              Mebibytes(double(memory)) + " (--memory-limit sets it)");
    }
    GuardAllocations(memory / static_cast<uint64_t>(workers), memory, workers);

    // Made before the workers, whose progress calls it takes until they end.
    int64_t total = line_.sequence ? line_.frames.Count() : facts_.frame_estimate;
    if (line_.sequence && facts_.frame_estimate > 0) {
        // The frames of the list that the clip holds.
        FrameList::Place place;
        total = 0;
        // The clip's frames are looked up only up to INT32_MAX, matching the frame selection in
        // the loop.
        for (int64_t frame = 0; frame < facts_.frame_estimate && frame <= INT32_MAX; ++frame)
            total += line_.frames.Find(frame, &place) ? 1 : 0;
    }
    ProgressBar progress(!line_.quiet && isatty(STDERR_FILENO),
                         static_cast<int>(std::min<int64_t>(total, INT32_MAX)), workers);
    // If any extra session fails to start or to take the controls, Run returns before the output
    // or any child exists.
    std::vector<std::unique_ptr<RenderWorker>> pool;
    pool.push_back(std::make_unique<RenderWorker>(std::move(first_), line_.downsample));
    for (int i = 1; i < workers; ++i) {
        std::unique_ptr<EffectSession> session;
        outcome = EffectSession::Start(module_, &cancel_, &session);
        if (outcome.ok()) outcome = session->Apply(line_.controls);
        if (!outcome.ok()) return outcome;
        pool.push_back(std::make_unique<RenderWorker>(std::move(session), line_.downsample));
    }
    for (size_t i = 0; i < pool.size(); ++i) {
        // Each worker reports to its own slot, index i, captured by value.
        pool[i]->session().SetProgressObserver([&progress, i](A_long done, A_long steps) {
            progress.Update(static_cast<int>(i), done, steps);
        });
    }
    // The warning is shown now and cleared; warnings added later, by the encoder command or the
    // read-back, are printed at the end.
    if (!warning_.empty()) progress.Message(warning_);
    warning_.clear();

    outcome = output_.Create(line_.output, target_);
    if (!outcome.ok()) return outcome;

    ChildProcess decoder;
    int pixels = -1, stamps = -1;
    const bool deep_in = facts_.deep;
    // The "file:" prefix lets a path with a colon be read as a file; `true` asks for upright
    // frames.
    outcome = StartDecoder("file:" + line_.input, -1, facts_.video_index,
                           deep_in ? "rgba64le" : "rgba", true, &decoder, &pixels, &stamps);
    // Declared before the start outcome is checked, so descriptors handed back by a failed start
    // are closed too. Every return closes the three descriptors that are still open.
    struct Closer {
        int* fds[3];
        ~Closer() {
            for (int* fd : fds) if (*fd >= 0) close(*fd);
        }
    } closer{{&pixels, &stamps, &encoder_input_}};
    if (!outcome.ok()) return outcome;
    // The reader expects frames of raw_in bytes from the pixel pipe.
    FrameReader reader(pixels, stamps, static_cast<size_t>(raw_in), facts_.frame_rate, cancel_);

    // Worker threads leave stopping signals to this thread, whose blocked
    // reads and writes they interrupt.
    sigset_t stopping, previous;
    sigemptyset(&stopping);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal_number);
    // New threads inherit this mask, so the workers start with the signals blocked and only this
    // thread receives them; the mask is restored right after.
    pthread_sigmask(SIG_BLOCK, &stopping, &previous);
    // With one job no thread is launched, and frames are rendered on this thread.
    if (workers > 1) for (auto& worker : pool) worker->Launch();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    std::vector<uint8_t> bytes;
    // Frames rendered and sent on, rendered into again.
    Worlds spare_outputs;
    // First in, first out: results are collected in the order the frames were submitted.
    std::deque<int64_t> pending_times;  // pts and duration of frames at the workers, in order
    std::deque<int64_t> pending_durations;
    int64_t index = 0, next_worker = 0, next_result = 0, submitted = 0;
    int64_t first_pts = 0;
    bool started = false;
    // emit converts a rendered frame to bytes and puts its world back for reuse. It then takes the
    // oldest pending time, which belongs to this frame. With time base 1/90000, a pts 3003 past
    // the first gives 3003 × 11111.1 ns = 33366667 ns.
    auto emit = [&](std::unique_ptr<host_arithmetic::World> rendered) -> Outcome {
        FrameBytesOf(*rendered, !encoding_.opaque, &bytes);
        spare_outputs.push_back(std::move(rendered));
        const int64_t pts = pending_times.front();
        const int64_t duration = pending_durations.front();
        pending_times.pop_front();
        pending_durations.pop_front();
        const double unit = 1e9 * double(time_base_num_) / double(time_base_den_);
        const int64_t ns = std::llround(double(pts - first_pts) * unit);
        const int64_t duration_ns = std::llround(double(duration) * unit);
        // Hashes are kept only for lossless output, where ReadBack compares them frame by frame.
        if (lossless_) hashes_.push_back(FrameHash(bytes.data(), bytes.size()));
        if (sent_ == 0) first_ns_ = ns;
        last_start_ns_ = ns;
        end_ns_ = ns + duration_ns;
        ++sent_;
        // Cancellation interrupts the write, so it is checked first. Otherwise the pipe is closed
        // so the encoder can exit, and its own words are reported.
        if (!writer_->WriteFrame(ns, duration_ns, bytes.data(), bytes.size())) {
            if (cancel_.load()) return Cancelled();
            close(encoder_input_);
            encoder_input_ = -1;
            const int status = encoder_.Wait();
            return Outcome::Failed("cannot write " + line_.output + ": ffmpeg: " +
                                   FfmpegSays(encoder_.Errors(), status));
        }
        // The slot next_result % workers is the worker that rendered this frame under the
        // round-robin.
        progress.FrameDone(static_cast<int>(next_result % workers));
        ++next_result;
        return Outcome::Ok();
    };
    // Worlds of frames rendered, filled again with the next frames.
    Worlds spare_worlds;
    // The worker's used input world is kept for reuse even when its render failed.
    auto collect = [&](RenderWorker& worker) -> Outcome {
        std::unique_ptr<host_arithmetic::World> rendered, used;
        const Outcome rendered_outcome = worker.Take(&rendered, &used);
        if (used) spare_worlds.push_back(std::move(used));
        if (!rendered_outcome.ok()) return rendered_outcome;
        return emit(std::move(rendered));
    };

    for (;;) {
        DecodedFrame decoded;
        const FrameReader::Result result = reader.Next(&decoded);
        if (result == FrameReader::kCancelled) return Cancelled();
        if (result == FrameReader::kBroken) {
            decoder.Kill();
            return InputBroken(reader, decoder.Wait());
        }
        if (result == FrameReader::kEnd) break;
        const int64_t number = index++;
        // Every frame is selected unless a frame list was given; a frame number beyond INT32_MAX
        // is never selected.
        bool selected = !line_.sequence;
        if (line_.sequence) {
            FrameList::Place place;
            selected = number <= INT32_MAX && line_.frames.Find(number, &place);
        }
        if (!selected) continue;
        // Done once, at the first selected frame, because ffmpeg's output size and time base are
        // known only after it has decoded a frame.
        if (!started) {
            // The size the frames were read at is the size ffmpeg gives them;
            // a rotation ffprobe does not show (one in the H.264 stream
            // itself) turns them too, which only swaps their sides.
            const std::string expected = SizeText(facts_.width, facts_.height);
            // If ffprobe gave 1920x1080 and ffmpeg decodes at 1080x1920, both sizes are swapped.
            // An empty size reported by the reader is accepted.
            if (reader.output_size() == SizeText(facts_.height, facts_.width)) {
                std::swap(facts_.width, facts_.height);
                std::swap(out_width_, out_height_);
            } else if (!reader.output_size().empty() && reader.output_size() != expected) {
                decoder.Kill();
                decoder.Wait();
                return Outcome::Usage("cannot read " + line_.input +
                                      ": ffmpeg decodes its frames at " + reader.output_size() +
                                      ", not at the " + expected +
                                      " ffprobe gives (nothing was written)");
            }
            time_base_num_ = reader.time_base_num();
            time_base_den_ = reader.time_base_den();
            // A time base that is not positive would make every time conversion meaningless, so
            // the input counts as broken.
            if (time_base_num_ <= 0 || time_base_den_ <= 0) {
                decoder.Kill();
                return InputBroken(reader, decoder.Wait());
            }
            first_pts = decoded.pts;
            outcome = StartEncoder(first_pts);
            if (!outcome.ok()) return outcome;
            started = true;
        }
        // The world is filled at the input's full size and then downsampled. The decoded buffer is
        // handed back to the reader at once, so it can be reused.
        std::unique_ptr<host_arithmetic::World> input =
            WorldOf(decoded.pixels, deep_in, facts_.width, facts_.height, line_.downsample, depth_,
                    TakeSpare(&spare_worlds));
        reader.Recycle(std::move(decoded.pixels));
        if (!input) return Outcome::Usage(line_.input + ": no memory for a frame");
        pending_times.push_back(decoded.pts);
        pending_durations.push_back(decoded.duration);
        // The frame number becomes the render time, clamped to the range of A_long.
        const A_long time = static_cast<A_long>(std::min<int64_t>(number, INT32_MAX));
        const std::string name = line_.output + " frame " + std::to_string(number);
        // With one job, the input world is freed for reuse as soon as its frame is rendered.
        if (workers == 1) {
            std::unique_ptr<host_arithmetic::World> rendered;
            outcome = pool[0]->RenderHere(*input, TakeSpare(&spare_outputs), time, name, &rendered);
            if (!outcome.ok()) return outcome;
            spare_worlds.push_back(std::move(input));
            outcome = emit(std::move(rendered));
            if (!outcome.ok()) return outcome;
            continue;
        }
        RenderWorker& worker = *pool[static_cast<size_t>(next_worker)];
        // At most `workers` frames are in flight. When the queue is full, the oldest is collected
        // first, and it is always the next worker's. With 3 workers, 3 submitted and none
        // collected, worker 0 is collected and then given the next frame.
        if (submitted - next_result >= workers) {
            outcome = collect(*pool[static_cast<size_t>(next_result % workers)]);
            if (!outcome.ok()) return outcome;
        }
        worker.Submit(std::move(input), TakeSpare(&spare_outputs), time, name);
        ++submitted;
        next_worker = (next_worker + 1) % workers;
    }
    // The frames still at the workers are drained in submission order.
    while (next_result < submitted) {
        outcome = collect(*pool[static_cast<size_t>(next_result % workers)]);
        if (!outcome.ok()) return outcome;
    }
    for (auto& worker : pool) worker->Join();
    progress.Finish();

    // Any text on the decoder's standard error counts as a broken input, even when it exits with
    // status 0.
    const int decoded_status = decoder.Wait();
    if (decoded_status != 0 || !reader.errors().empty()) return InputBroken(reader, decoded_status);
    if (cancel_.load()) return Cancelled();
    // Checked once decoding is done, when `index` holds the clip's true frame count. A listed
    // frame outside 0..index-1 ends the job before the encoder is closed.
    if (line_.sequence) {
        FrameList::Cursor cursor(line_.frames);
        int frame_number = 0;
        while (cursor.Next(&frame_number)) {
            if (frame_number < 0 || frame_number >= index) {
                return Outcome::Usage("--frames: " + line_.input + " has frames 0 to " +
                                      std::to_string(index - 1) + ", not frame " +
                                      std::to_string(frame_number) + " (nothing was written)");
            }
        }
    }
    // No frame was selected, so the encoder was never started.
    if (!started) {
        return Outcome::Usage("cannot read " + line_.input + ": ffmpeg decoded no frame of it");
    }
    // Closing the encoder's input ends its stream; it then finishes writing and exits.
    close(encoder_input_);
    encoder_input_ = -1;
    const int encoded_status = encoder_.Wait();
    if (cancel_.load()) return Cancelled();
    const std::string encoder_said = encoder_.Errors();
    // Error, fatal or panic lines in the encoder's log count as failure even when the exit status
    // is 0.
    const bool encoder_erred = encoder_said.find("[error] ") != std::string::npos ||
                               encoder_said.find("[fatal] ") != std::string::npos ||
                               encoder_said.find("[panic] ") != std::string::npos;
    if (encoded_status != 0 || encoder_erred) {
        return Outcome::Failed("cannot write " + line_.output + ": ffmpeg: " +
                               FfmpegSays(encoder_.Errors(), encoded_status));
    }
    // A session that fails to stop means the output is not committed.
    for (auto& worker : pool) {
        outcome = worker->session().Stop();
        if (!outcome.ok()) {
            outcome.message = line_.output + ": not written, " + outcome.message;
            return outcome;
        }
    }
    // Each step runs only if the one before it succeeded, so a file that fails the read-back is
    // never committed.
    outcome = output_.Flush();
    if (outcome.ok()) outcome = ReadBack();
    if (outcome.ok()) outcome = output_.Commit();
    return outcome;
}

// The written file decoded again: as many frames, of the size, spanning the
// time, and, from a lossless codec, the very frames sent.
Outcome MovieJob::ReadBack() {
    // ReadBack reads the uncommitted file through its descriptor, given to the child as descriptor
    // 4.
    ChildProcess decoder;
    int pixels = -1, stamps = -1;
    const bool deep = depth_ != RenderDepth::k8;
    // A lossless output is decoded and compared frame by frame; a lossy
    // one is read packet by packet.
    Outcome outcome =
        lossless_ ? StartDecoder("file:/proc/self/fd/4", output_.descriptor(), -1,
                                 deep ? "rgba64le" : "rgba", false, &decoder, &pixels, &stamps)
                  : DecodeOnly(output_.descriptor(), &decoder, &stamps);
    struct Closer {
        int* fds[2];
        ~Closer() {
            for (int* fd : fds) if (*fd >= 0) close(*fd);
        }
    } closer{{&pixels, &stamps}};
    if (!outcome.ok()) return outcome;
    // One output frame's packed size; with no pixel pipe, only the timestamps are read.
    const size_t frame_bytes = size_t(out_width_) * size_t(out_height_) * (deep ? 8 : 4);
    FrameReader reader(lossless_ ? pixels : -1, stamps, frame_bytes, facts_.frame_rate, cancel_);
    const auto unreadable = [&](const std::string& why) {
        return Outcome::Failed("cannot write " + line_.output +
                               ": the file written does not read back whole: " + why);
    };
    int64_t count = 0, first = 0, end = 0;
    bool differs = false;
    for (;;) {
        DecodedFrame frame;
        const FrameReader::Result result = reader.Next(&frame);
        if (result == FrameReader::kCancelled) return Cancelled();
        if (result == FrameReader::kBroken) {
            decoder.Kill();
            return unreadable(FfmpegSays(reader.errors(), decoder.Wait()));
        }
        if (result == FrameReader::kEnd) break;
        // first and end span from the first frame's pts to the last frame's end, in the reader's
        // time base.
        if (count == 0) first = frame.pts;
        end = frame.pts + frame.duration;
        // Only frames within the count sent are compared; extra or missing frames fail the count
        // check below.
        if (lossless_ && count < int64_t(hashes_.size()) &&
            FrameHash(frame.pixels.data(), frame.pixels.size()) != hashes_[size_t(count)])
            differs = true;
        ++count;
    }
    const int status = decoder.Wait();
    if (status != 0 || !reader.errors().empty()) return unreadable(FfmpegSays(reader.errors(), status));
    const std::string size = SizeText(out_width_, out_height_);
    // An empty size from the reader fails as well.
    if (reader.input_size() != size) {
        return unreadable("its frames are " +
                          (reader.input_size().empty() ? std::string("of no size ffmpeg gives")
                                                       : reader.input_size()) +
                          ", not " + size);
    }
    // Packets come in decoding order, so the span compared is between frame start times, not ends.
    if (!lossless_) {
        // Packets in decoding order: the span from the first frame shown to the last.
        count = reader.packets();
        const double span_sent = double(last_start_ns_ - first_ns_) / 1e9;
        if (count != sent_) {
            return unreadable(std::to_string(count) + " frames, not the " +
                              std::to_string(sent_) + " rendered");
        }
        // The tolerance is the larger of 2 ms and half the mean frame spacing: 250 frames over
        // 9.96 s give 0.5 × 9.96 / 250 = 0.0199 s.
        const double tolerance = std::max(0.002, 0.5 * span_sent / double(std::max<int64_t>(sent_, 1)));
        if (std::fabs(reader.packet_span() - span_sent) > tolerance) {
            return unreadable("it lasts " + Seconds(reader.packet_span()) + " s, not the " +
                              Seconds(span_sent) + " s rendered");
        }
        return Outcome::Ok();
    }
    if (count != sent_) {
        return unreadable(std::to_string(count) + " frames, not the " + std::to_string(sent_) +
                          " rendered");
    }
    // span_read is converted to nanoseconds and, like span_sent, includes the last frame's
    // duration.
    const double unit = 1e9 * double(reader.time_base_num()) / double(reader.time_base_den());
    const double span_read = double(end - first) * unit;
    const double span_sent = double(end_ns_ - first_ns_);
    // 2e6 ns is the same 2 ms floor as for the lossy case.
    const double tolerance = std::max(2e6, 0.5 * span_sent / double(std::max<int64_t>(sent_, 1)));
    if (std::fabs(span_read - span_sent) > tolerance) {
        return unreadable("it lasts " + Seconds(span_read / 1e9) + " s, not the " +
                          Seconds(span_sent / 1e9) + " s rendered");
    }
    // With --allow-lossy, changed frames only add a warning; otherwise the output is refused and
    // left uncommitted.
    if (differs) {
        if (line_.allow_lossy) {
            warning_ += std::string(warning_.empty() ? "" : "\n") + "warning: " + line_.output + ": " + encoding_.codec +
                       " changed the frames; the output is approximate";
            return Outcome::Ok();
        }
        return Outcome::Usage("cannot write " + line_.output + ": the " + encoding_.codec +
                              " encoding with these options does not keep the frames exactly "
                              "(--allow-lossy writes an approximate one)");
    }
    return Outcome::Ok();
}

}  // namespace

// A movie on either side makes this a movie job; Check then refuses an image paired with a movie.
bool IsMovieJob(const CommandLine& line) {
    return IsMovieFile(line.input) || IsMovieOutputName(line.output);
}

// `cancel` must not be null; it is dereferenced both here and after the job.
int RenderMovie(const CommandLine& line, const standin::PluginModule& module,
                std::unique_ptr<EffectSession> first, const std::atomic<bool>* cancel) {
    // A helper that ends early shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    // Every frame makes and frees buffers of the same sizes: kept in the heap
    // rather than mapped anew, they cost no page faults.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Freed memory beyond 256 MiB at the top of the heap is returned to the system; less is kept
    // for the next frame.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    Outcome outcome;
    std::string warning;
    // An allocation failure anywhere in the job becomes a usage error pointing at --memory-limit.
    try {
        MovieJob job(line, module, std::move(first), *cancel);
        outcome = job.Run();
        warning = job.warning();
    } catch (const std::bad_alloc&) {
        outcome = Outcome::Usage(line.input + ": not enough memory to render its frames "
                                              "(--memory-limit sets the budget)");
    }
    // Cancellation overrides whatever the job returned, and its warnings are then not printed.
    if (cancel->load()) {
        std::fprintf(stderr, "ostrel-render: %s: cancelled; nothing was written\n", line.output.c_str());
        return kExitCancelled;
    }
    if (!warning.empty()) std::fprintf(stderr, "ostrel-render: %s\n", warning.c_str());
    if (!outcome.ok()) std::fprintf(stderr, "ostrel-render: %s\n", outcome.message.c_str());
    // The outcome's status is the process's exit status.
    return outcome.status;
}

}  // namespace ostrel_render
