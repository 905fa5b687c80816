#include "gegl/frame_render.h"

#include <cstdlib>
#include <cstring>

#include "engine/render_context.h"
#include "engine/strip_scan.h"
#include "host_arithmetic/ansi_services.h"
#include "host_arithmetic/color_services.h"
#include "host_arithmetic/fill_services.h"

namespace ostrel_gegl {
namespace {

// The suites the engine calls, as the stand-in host offers them to the
// plug-in: the same functions, so the same pixels. Read-only tables.
const PF_ColorCallbacksFloatSuite1 kColorSuite = {
    host_arithmetic::RGBtoHLS, host_arithmetic::HLStoRGB, host_arithmetic::Luminance};
const PF_FillMatteSuite2 kFillSuite = {host_arithmetic::Fill, host_arithmetic::Fill16,
                                       host_arithmetic::FillFloat};

// GEGL runs the operation to the end: there is no progress to report, and a
// render is never cancelled from inside.
PF_Err NoProgress(PF_ProgPtr, A_long, A_long) { return PF_Err_NONE; }

PF_EffectWorld WorldOf(void* pixels, long width, long height, size_t row_bytes) {
    PF_EffectWorld world{};
    world.data = pixels;
    world.rowbytes = static_cast<A_long>(row_bytes);
    world.width = static_cast<A_long>(width);
    world.height = static_cast<A_long>(height);
    return world;
}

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

// Red, green, blue, alpha to the host's alpha, red, green, blue, in place.
template <typename Channel>
void ToHostLayout(void* pixels, size_t count) {
    using Value = typename Channel::Value;
    using Pixel = typename Channel::Pixel;
    static_assert(sizeof(Pixel) == 4 * sizeof(Value), "four channels a pixel");
    Value* v = static_cast<Value*>(pixels);
    for (size_t i = 0; i < count; ++i, v += 4) {
        const Pixel pixel{Channel::In(v[3]), Channel::In(v[0]), Channel::In(v[1]),
                          Channel::In(v[2])};
        std::memcpy(v, &pixel, sizeof pixel);
    }
}

template <typename Channel>
void ToGeglLayout(void* pixels, size_t count) {
    using Value = typename Channel::Value;
    using Pixel = typename Channel::Pixel;
    Value* v = static_cast<Value*>(pixels);
    for (size_t i = 0; i < count; ++i, v += 4) {
        Pixel pixel;
        std::memcpy(&pixel, v, sizeof pixel);
        v[0] = Channel::Out(pixel.red);
        v[1] = Channel::Out(pixel.green);
        v[2] = Channel::Out(pixel.blue);
        v[3] = Channel::Out(pixel.alpha);
    }
}

template <typename Function>
void AtDepth(PixelDepth depth, Function&& function) {
    switch (depth) {
        case PixelDepth8:
            function(Channel8{});
            return;
        case PixelDepth16:
            function(Channel16{});
            return;
        case PixelDepthFloat:
            function(ChannelFloat{});
            return;
    }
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

int FrameRender::Render(const RenderSettings& settings) {
    if (input_ == nullptr || output_ == nullptr) return PF_Err_NONE;  // an empty frame
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    AtDepth(depth_, [&](auto channel) { ToHostLayout<decltype(channel)>(input_, count); });

    PF_UtilCallbacks utils{};
    utils.ansi = host_arithmetic::AnsiCallbacks();
    PF_InData in_data{};
    in_data.utils = &utils;
    in_data.inter.progress = NoProgress;
    PF_EffectWorld input_world = WorldOf(input_, width_, height_, RowBytes());
    PF_EffectWorld output_world = WorldOf(output_, width_, height_, RowBytes());

    // Strips whose middle line is transparent are left as cleared: transparent
    // black is all zero bits at every depth.
    std::memset(output_, 0, RowBytes() * static_cast<size_t>(height_));
    PF_Err err = PF_Err_NONE;
    RenderContext context;
    if (MakeRenderContext(&in_data, &input_world, &output_world, depth_, &kColorSuite, &kFillSuite,
                          &context)) {
        PaintStrips(context, settings, &err);
    } else {
        err = PF_Err_BAD_CALLBACK_PARAM;  // CheckFrameSize keeps this from happening
    }
    std::free(input_);
    input_ = nullptr;

    AtDepth(depth_, [&](auto channel) { ToGeglLayout<decltype(channel)>(output_, count); });
    return err;
}

}  // namespace ostrel_gegl
