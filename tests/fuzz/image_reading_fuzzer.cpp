// The renderer's reading path: the input's bytes written to a file of one of
// the formats it reads, the file opened and its frame read at a depth and a
// down-sampling, then rendered by the effect.
//
// The input: a byte choosing the format (value % the table's size), a byte
// choosing the depth (value % 4: the file's own, 8, 16 or 32 bits), a byte
// choosing the down-sampling (1 + value % 4), then the file's bytes.
#include <sanitizer/allocator_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "renderer/rendering/effect_session.h"
#include "renderer/image_io/image_reading.h"
#include "standin_host/standin_host.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// The extension decides which reader OpenImageIO tries first.
constexpr const char* kExtensions[] = {"png", "tif", "exr", "jpg", "bmp", "ppm", "pfm",
                                       "tga", "hdr", "dpx", "sgi", "gif", "psd", "webp"};
constexpr int kExtensionCount = sizeof(kExtensions) / sizeof(kExtensions[0]);

// A hostile header may claim any size: frames past this are refused before
// anything is allocated, as a small machine would.
constexpr uint64_t kMemoryBudget = 64u << 20;

// Once the header has passed our checks, no single block comes near this:
// the frame and the output are within the budget, and the libraries decode
// at most what the file can plausibly hold. scripts/fuzz.sh passes over
// inputs that run out of memory (see below), so a block this large is made
// a crash here, where it is our code's fault.
constexpr size_t kLargestBlockAfterChecks = 4 * kMemoryBudget;
std::atomic<bool> checks_passed{false};

void OnAllocation(const volatile void*, size_t size) {
    if (checks_passed.load(std::memory_order_relaxed) && size > kLargestBlockAfterChecks) {
        fprintf(stderr, "image_reading_fuzzer: a block of %zu bytes after the header's checks\n",
                size);
        abort();
    }
}
void OnFree(const volatile void*) {}

std::unique_ptr<standin::PluginModule> module;
std::unique_ptr<ostrel_render::EffectSession> session;
std::atomic<bool> never_cancelled{false};
std::string directory;

[[noreturn]] void Fail(const std::string& what) {
    fprintf(stderr, "image_reading_fuzzer: %s\n", what.c_str());
    abort();
}

void RemoveDirectory() { rmdir(directory.c_str()); }

}  // namespace

// OpenImageIO's PNG reader leaks its error text when libpng jumps out of a
// damaged file: a fault of the library, not of ours. The libraries have no
// frame pointers, so only the slow unwinder sees where a block came from.
// They also allocate what a damaged header claims before we see the header
// (OpenEXR up to 2 GB for one attribute): a small quarantine gives such
// blocks back at once, and scripts/fuzz.sh allows 4 GB.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0:quarantine_size_mb=64";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:OpenImageIO_*::PNGInput::PngReadCallback\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree);
    char name[] = "/tmp/ostrel-fuzz-XXXXXX";
    if (!mkdtemp(name)) Fail("cannot make a temporary directory");
    directory = name;
    atexit(RemoveDirectory);
    ostrel_render::Outcome outcome =
        ostrel_render::LoadEffect(standin::DefaultPluginPath(), &module);
    if (outcome.ok())
        outcome = ostrel_render::EffectSession::Start(*module, &never_cancelled, &session);
    if (!outcome.ok()) Fail(outcome.message);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ostrel_fuzz::FuzzInput in(data, size);
    const std::string path = directory + "/input." + kExtensions[in.Byte() % kExtensionCount];
    const int depth_choice = in.Byte() % 4;
    const int downsample = 1 + in.Byte() % 4;

    FILE* file = fopen(path.c_str(), "wb");
    if (!file) Fail("cannot write " + path);
    const bool written = fwrite(in.rest(), 1, in.rest_size(), file) == in.rest_size();
    if (fclose(file) != 0 || !written) Fail("cannot write " + path);

    std::unique_ptr<ostrel_render::ImageReader> reader;
    if (ostrel_render::ImageReader::Open(path, kMemoryBudget, never_cancelled, &reader).ok()) {
        const ostrel_render::RenderDepth depth =
            depth_choice == 0 ? ostrel_render::NaturalDepthOf(reader->header().data)
                              : static_cast<ostrel_render::RenderDepth>(8 << (depth_choice - 1));
        std::unique_ptr<host_arithmetic::World> frame;
        // Our checks come first in ReadFrame: what it allocates is bounded
        // from its start.
        checks_passed = true;
        if (reader->ReadFrame(depth, downsample, kMemoryBudget, never_cancelled, &frame).ok()) {
            const int width = ostrel_render::DownsampledSize(reader->header().width, downsample);
            const int height = ostrel_render::DownsampledSize(reader->header().height, downsample);
            if (!frame || frame->width() != width || frame->height() != height)
                Fail("the frame read is not the header's size at the down-sampling");
            std::unique_ptr<host_arithmetic::World> rendered;
            const ostrel_render::Outcome outcome =
                session->Render(*frame, downsample, 0, "output", &rendered);
            if (!outcome.ok()) Fail("the render failed: " + outcome.message);
            if (!rendered || rendered->width() != width || rendered->height() != height)
                Fail("the rendered frame is not the input's size");
        }
    }
    checks_passed = false;
    unlink(path.c_str());
    return 0;
}
