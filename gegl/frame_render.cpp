#include "gegl/frame_render.h"

#include <cstdlib>
#include <cstring>

#include "binding_support/host_colors.h"
#include "binding_support/strip_pool.h"
#include "engine/direct_render.h"
#include "host_arithmetic/ansi_services.h"

namespace ostrel_gegl {
namespace {

// Channels between GEGL's values and the host's, one per depth.
struct Channel8 {
    using Pixel = PF_Pixel;
    using Value = A_u_char;
    static Value In(Value v) { return v; }
    static Value Out(Value v) { return v; }
};
struct Channel16 {
    using Pixel = PF_Pixel16;
    using Value = A_u_short;
    static Value In(Value v) { return HostFrom16Bit(v); }
    static Value Out(Value v) { return HostTo16Bit(v); }
};
struct ChannelFloat {
    using Pixel = PF_PixelFloat;
    using Value = PF_FpShort;
    static Value In(Value v) { return v; }
    static Value Out(Value v) { return v; }
};

// GEGL's red, green, blue, alpha read as the host's alpha, red, green, blue
// and written back: the engine reads only the middle lines, and writes
// every pixel of the output once.
template <typename Channel>
struct GeglLayout {
    using Pixel = typename Channel::Pixel;
    struct Stored {
        typename Channel::Value rgba[4];
    };
    static_assert(sizeof(Stored) == sizeof(Pixel), "four channels a pixel");
    static Pixel Load(const Stored& v) {
        return Pixel{Channel::In(v.rgba[3]), Channel::In(v.rgba[0]), Channel::In(v.rgba[1]),
                     Channel::In(v.rgba[2])};
    }
    static Stored Store(const Pixel& pixel) {
        return Stored{{Channel::Out(pixel.red), Channel::Out(pixel.green), Channel::Out(pixel.blue),
                       Channel::Out(pixel.alpha)}};
    }
};

template <typename Channel>
PF_Err RenderAt(const void* input, void* output, long width, long height,
                const RenderSettings& settings, const PF_InData* in_data,
                ostrel_binding::StripPool* pool) {
    using Layout = GeglLayout<Channel>;
    using Stored = typename Layout::Stored;
    using Run = DirectRun<Stored>;
    // The controls cannot make these settings.
    if (settings.strip_width < 1 || settings.edge_thickness < 0) return PF_Err_BAD_CALLBACK_PARAM;
    const A_long w = static_cast<A_long>(width), h = static_cast<A_long>(height);
    const DirectFrame<Stored> frame{static_cast<const Stored*>(input), w, static_cast<Stored*>(output),
                                    w, w, h, in_data};
    // One strip's runs a worker.
    const size_t capacity = static_cast<size_t>(DirectRunCapacity(w, h));
    const size_t workers = pool != nullptr ? static_cast<size_t>(pool->workers()) : 1;
    Run* const runs = static_cast<Run*>(std::malloc(capacity * workers * sizeof(Run)));
    if (runs == nullptr) return PF_Err_OUT_OF_MEMORY;
    auto render = [&](int worker, int64_t first, int64_t end) {
        RenderDirect<PixelTraits<typename Channel::Pixel>, Layout, ostrel_binding::HostColors>(
            frame, settings, runs + capacity * static_cast<size_t>(worker), first, end);
    };
    const A_long_long strips = DirectStripCount(w, h, settings);
    if (pool != nullptr) {
        // Strips paint disjoint bands and read only their own.
        pool->Run(strips, render);
    } else {
        render(0, 0, strips);
    }
    std::free(runs);
    return PF_Err_NONE;
}

template <typename Function>
PF_Err AtDepth(PixelDepth depth, Function&& function) {
    switch (depth) {
        case PixelDepth8:
            return function(Channel8{});
        case PixelDepth16:
            return function(Channel16{});
        case PixelDepthFloat:
            return function(ChannelFloat{});
    }
    return PF_Err_BAD_CALLBACK_PARAM;
}

}  // namespace

size_t BytesPerPixelAt(PixelDepth depth) { return static_cast<size_t>(BytesPerPixel(depth)); }

FrameSize CheckFrameSize(long width, long height, PixelDepth depth, uint64_t memory_bytes) {
    const uint64_t pixel_bytes = BytesPerPixelAt(depth);
    if (width < 0 || height < 0 || pixel_bytes == 0) return FrameSize::kTooLarge;
    // Row bytes are a 32-bit count in the host's worlds, and so is the height.
    if (static_cast<uint64_t>(width) * pixel_bytes > INT32_MAX) return FrameSize::kTooLarge;
    if (static_cast<uint64_t>(height) > INT32_MAX) return FrameSize::kTooLarge;
    const uint64_t frame = static_cast<uint64_t>(width) * pixel_bytes * uint64_t(height);
    if (frame > PTRDIFF_MAX / 2) return FrameSize::kTooLarge;
    if (memory_bytes != 0 && 2 * frame > memory_bytes) return FrameSize::kTooLarge;
    return FrameSize::kFits;
}

FrameRender::~FrameRender() {
    std::free(input_);
    std::free(output_);
}

size_t FrameRender::RowBytes() const {
    return static_cast<size_t>(width_) * BytesPerPixelAt(depth_);
}

bool FrameRender::Allocate(long width, long height, PixelDepth depth) {
    std::free(input_);
    std::free(output_);
    input_ = output_ = nullptr;
    width_ = width;
    height_ = height;
    depth_ = depth;
    const size_t bytes = RowBytes() * static_cast<size_t>(height);
    if (bytes == 0) return true;
    input_ = std::malloc(bytes);
    output_ = std::malloc(bytes);
    return input_ != nullptr && output_ != nullptr;
}

int FrameRender::Render(const RenderSettings& settings, ostrel_binding::StripPool* pool) {
    if (input_ == nullptr || output_ == nullptr) return PF_Err_NONE;  // an empty frame
    PF_UtilCallbacks utils{};
    utils.ansi = host_arithmetic::AnsiCallbacks();
    PF_InData in_data{};
    in_data.utils = &utils;
    const PF_Err err = AtDepth(depth_, [&](auto channel) {
        return RenderAt<decltype(channel)>(input_, output_, width_, height_, settings, &in_data,
                                           pool);
    });
    std::free(input_);
    input_ = nullptr;
    return err;
}

}  // namespace ostrel_gegl
