#include "frei0r/frame_painter.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "binding_support/direct_path.h"

namespace ostrel_frei0r {
namespace {

// frei0r's pixels: bytes red, green, blue, alpha in a 32-bit word, not
// premultiplied.
using Stored = uint32_t;
using Run = DirectRun<Stored>;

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
        runs_ = static_cast<Run*>(
            std::malloc(ostrel_binding::DirectRunsFor(width_, height_, pool_.get()) * sizeof(Run)));
        if (runs_ == nullptr) return false;
    }
    return true;
}

void FramePainter::Paint(const RenderSettings& settings, const uint32_t* inframe,
                         uint32_t* outframe) {
    if (inframe == nullptr || outframe == nullptr || runs_ == nullptr) return;
    const DirectFrame<Stored> frame{
        inframe, width_, outframe, width_, width_, height_, callbacks_.in_data()};
    // The settings come from the controls' own ranges, which this path
    // always paints.
    ostrel_binding::RenderRgba<ostrel_binding::Channels8>(frame, settings, runs_, pool_.get());
}

}  // namespace ostrel_frei0r
