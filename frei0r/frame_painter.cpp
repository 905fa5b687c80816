#include "frei0r/frame_painter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "binding_support/host_colors.h"
#include "binding_support/strip_pool.h"
#include "engine/direct_render.h"
#include "host_arithmetic/ansi_services.h"
#include "host_arithmetic/fill_services.h"

namespace ostrel_frei0r {
namespace {

// frei0r's pixels: bytes red, green, blue, alpha in a 32-bit word, not
// premultiplied; the engine's 8-bit pixel holds the same values as alpha,
// red, green, blue. Through memcpy, so that byte order and aliasing take
// care of themselves; the compiler turns it into a rotation.
struct RgbaLayout {
    using Stored = uint32_t;
    static PF_Pixel Load(const Stored& word) {
        unsigned char bytes[4];
        std::memcpy(bytes, &word, 4);
        return PF_Pixel{bytes[3], bytes[0], bytes[1], bytes[2]};
    }
    static Stored Store(const PF_Pixel& pixel) {
        const unsigned char bytes[4] = {pixel.red, pixel.green, pixel.blue, pixel.alpha};
        Stored word;
        std::memcpy(&word, bytes, 4);
        return word;
    }
};

using Run = DirectRun<uint32_t>;

void RenderStrips(const DirectFrame<uint32_t>& frame, const RenderSettings& settings, Run* runs,
                  A_long_long first_strip, A_long_long end_strip) {
    // The settings come from the controls' own ranges, which this path
    // always paints.
    RenderDirect<PixelTraits<PF_Pixel>, RgbaLayout, ostrel_binding::HostColors>(
        frame, settings, runs, first_strip, end_strip);
}

// Every core the process may use, unless OSTREL_FREI0R_WORKERS names a count
// (1: no threads of the filter's own).
int Workers() {
    const int asked = ostrel_binding::WorkersFromText(std::getenv("OSTREL_FREI0R_WORKERS"));
    return asked > 0 ? asked : ostrel_binding::AvailableCores();
}

}  // namespace

FramePainter::FramePainter() = default;
FramePainter::~FramePainter() { std::free(runs_); }

bool FramePainter::Allocate(unsigned width, unsigned height) {
    // Row bytes are a 32-bit count in the host's worlds.
    constexpr uint64_t kLargestWidth = INT32_MAX / sizeof(PF_Pixel);
    if (width > kLargestWidth || height > INT32_MAX) return false;
    const uint64_t pixels = uint64_t{width} * height;
    if (pixels > PTRDIFF_MAX / sizeof(uint32_t)) return false;
    width_ = static_cast<A_long>(width);
    height_ = static_cast<A_long>(height);
    if (pixels > 0) {
        // The threads live as long as the instance; one core needs none.
        const int workers = Workers();
        if (workers > 1) {
            pool_.reset(new (std::nothrow) ostrel_binding::StripPool(workers));
            if (!pool_) return false;
        }
        // One strip's runs a worker: the frame is read and painted where
        // frei0r keeps it.
        run_capacity_ = static_cast<size_t>(DirectRunCapacity(width_, height_));
        const size_t sets = pool_ ? static_cast<size_t>(pool_->workers()) : 1;
        runs_ = std::malloc(run_capacity_ * sets * sizeof(Run));
        if (runs_ == nullptr) return false;
    }
    utils_.ansi = host_arithmetic::AnsiCallbacks();
    utils_.fill = host_arithmetic::Fill;
    in_data_.utils = &utils_;
    return true;
}

void FramePainter::Paint(const RenderSettings& settings, const uint32_t* inframe,
                         uint32_t* outframe) {
    if (inframe == nullptr || outframe == nullptr || runs_ == nullptr) return;
    const DirectFrame<uint32_t> frame{inframe, width_,  outframe, width_,
                                      width_,  height_, &in_data_};
    Run* const runs = static_cast<Run*>(runs_);
    const A_long_long strips = DirectStripCount(width_, height_, settings);
    if (!pool_) {
        RenderStrips(frame, settings, runs, 0, strips);
        return;
    }
    // Strips paint disjoint bands and read only their own.
    pool_->Run(strips, [&](int worker, int64_t first, int64_t end) {
        RenderStrips(frame, settings, runs + run_capacity_ * static_cast<size_t>(worker), first,
                     end);
    });
}

}  // namespace ostrel_frei0r
