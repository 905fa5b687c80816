#include "renderer/video/movie_render.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

#include "renderer/memory/allocation_guard.h"
#include "renderer/frames/file_identity.h"
#include "renderer/image_io/image_file.h"
#include "renderer/image_io/image_writing.h"
#include "renderer/safe_files/file_names.h"
#include "renderer/safe_files/interruption.h"
#include "renderer/safe_files/nameless_file.h"
#include "renderer/memory/memory_budget.h"
#include "renderer/cli/progress.h"
#include "renderer/video/child_process.h"
#include "renderer/image_io/movie_files.h"
#include "renderer/video/movie_streams.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "16-bit frames pass through ffmpeg as little-endian rgba64le");

namespace ostrel_render {
namespace {

// ---- What ffprobe says of the input ------------------------------------------

using Fields = std::map<std::string, std::string>;

struct MovieFacts {
    int video_index = -1;
    int width = 0, height = 0;  // of the frames upright, as players show them
    std::string pix_fmt;
    bool deep = false;  // more than 8 bits per sample
    double frame_rate = 0.0;
    bool constant_rate = false;
    double start_time = 0.0;
    int64_t frame_estimate = 0;  // 0: unknown
    std::string color_range, color_space, color_transfer, color_primaries;
    double rotation = 0.0;  // degrees, counter-clockwise, as ffprobe shows it
    bool has_audio = false;
    std::vector<std::string> audio_codecs;
    std::vector<std::string> subtitle_codecs;
};

std::string Unquoted(const std::string& value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

double Rational(const std::string& text) {
    const size_t slash = text.find('/');
    const double num = std::atof(text.substr(0, slash).c_str());
    if (slash == std::string::npos) return num;
    const double den = std::atof(text.substr(slash + 1).c_str());
    return den != 0.0 ? num / den : 0.0;
}

bool Known(const std::string& value) {
    return !value.empty() && value != "unknown" && value != "N/A" && value != "unspecified" &&
           value != "reserved";
}

// Bits per sample from the pixel format's name: "yuv420p10le" is 10.
bool DeepPixelFormat(const std::string& format) {
    size_t end = format.size();
    if (end >= 2 && (format.compare(end - 2, 2, "le") == 0 || format.compare(end - 2, 2, "be") == 0))
        end -= 2;
    else
        return false;
    size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(format[begin - 1]))) --begin;
    return begin < end && std::atoi(format.substr(begin, end - begin).c_str()) > 8;
}

std::string LastLines(const std::string& text) {
    std::string kept = text;
    size_t lines = 0;
    for (size_t i = kept.size(); i > 0; --i) {
        if (kept[i - 1] == '\n' && ++lines == 8) return "..." + kept.substr(i - 1);
    }
    return kept;
}

std::string FfmpegSays(const std::string& errors, int status) {
    if (!errors.empty()) return LastLines(errors);
    if (status == 127) return "ffmpeg could not be run (is it installed?)";
    return "ffmpeg ended with status " + std::to_string(status) + " and gave no reason";
}

Outcome ProbeMovie(const std::string& path, MovieFacts* facts) {
    std::string output, errors;
    const int status = RunForOutput(
        {"ffprobe", "-v", "error", "-show_entries",
         "stream=index,codec_type,codec_name,width,height,pix_fmt,avg_frame_rate,r_frame_rate,"
         "nb_frames,duration,color_range,color_space,color_transfer,color_primaries:"
         "stream_disposition=attached_pic:stream_side_data=rotation:stream_tags=rotate:"
         "format=start_time,duration",
         "-of", "flat", "file:" + path},
        {}, &output, &errors);
    if (status != 0 || !errors.empty()) {
        return Outcome::Usage("cannot read " + path + ": " +
                              (status == 127 ? std::string("ffprobe could not be run (install "
                                                           "ffmpeg)")
                                             : "ffprobe: " + FfmpegSays(errors, status)));
    }
    std::map<int, Fields> streams;
    Fields format;
    size_t position = 0;
    while (position < output.size()) {
        size_t end = output.find('\n', position);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(position, end - position);
        position = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = Unquoted(line.substr(equals + 1));
        if (key.rfind("streams.stream.", 0) == 0) {
            char* rest = nullptr;
            const long index = std::strtol(key.c_str() + 15, &rest, 10);
            if (rest == nullptr || *rest != '.') continue;
            streams[static_cast<int>(index)][rest + 1] = value;
        } else if (key.rfind("format.", 0) == 0) {
            format[key.substr(7)] = value;
        }
    }
    for (auto& [index, fields] : streams) {
        const std::string type = fields["codec_type"];
        if (type == "video" && facts->video_index < 0 && fields["disposition.attached_pic"] != "1") {
            facts->video_index = std::atoi(fields["index"].c_str());
            facts->width = std::atoi(fields["width"].c_str());
            facts->height = std::atoi(fields["height"].c_str());
            facts->pix_fmt = fields["pix_fmt"];
            facts->deep = DeepPixelFormat(facts->pix_fmt);
            facts->frame_rate = Rational(fields["avg_frame_rate"]);
            facts->constant_rate = fields["avg_frame_rate"] == fields["r_frame_rate"] &&
                                   facts->frame_rate > 0.0;
            const int64_t frames = std::atoll(fields["nb_frames"].c_str());
            double duration = std::atof(fields["duration"].c_str());
            if (duration <= 0.0) duration = std::atof(format["duration"].c_str());
            facts->frame_estimate =
                frames > 0 ? frames : static_cast<int64_t>(std::llround(duration * facts->frame_rate));
            for (const char* name : {"color_range", "color_space", "color_transfer", "color_primaries"}) {
                if (!Known(fields[name])) fields[name].clear();
            }
            facts->color_range = fields["color_range"];
            facts->color_space = fields["color_space"];
            facts->color_transfer = fields["color_transfer"];
            facts->color_primaries = fields["color_primaries"];
            bool rotated = false;
            for (const auto& [key, value] : fields) {
                const std::string suffix = ".rotation";
                if (key.rfind("side_data_list.side_data.", 0) == 0 && key.size() > suffix.size() &&
                    key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                    Known(value)) {
                    facts->rotation = std::atof(value.c_str());
                    rotated = true;
                    break;
                }
            }
            if (!rotated && Known(fields["tags.rotate"]))
                facts->rotation = -std::atof(fields["tags.rotate"].c_str());
            // The frames are decoded upright, as players show them: a
            // quarter turn either way swaps their sides.
            const double turn = std::fmod(std::fabs(facts->rotation), 180.0);
            if (std::fabs(turn - 90.0) < 1.0) std::swap(facts->width, facts->height);
        } else if (type == "audio") {
            facts->has_audio = true;
            facts->audio_codecs.push_back(fields["codec_name"]);
        } else if (type == "subtitle") {
            facts->subtitle_codecs.push_back(fields["codec_name"]);
        }
    }
    const std::string start = format["start_time"];
    if (Known(start)) facts->start_time = std::atof(start.c_str());
    if (facts->video_index < 0) {
        return Outcome::Usage("cannot read " + path + ": it holds no video stream");
    }
    if (facts->width <= 0 || facts->height <= 0) {
        return Outcome::Usage("cannot read " + path + ": ffprobe gives its video no size");
    }
    return Outcome::Ok();
}

// ---- Frames between ffmpeg's bytes and the host's worlds ---------------------

// RGBA bytes, read as a little-endian word, turned into the host's ARGB
// bytes: one rotation a pixel, which the compiler does many at a time.
inline uint32_t RgbaToArgb(uint32_t rgba) { return (rgba << 8) | (rgba >> 24); }
inline uint32_t ArgbToRgba(uint32_t argb) { return (argb >> 8) | (argb << 24); }

template <typename Pixel, typename FileChannel>
void FillWorld(const uint8_t* pixels, int width, int downsample, host_arithmetic::World* world) {
    const size_t row_values = static_cast<size_t>(width) * 4;
    const size_t step = static_cast<size_t>(downsample) * 4;
    for (A_long y = 0; y < world->height(); ++y) {
        const FileChannel* row = reinterpret_cast<const FileChannel*>(pixels) +
                                 static_cast<size_t>(y) * static_cast<size_t>(downsample) * row_values;
        Pixel* out = world->Row<Pixel>(y);
        if constexpr (std::is_same_v<Pixel, PF_Pixel> && std::is_same_v<FileChannel, uint8_t>) {
            if (downsample == 1) {
                static_assert(sizeof(PF_Pixel) == 4, "an 8-bit pixel is a word");
                for (A_long x = 0; x < world->width(); ++x) {
                    uint32_t word;
                    std::memcpy(&word, row + static_cast<size_t>(x) * 4, 4);
                    word = RgbaToArgb(word);
                    std::memcpy(out + x, &word, 4);
                }
                continue;
            }
        }
        if (downsample == 1) {
            for (A_long x = 0; x < world->width(); ++x)
                out[x] = ToFramePixel<Pixel, FileChannel>(row + static_cast<size_t>(x) * 4, 4);
        } else {
            for (A_long x = 0; x < world->width(); ++x)
                out[x] = ToFramePixel<Pixel, FileChannel>(row + static_cast<size_t>(x) * step, 4);
        }
    }
}

uint16_t SixteenBits(float value) {
    return static_cast<uint16_t>(std::lroundf(UnitInterval(value) * 65535.0f));
}

// The frame as the encoder takes it: RGBA, 8 bits for an 8-bit render, else
// 16 (a float render is rounded to 16 bits).
void FrameBytesOf(const host_arithmetic::World& world, std::vector<uint8_t>* bytes) {
    const size_t pixels = static_cast<size_t>(world.width()) * static_cast<size_t>(world.height());
    switch (world.pixel_format()) {
        case PF_PixelFormat_ARGB32: {
            bytes->resize(pixels * 4);
            uint8_t* out = bytes->data();
            for (A_long y = 0; y < world.height(); ++y) {
                const PF_Pixel* row = world.Row<PF_Pixel>(y);
                for (A_long x = 0; x < world.width(); ++x, out += 4) {
                    uint32_t word;
                    std::memcpy(&word, row + x, 4);
                    word = ArgbToRgba(word);
                    std::memcpy(out, &word, 4);
                }
            }
            break;
        }
        case PF_PixelFormat_ARGB64: {
            bytes->resize(pixels * 8);
            uint16_t* out = reinterpret_cast<uint16_t*>(bytes->data());
            for (A_long y = 0; y < world.height(); ++y) {
                for (const PF_Pixel16* p = world.Row<PF_Pixel16>(y), *end = p + world.width();
                     p < end; ++p, out += 4)
                    ToFilePixel(*p, out);
            }
            break;
        }
        default: {
            bytes->resize(pixels * 8);
            uint16_t* out = reinterpret_cast<uint16_t*>(bytes->data());
            for (A_long y = 0; y < world.height(); ++y) {
                for (const PF_PixelFloat* p = world.Row<PF_PixelFloat>(y), *end = p + world.width();
                     p < end; ++p, out += 4) {
                    out[0] = SixteenBits(p->red);
                    out[1] = SixteenBits(p->green);
                    out[2] = SixteenBits(p->blue);
                    out[3] = SixteenBits(p->alpha);
                }
            }
            break;
        }
    }
}

// The frame as the host's world; `reused`, a world of an earlier frame, is
// filled again when it has the size and depth (every pixel is written).
std::unique_ptr<host_arithmetic::World> WorldOf(const std::vector<uint8_t>& pixels, bool deep,
                                                int width, int height, int downsample,
                                                RenderDepth depth,
                                                std::unique_ptr<host_arithmetic::World> reused) {
    const A_long world_width = DownsampledSize(width, downsample);
    const A_long world_height = DownsampledSize(height, downsample);
    std::unique_ptr<host_arithmetic::World> world;
    if (reused && reused->width() == world_width && reused->height() == world_height &&
        reused->pixel_format() == PixelFormatOf(depth))
        world = std::move(reused);
    else
        world = host_arithmetic::World::Allocate(world_width, world_height, PixelFormatOf(depth));
    if (!world) return nullptr;
    const uint8_t* data = pixels.data();
    switch (depth) {
        case RenderDepth::k8:
            deep ? FillWorld<PF_Pixel, uint16_t>(data, width, downsample, world.get())
                 : FillWorld<PF_Pixel, uint8_t>(data, width, downsample, world.get());
            break;
        case RenderDepth::k16:
            deep ? FillWorld<PF_Pixel16, uint16_t>(data, width, downsample, world.get())
                 : FillWorld<PF_Pixel16, uint8_t>(data, width, downsample, world.get());
            break;
        case RenderDepth::k32:
            deep ? FillWorld<PF_PixelFloat, uint16_t>(data, width, downsample, world.get())
                 : FillWorld<PF_PixelFloat, uint8_t>(data, width, downsample, world.get());
            break;
    }
    return world;
}

// ---- Rendering frames on several effect instances, in order -----------------

// One effect instance on a thread of its own, a frame at a time.
class Worker {
  public:
    Worker(std::unique_ptr<EffectSession> session, int downsample)
        : session_(std::move(session)), downsample_(downsample) {}
    ~Worker() { Join(); }

    void Launch() {
        thread_ = std::thread([this] { Loop(); });
    }
    void Submit(std::unique_ptr<host_arithmetic::World> input, A_long time, std::string name) {
        std::lock_guard<std::mutex> lock(mutex_);
        input_ = std::move(input);
        time_ = time;
        name_ = std::move(name);
        busy_ = true;
        changed_.notify_all();
    }
    // The rendered frame, and the frame it was rendered from, to be filled
    // again.
    Outcome Take(std::unique_ptr<host_arithmetic::World>* output,
                 std::unique_ptr<host_arithmetic::World>* input) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return has_result_; });
        has_result_ = false;
        *output = std::move(output_);
        *input = std::move(used_);
        return outcome_;
    }
    // Renders on the calling thread (one job: no thread at all).
    Outcome RenderHere(const host_arithmetic::World& input, A_long time, const std::string& name,
                       std::unique_ptr<host_arithmetic::World>* output) {
        return session_->Render(input, downsample_, time, name, output);
    }
    EffectSession& session() { return *session_; }
    void Join() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

  private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return busy_ || quit_; });
            if (!busy_) return;
            std::unique_ptr<host_arithmetic::World> input = std::move(input_);
            const A_long time = time_;
            const std::string name = name_;
            lock.unlock();
            std::unique_ptr<host_arithmetic::World> output;
            Outcome outcome;
            try {
                outcome = session_->Render(*input, downsample_, time, name, &output);
            } catch (const std::bad_alloc&) {
                outcome = Outcome::Usage(name + ": not enough memory to render this frame");
            }
            lock.lock();
            used_ = std::move(input);
            output_ = std::move(output);
            outcome_ = outcome;
            busy_ = false;
            has_result_ = true;
            changed_.notify_all();
        }
    }
    std::unique_ptr<EffectSession> session_;
    const int downsample_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<host_arithmetic::World> input_, output_, used_;
    A_long time_ = 0;
    std::string name_;
    Outcome outcome_;
    bool busy_ = false, has_result_ = false, quit_ = false;
};

// ---- The job ---------------------------------------------------------------

// The sound codecs a container holds as they are, and what it gets
// instead: the sound is copied where it can be.
bool HoldsSound(const std::string& muxer, const std::string& codec) {
    const auto one_of = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (codec == name) return true;
        }
        return false;
    };
    if (muxer == "matroska") return true;
    if (muxer == "webm") return one_of({"opus", "vorbis"});
    if (muxer == "mp4") return one_of({"aac", "mp3", "ac3", "eac3", "opus", "alac", "mp2"});
    if (muxer == "mov") {
        return one_of({"aac", "mp3", "ac3", "eac3", "alac", "mp2"}) || codec.rfind("pcm_", 0) == 0;
    }
    if (muxer == "avi") return one_of({"mp3", "ac3", "mp2"}) || codec.rfind("pcm_", 0) == 0;
    return false;
}

std::vector<std::string> SoundInstead(const std::string& muxer) {
    if (muxer == "webm") return {"libopus", "-b:a", "192k"};
    if (muxer == "avi") return {"pcm_s16le"};
    if (muxer == "mov") return {"alac"};
    return {"aac", "-b:a", "256k"};
}

bool TextSubtitle(const std::string& codec) {
    for (const char* text : {"subrip", "srt", "ass", "ssa", "mov_text", "webvtt", "text"}) {
        if (codec == text) return true;
    }
    return false;
}

// The scale filter's name of a colour matrix ffprobe names.
std::string ScaleMatrix(const std::string& space) {
    if (space == "bt709" || space == "fcc" || space == "smpte170m" || space == "smpte240m")
        return space;
    if (space == "bt470bg") return "bt470";
    if (space == "bt2020nc" || space == "bt2020c") return "bt2020";
    return "";
}

std::string Seconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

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
    Outcome Cancelled() {
        return Outcome::Cancelled(line_.output + ": cancelled; nothing was written");
    }
    Outcome InputBroken(const FrameReader& reader, int status) {
        return Outcome::Usage("cannot read " + line_.input + " completely: " +
                              FfmpegSays(reader.errors(), status));
    }

    const CommandLine& line_;
    const standin::PluginModule& module_;
    std::unique_ptr<EffectSession> first_;
    const std::atomic<bool>& cancel_;
    std::string warning_;

    MovieFacts facts_;
    RenderDepth depth_ = RenderDepth::k8;
    std::string target_;  // the output, a link followed to its regular file
    MovieEncoding encoding_;
    int out_width_ = 0, out_height_ = 0;
    bool lossless_ = false;
    NamelessFile output_;
    ChildProcess encoder_;
    int encoder_input_ = -1;
    std::unique_ptr<MatroskaWriter> writer_;
    int64_t time_base_num_ = 1, time_base_den_ = 1;
    // What was sent, to compare with what is read back.
    std::vector<uint64_t> hashes_;
    int64_t sent_ = 0;
    int64_t first_ns_ = 0, end_ns_ = 0, last_start_ns_ = 0;
};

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
    outcome = ChooseEncoding(request, &encoding_, &warning_);
    if (!outcome.ok()) return outcome;
    lossless_ = encoding_.lossless;
    if (!line_.codec.empty()) {
        std::string said, errors;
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
    int pixel_pipe[2], stamp_pipe[2];
    if (!MakeWidePipe(pixel_pipe)) return Outcome::Failed("cannot make a pipe: " + ErrnoText());
    if (!MakePipe(stamp_pipe)) {
        close(pixel_pipe[0]);
        close(pixel_pipe[1]);
        return Outcome::Failed("cannot make a pipe: " + ErrnoText());
    }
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

Outcome MovieJob::StartEncoder(int64_t first_pts) {
    int input_pipe[2];
    if (!MakeWidePipe(input_pipe)) return Outcome::Failed("cannot make a pipe: " + ErrnoText());
    const bool whole = !line_.sequence;
    // Frames of one stretch of the clip keep their sound; a selection with
    // gaps has none that fits it.
    const bool one_stretch =
        whole || (line_.frames.Count() > 0 && [&] {
            FrameList::Cursor cursor(line_.frames);
            int previous = 0, frame = 0;
            bool first = true;
            while (cursor.Next(&frame)) {
                if (!first && frame != previous + 1) return false;
                previous = frame;
                first = false;
            }
            return true;
        }());
    const double first_seconds =
        static_cast<double>(first_pts) * time_base_num_ / static_cast<double>(time_base_den_);
    // Errors are told by their level: some encoders (x265) print their
    // own reports on standard error.
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                        "level+error", "-xerror", "-f", "matroska"};
    // The video keeps its place against the sound.
    if (whole) command.insert(command.end(), {"-itsoffset", Seconds(first_seconds - facts_.start_time)});
    command.insert(command.end(), {"-i", "pipe:0"});
    const bool with_sound = facts_.has_audio && one_stretch;
    const std::string& muxer = encoding_.muxer;
    bool text_only = !facts_.subtitle_codecs.empty();
    for (const std::string& codec : facts_.subtitle_codecs) text_only = text_only && TextSubtitle(codec);
    std::string subtitle_codec;
    if (!facts_.subtitle_codecs.empty() && one_stretch) {
        if (muxer == "matroska") subtitle_codec = "copy";
        else if ((muxer == "mp4" || muxer == "mov") && text_only) subtitle_codec = "mov_text";
        else if (muxer == "webm" && text_only) subtitle_codec = "webvtt";
    }
    if (facts_.has_audio && !one_stretch) {
        warning_ += std::string(warning_.empty() ? "warning: " + line_.output + ": " : "; ") +
                    "--frames selects frames with gaps between them, so the sound is left out";
    }
    if (!facts_.subtitle_codecs.empty() && subtitle_codec.empty() && one_stretch) {
        warning_ += std::string(warning_.empty() ? "warning: " + line_.output + ": " : "; ") +
                    "the " + muxer + " container cannot hold the input's subtitles, which are left out";
    }
    if (with_sound || !subtitle_codec.empty() || whole) {
        if (!whole) command.insert(command.end(), {"-ss", Seconds(first_seconds - facts_.start_time)});
        command.insert(command.end(), {"-i", "file:" + line_.input});
    }
    command.insert(command.end(), {"-map", "0:v:0"});
    if (with_sound) {
        bool copied = true;
        for (const std::string& codec : facts_.audio_codecs) copied = copied && HoldsSound(muxer, codec);
        const std::vector<std::string> instead = SoundInstead(muxer);
        command.insert(command.end(), {"-map", "1:a?", "-c:a", copied ? "copy" : instead[0]});
        if (!copied) {
            command.insert(command.end(), instead.begin() + 1, instead.end());
            warning_ += std::string(warning_.empty() ? "warning: " + line_.output + ": " : "; ") +
                        "the " + muxer + " container cannot hold the input's sound as it is, " +
                        "so it is encoded as " + instead[0];
        }
    }
    if (!subtitle_codec.empty()) command.insert(command.end(), {"-map", "1:s?", "-c:s", subtitle_codec});
    if (whole) command.insert(command.end(), {"-map_metadata", "1", "-map_chapters", "1"});
    if (!whole && with_sound) command.push_back("-shortest");
    command.insert(command.end(), {"-fps_mode", "passthrough", "-enc_time_base:v",
                                   std::to_string(time_base_num_) + "/" + std::to_string(time_base_den_)});
    // Colour: frames become YUV with the input's matrix and range (BT.709
    // when it names none), labelled so; RGB keeps only primaries and transfer.
    if (encoding_.yuv) {
        std::string matrix = ScaleMatrix(facts_.color_space);
        const std::string space = matrix.empty() ? "bt709" : facts_.color_space;
        if (matrix.empty()) matrix = "bt709";
        // An RGB source's full range says nothing of how YUV is stored.
        const bool yuv_source = facts_.pix_fmt.rfind("yuv", 0) == 0 || facts_.pix_fmt.rfind("nv", 0) == 0;
        const std::string range = yuv_source && facts_.color_range == "pc" ? "pc" : "tv";
        command.insert(command.end(), {"-vf", "scale=out_color_matrix=" + matrix + ":out_range=" + range,
                                       "-color_range", range, "-colorspace", space});
        if (space == "bt709" && facts_.color_primaries.empty())
            command.insert(command.end(), {"-color_primaries", "bt709"});
        if (space == "bt709" && facts_.color_transfer.empty())
            command.insert(command.end(), {"-color_trc", "bt709"});
    }
    if (!facts_.color_primaries.empty())
        command.insert(command.end(), {"-color_primaries", facts_.color_primaries});
    if (!facts_.color_transfer.empty())
        command.insert(command.end(), {"-color_trc", facts_.color_transfer});
    command.insert(command.end(), encoding_.arguments.begin(), encoding_.arguments.end());
    command.insert(command.end(), {"-f", muxer, "-y", "file:/proc/self/fd/3"});

    std::string error;
    const bool started =
        encoder_.Start(command, {{input_pipe[0], 0}, {output_.descriptor(), 3}}, &error);
    close(input_pipe[0]);
    encoder_input_ = input_pipe[1];
    if (!started) return Outcome::Failed("cannot start ffmpeg: " + error);
    writer_ = std::make_unique<MatroskaWriter>(encoder_input_, cancel_);
    const bool deep = depth_ != RenderDepth::k8;
    const int64_t default_ns =
        facts_.constant_rate ? static_cast<int64_t>(std::llround(1e9 / facts_.frame_rate)) : 0;
    if (!writer_->WriteHeader(out_width_, out_height_, deep ? "RBA@" : "RGBA", default_ns)) {
        return Outcome::Failed("cannot write " + line_.output + ": ffmpeg: " +
                               FfmpegSays(encoder_.Errors(), encoder_.Wait()));
    }
    return Outcome::Ok();
}

Outcome MovieJob::Run() {
    Outcome outcome = Check();
    if (!outcome.ok()) return outcome;

    // Memory: every frame in flight, before any of it is made.
    const int workers = line_.jobs;
    const uint64_t memory = line_.memory_limit != 0 ? line_.memory_limit : PhysicalMemoryBytes() / 2;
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
        for (int64_t frame = 0; frame < facts_.frame_estimate && frame <= INT32_MAX; ++frame)
            total += line_.frames.Find(frame, &place) ? 1 : 0;
    }
    ProgressBar progress(!line_.quiet && isatty(STDERR_FILENO),
                         static_cast<int>(std::min<int64_t>(total, INT32_MAX)), workers);
    std::vector<std::unique_ptr<Worker>> pool;
    pool.push_back(std::make_unique<Worker>(std::move(first_), line_.downsample));
    for (int i = 1; i < workers; ++i) {
        std::unique_ptr<EffectSession> session;
        outcome = EffectSession::Start(module_, &cancel_, &session);
        if (outcome.ok()) outcome = session->Apply(line_.controls);
        if (!outcome.ok()) return outcome;
        pool.push_back(std::make_unique<Worker>(std::move(session), line_.downsample));
    }
    for (size_t i = 0; i < pool.size(); ++i) {
        pool[i]->session().SetProgressObserver([&progress, i](A_long done, A_long steps) {
            progress.Update(static_cast<int>(i), done, steps);
        });
    }
    if (!warning_.empty()) progress.Message(warning_);
    warning_.clear();

    outcome = output_.Create(line_.output, target_);
    if (!outcome.ok()) return outcome;

    ChildProcess decoder;
    int pixels = -1, stamps = -1;
    const bool deep_in = facts_.deep;
    outcome = StartDecoder("file:" + line_.input, -1, facts_.video_index,
                           deep_in ? "rgba64le" : "rgba", true, &decoder, &pixels, &stamps);
    struct Closer {
        int* fds[3];
        ~Closer() {
            for (int* fd : fds) if (*fd >= 0) close(*fd);
        }
    } closer{{&pixels, &stamps, &encoder_input_}};
    if (!outcome.ok()) return outcome;
    FrameReader reader(pixels, stamps, static_cast<size_t>(raw_in), facts_.frame_rate, cancel_);

    // Worker threads leave stopping signals to this thread, whose blocked
    // reads and writes they interrupt.
    sigset_t stopping, previous;
    sigemptyset(&stopping);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal_number);
    pthread_sigmask(SIG_BLOCK, &stopping, &previous);
    if (workers > 1) for (auto& worker : pool) worker->Launch();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    std::vector<uint8_t> bytes;
    std::deque<int64_t> pending_times;  // pts and duration of frames at the workers, in order
    std::deque<int64_t> pending_durations;
    int64_t index = 0, next_worker = 0, next_result = 0, submitted = 0;
    int64_t first_pts = 0;
    bool started = false;
    auto emit = [&](std::unique_ptr<host_arithmetic::World> rendered) -> Outcome {
        FrameBytesOf(*rendered, &bytes);
        rendered.reset();
        const int64_t pts = pending_times.front();
        const int64_t duration = pending_durations.front();
        pending_times.pop_front();
        pending_durations.pop_front();
        const double unit = 1e9 * double(time_base_num_) / double(time_base_den_);
        const int64_t ns = std::llround(double(pts - first_pts) * unit);
        const int64_t duration_ns = std::llround(double(duration) * unit);
        if (lossless_) hashes_.push_back(FrameHash(bytes.data(), bytes.size()));
        if (sent_ == 0) first_ns_ = ns;
        last_start_ns_ = ns;
        end_ns_ = ns + duration_ns;
        ++sent_;
        if (!writer_->WriteFrame(ns, duration_ns, bytes.data(), bytes.size())) {
            if (cancel_.load()) return Cancelled();
            close(encoder_input_);
            encoder_input_ = -1;
            const int status = encoder_.Wait();
            return Outcome::Failed("cannot write " + line_.output + ": ffmpeg: " +
                                   FfmpegSays(encoder_.Errors(), status));
        }
        progress.FrameDone(static_cast<int>(next_result % workers));
        ++next_result;
        return Outcome::Ok();
    };
    // Worlds of frames rendered, filled again with the next frames.
    std::vector<std::unique_ptr<host_arithmetic::World>> spare_worlds;
    auto collect = [&](Worker& worker) -> Outcome {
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
        bool selected = !line_.sequence;
        if (line_.sequence) {
            FrameList::Place place;
            selected = number <= INT32_MAX && line_.frames.Find(number, &place);
        }
        if (!selected) continue;
        if (!started) {
            // The size the frames were read at is the size ffmpeg gives them;
            // a rotation ffprobe does not show (one in the H.264 stream
            // itself) turns them too, which only swaps their sides.
            const std::string expected = SizeText(facts_.width, facts_.height);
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
            if (time_base_num_ <= 0 || time_base_den_ <= 0) {
                decoder.Kill();
                return InputBroken(reader, decoder.Wait());
            }
            first_pts = decoded.pts;
            outcome = StartEncoder(first_pts);
            if (!outcome.ok()) return outcome;
            started = true;
        }
        std::unique_ptr<host_arithmetic::World> spare;
        if (!spare_worlds.empty()) {
            spare = std::move(spare_worlds.back());
            spare_worlds.pop_back();
        }
        std::unique_ptr<host_arithmetic::World> input =
            WorldOf(decoded.pixels, deep_in, facts_.width, facts_.height, line_.downsample, depth_,
                    std::move(spare));
        reader.Recycle(std::move(decoded.pixels));
        if (!input) return Outcome::Usage(line_.input + ": no memory for a frame");
        pending_times.push_back(decoded.pts);
        pending_durations.push_back(decoded.duration);
        const A_long time = static_cast<A_long>(std::min<int64_t>(number, INT32_MAX));
        const std::string name = line_.output + " frame " + std::to_string(number);
        if (workers == 1) {
            std::unique_ptr<host_arithmetic::World> rendered;
            outcome = pool[0]->RenderHere(*input, time, name, &rendered);
            if (!outcome.ok()) return outcome;
            spare_worlds.push_back(std::move(input));
            outcome = emit(std::move(rendered));
            if (!outcome.ok()) return outcome;
            continue;
        }
        Worker& worker = *pool[static_cast<size_t>(next_worker)];
        if (submitted - next_result >= workers) {
            outcome = collect(*pool[static_cast<size_t>(next_result % workers)]);
            if (!outcome.ok()) return outcome;
        }
        worker.Submit(std::move(input), time, name);
        ++submitted;
        next_worker = (next_worker + 1) % workers;
    }
    while (next_result < submitted) {
        outcome = collect(*pool[static_cast<size_t>(next_result % workers)]);
        if (!outcome.ok()) return outcome;
    }
    for (auto& worker : pool) worker->Join();
    progress.Finish();

    const int decoded_status = decoder.Wait();
    if (decoded_status != 0 || !reader.errors().empty()) return InputBroken(reader, decoded_status);
    if (cancel_.load()) return Cancelled();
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
    if (!started) {
        return Outcome::Usage("cannot read " + line_.input + ": ffmpeg decoded no frame of it");
    }
    close(encoder_input_);
    encoder_input_ = -1;
    const int encoded_status = encoder_.Wait();
    if (cancel_.load()) return Cancelled();
    const std::string encoder_said = encoder_.Errors();
    const bool encoder_erred = encoder_said.find("[error] ") != std::string::npos ||
                               encoder_said.find("[fatal] ") != std::string::npos ||
                               encoder_said.find("[panic] ") != std::string::npos;
    if (encoded_status != 0 || encoder_erred) {
        return Outcome::Failed("cannot write " + line_.output + ": ffmpeg: " +
                               FfmpegSays(encoder_.Errors(), encoded_status));
    }
    for (auto& worker : pool) {
        outcome = worker->session().Stop();
        if (!outcome.ok()) {
            outcome.message = line_.output + ": not written, " + outcome.message;
            return outcome;
        }
    }
    outcome = output_.Flush();
    if (outcome.ok()) outcome = ReadBack();
    if (outcome.ok()) outcome = output_.Commit();
    return outcome;
}

// The written file decoded again: as many frames, of the size, spanning the
// time, and, from a lossless codec, the very frames sent.
Outcome MovieJob::ReadBack() {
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
        if (count == 0) first = frame.pts;
        end = frame.pts + frame.duration;
        if (lossless_ && count < int64_t(hashes_.size()) &&
            FrameHash(frame.pixels.data(), frame.pixels.size()) != hashes_[size_t(count)])
            differs = true;
        ++count;
    }
    const int status = decoder.Wait();
    if (status != 0 || !reader.errors().empty()) return unreadable(FfmpegSays(reader.errors(), status));
    const std::string size = SizeText(out_width_, out_height_);
    if (reader.input_size() != size) {
        return unreadable("its frames are " +
                          (reader.input_size().empty() ? std::string("of no size ffmpeg gives")
                                                       : reader.input_size()) +
                          ", not " + size);
    }
    if (!lossless_) {
        // Packets in decoding order: the span from the first frame shown to the last.
        count = reader.packets();
        const double span_sent = double(last_start_ns_ - first_ns_) / 1e9;
        if (count != sent_) {
            return unreadable(std::to_string(count) + " frames, not the " +
                              std::to_string(sent_) + " rendered");
        }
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
    const double unit = 1e9 * double(reader.time_base_num()) / double(reader.time_base_den());
    const double span_read = double(end - first) * unit;
    const double span_sent = double(end_ns_ - first_ns_);
    const double tolerance = std::max(2e6, 0.5 * span_sent / double(std::max<int64_t>(sent_, 1)));
    if (std::fabs(span_read - span_sent) > tolerance) {
        return unreadable("it lasts " + Seconds(span_read / 1e9) + " s, not the " +
                          Seconds(span_sent / 1e9) + " s rendered");
    }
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

bool IsMovieJob(const CommandLine& line) {
    return IsMovieFile(line.input) || IsMovieOutputName(line.output);
}

int RenderMovie(const CommandLine& line, const standin::PluginModule& module,
                std::unique_ptr<EffectSession> first, const std::atomic<bool>* cancel) {
    // A helper that ends early shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    // Every frame makes and frees buffers of the same sizes: kept in the heap
    // rather than mapped anew, they cost no page faults.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    Outcome outcome;
    std::string warning;
    try {
        MovieJob job(line, module, std::move(first), *cancel);
        outcome = job.Run();
        warning = job.warning();
    } catch (const std::bad_alloc&) {
        outcome = Outcome::Usage(line.input + ": not enough memory to render its frames "
                                              "(--memory-limit sets the budget)");
    }
    if (cancel->load()) {
        std::fprintf(stderr, "ostrel-render: %s: cancelled; nothing was written\n", line.output.c_str());
        return kExitCancelled;
    }
    if (!warning.empty()) std::fprintf(stderr, "ostrel-render: %s\n", warning.c_str());
    if (!outcome.ok()) std::fprintf(stderr, "ostrel-render: %s\n", outcome.message.c_str());
    return outcome.status;
}

}  // namespace ostrel_render
