#include "gegl/frame_render.h"

#include <cstdlib>
#include <cstring>

#include "binding_support/direct_path.h"

namespace ostrel_gegl {
namespace {

template <typename Channels>
PF_Err RenderAt(const void* input, void* output, long width, long height,
                const RenderSettings& settings, const PF_InData* in_data,
                ostrel_binding::StripPool* pool) {
    using Stored = ostrel_binding::RgbaPixel<typename Channels::Value>;
    using Run = DirectRun<Stored>;
    const A_long w = static_cast<A_long>(width), h = static_cast<A_long>(height);
    const DirectFrame<Stored> frame{
        static_cast<const Stored*>(input), w, static_cast<Stored*>(output), w, w, h, in_data};
    Run* const runs =
        static_cast<Run*>(std::malloc(ostrel_binding::DirectRunsFor(w, h, pool) * sizeof(Run)));
    if (runs == nullptr) return PF_Err_OUT_OF_MEMORY;
    const bool painted = ostrel_binding::RenderRgba<Channels>(frame, settings, runs, pool);
    std::free(runs);
    // The controls cannot make the settings that are not painted.
    return painted ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

template <typename Function>
PF_Err AtDepth(PixelDepth depth, Function&& function) {
    switch (depth) {
        case PixelDepth8:
            return function(ostrel_binding::Channels8{});
        case PixelDepth16:
            return function(ostrel_binding::Channels16{});
        case PixelDepthFloat:
            return function(ostrel_binding::ChannelsFloat{});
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
    const ostrel_binding::DirectCallbacks callbacks;
    const PF_Err err = AtDepth(depth_, [&](auto channel) {
        return RenderAt<decltype(channel)>(input_, output_, width_, height_, settings,
                                           callbacks.in_data(), pool);
    });
    std::free(input_);
    input_ = nullptr;
    return err;
}

}  // namespace ostrel_gegl
