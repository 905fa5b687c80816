// The engine's direct path as every binding that is its own host takes it:
// its pixels in their own layout (rgba_pixels.h), the host's colour
// conversions (host_colors.h), the strips on the instance's pool. A binding
// supplies its frame and keeps its memory; nothing else is its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "binding_support/host_colors.h"
#include "binding_support/rgba_pixels.h"
#include "binding_support/strip_pool.h"
#include "engine/direct_render.h"
#include "engine/pixel_traits.h"
#include "host_arithmetic/ansi_services.h"

namespace ostrel_binding {

// What the direct path asks of the host: the C library's callbacks, for the
// per-frame limits. Not copyable: in_data points into it.
class DirectCallbacks {
  public:
    DirectCallbacks() {
        utils_.ansi = host_arithmetic::AnsiCallbacks();
        in_data_.utils = &utils_;
    }
    DirectCallbacks(const DirectCallbacks&) = delete;
    DirectCallbacks& operator=(const DirectCallbacks&) = delete;
    const PF_InData* in_data() const { return &in_data_; }

  private:
    PF_UtilCallbacks utils_{};
    PF_InData in_data_{};
};

// Runs to hold for one frame: one strip's (DirectRunCapacity) for each worker.
inline size_t DirectRunsFor(A_long width, A_long height, const StripPool* pool) {
    const size_t workers = pool != nullptr ? static_cast<size_t>(pool->workers()) : 1;
    return static_cast<size_t>(DirectRunCapacity(width, height)) * workers;
}

// Renders every strip of `frame` into its output, on the pool's workers when
// there is one (the same pixels as on one thread: strips paint disjoint bands
// and read only their own). `runs` holds DirectRunsFor the frame. False, with
// nothing written, for settings that the controls cannot make.
template <typename Channels, typename Stored>
bool RenderRgba(const DirectFrame<Stored>& frame, const RenderSettings& settings,
                DirectRun<Stored>* runs, StripPool* pool) {
    using Traits = PixelTraits<typename Channels::Pixel>;
    using Layout = RgbaLayout<Channels, Stored>;
    if (settings.strip_width < 1 || settings.edge_thickness < 0) return false;
    const size_t capacity = static_cast<size_t>(DirectRunCapacity(frame.width, frame.height));
    auto render = [&](int worker, int64_t first, int64_t end) {
        RenderDirect<Traits, Layout, HostColors>(
            frame, settings, runs + capacity * static_cast<size_t>(worker), first, end);
    };
    const A_long_long strips = DirectStripCount(frame.width, frame.height, settings);
    if (pool != nullptr) {
        pool->Run(strips, render);
    } else {
        render(0, 0, strips);
    }
    return true;
}

}  // namespace ostrel_binding
