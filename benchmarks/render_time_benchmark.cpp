// The renderer's time for one frame against a floor measured in the same
// run: reading the input, rendering through the stand-in host library,
// writing the output to the disk (flushed, as the renderer's promise needs)
// and decoding it again, with nothing else. The renderer
// adds its checks, its temporary file and the reading back of its output on
// top; the ratio shows what they cost.
//
//   build/bench/bin/render_time_benchmark [WIDTHxHEIGHT] [EXTENSION] [DEPTH]
//
// Prints each side's best of five runs and their ratio, also without the
// renderer's start-up (a process of its own, which the floor is not); exit
// status 1 when that ratio is above 1.1.
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standin_host/host.h"
#include "standin_host/standin_host.h"

// Passed to posix_spawn, so the renderer runs with this process's environment.
extern char** environ;

namespace {

// Applies only to the ratio without the renderer's start-up; the whole-run ratio is printed but
// never decides the exit status.
constexpr double kLimit = 1.1;
constexpr int kRuns = 5;

// Returns the shortest wall time of kRuns calls, the least disturbed run on a busy machine;
// returns -1 as soon as any call fails, which main catches with its check for a time that is not
// above zero.
double BestSeconds(const std::function<bool()>& run) {
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!run()) return -1.0;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Any depth other than 8 or 16 reads and writes as float; main lets through only 8, 16 and 32.
OIIO::TypeDesc TypeOf(int depth) {
    return depth == 8    ? OIIO::TypeDesc::UINT8
           : depth == 16 ? OIIO::TypeDesc::UINT16
                         : OIIO::TypeDesc::FLOAT;
}

// Same mapping as TypeOf, so the file's channel width matches the pixel type of the host frame
// that Floor fills.
PF_PixelFormat FormatOf(int depth) {
    return depth == 8    ? PF_PixelFormat_ARGB32
           : depth == 16 ? PF_PixelFormat_ARGB64
                         : PF_PixelFormat_ARGB128;
}

// File RGBA to the host's ARGB at the depth (16-bit frames are 0..32768).
template <typename Pixel, typename Channel>
void FillFrame(const std::vector<Channel>& rgba, host_arithmetic::World* frame) {
    // Reads the buffer row-major, four channels a pixel, in the order R, G, B, A, and writes ARGB
    // rows.
    for (A_long y = 0; y < frame->height(); ++y) {
        Pixel* row = frame->Row<Pixel>(y);
        for (A_long x = 0; x < frame->width(); ++x) {
            const Channel* p = &rgba[(static_cast<size_t>(y) * frame->width() + x) * 4];
            if constexpr (sizeof(Channel) == 2) {
                auto scale = [](Channel v) {
                    // Rounds to nearest into 0..32768: 65535 gives (65535*32768+32767)/65535 =
                    // 32768, and 1 gives 65535/65535 = 1; the largest product stays below 2^31, so
                    // uint32_t does not overflow.
                    return static_cast<A_u_short>((uint32_t{v} * 32768u + 32767u) / 65535u);
                };
                row[x] = Pixel{scale(p[3]), scale(p[0]), scale(p[1]), scale(p[2])};
            } else {
                // 8-bit and float channels are copied unchanged, only reordered.
                row[x] = Pixel{p[3], p[0], p[1], p[2]};
            }
        }
    }
}

// The reverse of FillFrame; resizes the buffer to the frame's size, so it works whatever the
// buffer held before.
template <typename Pixel, typename Channel>
void EmptyFrame(const host_arithmetic::World& frame, std::vector<Channel>* rgba) {
    rgba->resize(static_cast<size_t>(frame.width()) * frame.height() * 4);
    for (A_long y = 0; y < frame.height(); ++y) {
        const Pixel* row = frame.Row<Pixel>(y);
        for (A_long x = 0; x < frame.width(); ++x) {
            Channel* p = &(*rgba)[(static_cast<size_t>(y) * frame.width() + x) * 4];
            if constexpr (sizeof(Channel) == 2) {
                auto scale = [](A_u_short v) {
                    return static_cast<Channel>(
                        std::min<uint32_t>(65535u, (uint32_t{v} * 65535u + 16384u) / 32768u));
                };
                p[0] = scale(row[x].red), p[1] = scale(row[x].green), p[2] = scale(row[x].blue),
                p[3] = scale(row[x].alpha);
            } else {
                p[0] = row[x].red, p[1] = row[x].green, p[2] = row[x].blue, p[3] = row[x].alpha;
            }
        }
    }
}

// The file and its directory, as any write that must survive a crash.
bool FlushToDisk(const std::string& path) {
    // Fsyncs the file, then the directory named by everything before the last '/', so that the new
    // entry is durable too; every path main passes lies inside the temporary directory. After one
    // failure the result stays false, but each descriptor that was opened is still closed.
    bool flushed = true;
    for (const std::string& name : {path, path.substr(0, path.rfind('/'))}) {
        const int descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        flushed = flushed && descriptor >= 0 && fsync(descriptor) == 0;
        if (descriptor >= 0) close(descriptor);
    }
    return flushed;
}

template <typename Pixel, typename Channel>
bool Floor(standin::EffectInstance& instance, const std::string& input, const std::string& output,
           int depth) {
    // OpenImageIO converts the file's values to the type of the depth; read_image asks for
    // channels 0 to 3, so the file is read as four channels.
    const OIIO::TypeDesc type = TypeOf(depth);
    std::unique_ptr<OIIO::ImageInput> reader = OIIO::ImageInput::open(input);
    if (!reader) return false;
    const OIIO::ImageSpec image_spec = reader->spec();
    std::vector<Channel> rgba(static_cast<size_t>(image_spec.width) * image_spec.height * 4);
    if (!reader->read_image(0, 0, 0, 4, type, rgba.data())) return false;
    // Closes the input file before rendering, as the renderer would.
    reader.reset();
    std::unique_ptr<host_arithmetic::World> frame =
        host_arithmetic::World::Allocate(image_spec.width, image_spec.height, FormatOf(depth));
    FillFrame<Pixel>(rgba, frame.get());
    standin::FrameResult result = instance.RenderFrame(*frame, standin::FrameOptions());
    if (result.err != PF_Err_NONE) return false;
    frame.reset();
    EmptyFrame<Pixel>(*result.output, &rgba);
    std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(output);
    OIIO::ImageSpec out_spec(image_spec.width, image_spec.height, 4, type);
    // Marks the data as unassociated alpha, as the input was written, so the colours go to the
    // file as rendered.
    out_spec.attribute("oiio:UnassociatedAlpha", 1);
    if (!writer || !writer->open(output, out_spec) || !writer->write_image(type, rgba.data()) ||
        !writer->close())
        return false;
    // Flushing counts toward the floor because the renderer's output must also reach the disk.
    if (!FlushToDisk(output)) return false;
    std::unique_ptr<OIIO::ImageInput> decoder = OIIO::ImageInput::open(output);
    // Decodes the written file again into the same buffer, matching the renderer reading back its
    // own output.
    return decoder && decoder->read_image(0, 0, 0, 4, type, rgba.data());
}

bool RunRenderer(const std::string& input, const std::string& output, int depth) {
    const std::string depth_text = std::to_string(depth);
    // The strings must outlive the spawn, because argv points into them.
    std::vector<std::string> arguments = {OSTREL_RENDER_BINARY, "--quiet", "--depth",
                                          depth_text,           input,     output};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so OSTREL_RENDER_BINARY must be a usable path.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Success only when the child exited normally with status 0; a signal or a nonzero exit counts
    // as a failed run.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to a 3840x2160 PNG at 8 bits.
    const std::string size = argc > 1 ? argv[1] : "3840x2160";
    const std::string extension = argc > 2 ? argv[2] : "png";
    const int depth = argc > 3 ? std::atoi(argv[3]) : 8;
    int width = 0, height = 0;
    if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 ||
        (depth != 8 && depth != 16 && depth != 32)) {
        std::fprintf(stderr, "usage: render_time_benchmark [WIDTHxHEIGHT] [EXTENSION] [8|16|32]\n");
        return 2;
    }
    // mkdtemp rewrites the Xs in place, so the template must be a writable array and not a string
    // literal.
    char directory_template[] = "/tmp/ostrel-render-time-XXXXXX";
    const char* directory = mkdtemp(directory_template);
    if (directory == nullptr) return 2;
    const std::string input = std::string(directory) + "/in." + extension;
    const std::string floor_output = std::string(directory) + "/floor." + extension;
    const std::string output = std::string(directory) + "/out." + extension;

    // Noise, so that nothing compresses away.
    {
        const OIIO::TypeDesc type = TypeOf(depth);
        // seed>>8 keeps 24 bits, so dividing by 16777216 gives values in [0, 1); alpha is noise
        // too, and OpenImageIO converts the floats to the file's type on writing.
        std::vector<float> values(static_cast<size_t>(width) * height * 4);
        uint32_t seed = 1;
        for (float& value : values) {
            seed = seed * 1664525u + 1013904223u;
            value = static_cast<float>(seed >> 8) / 16777216.0f;
        }
        std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(input);
        OIIO::ImageSpec image_spec(width, height, 4, type);
        image_spec.attribute("oiio:UnassociatedAlpha", 1);
        if (!writer || !writer->open(input, image_spec) ||
            !writer->write_image(OIIO::TypeDesc::FLOAT, values.data()) || !writer->close()) {
            std::fprintf(stderr, "cannot write %s\n", input.c_str());
            return 2;
        }
    }

    std::string error;
    std::unique_ptr<standin::PluginModule> module =
        standin::PluginModule::Load(OSTREL_PLUGIN_MODULE, &error);
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    standin::Host host(module->entry_point());
    host.SetCallLogEnabled(false);
    standin::EffectInstance instance(host);
    if (instance.Start() != PF_Err_NONE) return 2;

    // Depth 32 falls to the default case and uses float pixels.
    const double floor = BestSeconds([&] {
        switch (depth) {
            case 8:
                return Floor<PF_Pixel, uint8_t>(instance, input, floor_output, depth);
            case 16:
                return Floor<PF_Pixel16, uint16_t>(instance, input, floor_output, depth);
            default:
                return Floor<PF_PixelFloat, float>(instance, input, floor_output, depth);
        }
    });
    // Writes to its own output file so it does not overwrite the floor's.
    const double renderer = BestSeconds([&] { return RunRenderer(input, output, depth); });
    // The process's own start (libraries, the effect's set-up), seen on a
    // frame of one pixel: what no frame size makes up for.
    const std::string tiny = std::string(directory) + "/tiny.png";
    const std::string tiny_output = std::string(directory) + "/tiny-out.png";
    {
        // The one-pixel frame is always 8-bit, whatever depth the main measurement uses.
        const float pixel[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(tiny);
        if (!writer || !writer->open(tiny, OIIO::ImageSpec(1, 1, 4, TypeOf(8))) ||
            !writer->write_image(OIIO::TypeDesc::FLOAT, pixel) || !writer->close())
            return 2;
    }
    const double start_up = BestSeconds([&] { return RunRenderer(tiny, tiny_output, 8); });
    // Every file and the directory are removed before the failure check, so they are cleaned up in
    // either case.
    std::remove(tiny.c_str());
    std::remove(tiny_output.c_str());
    std::remove(input.c_str());
    std::remove(floor_output.c_str());
    std::remove(output.c_str());
    rmdir(directory);
    if (floor <= 0.0 || renderer <= 0.0) {
        std::fprintf(stderr, "a run failed\n");
        return 2;
    }
    const double ratio = renderer / floor;
    // With a renderer time of 2.0 s, a start-up of 0.3 s and a floor of 1.6 s, the ratio is 1.25
    // but the frame ratio is 1.7/1.6 = 1.06, which passes.
    const double frame_ratio = (renderer - start_up) / floor;
    std::printf(
        "%s %s at %d bits: floor (read, render, write, decode) %.3f s, ostrel-render %.3f "
        "s, ratio %.2f; its start-up (a 1x1 frame) %.3f s, ratio without it %.2f (limit "
        "%.1f)\n",
        size.c_str(), extension.c_str(), depth, floor, renderer, ratio, start_up, frame_ratio,
        kLimit);
    // Exit status 1 only when the ratio without start-up is above kLimit; failures exit earlier
    // with 2.
    return frame_ratio > kLimit ? 1 : 0;
}
