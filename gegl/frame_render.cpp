#include "gegl/frame_render.h"

#include <cstdlib>
#include <cstring>

#include "binding_support/direct_path.h"

namespace ostrel_gegl {
namespace {

// The strips' lines through the binding's FrameIo, on the worker that renders
// them.
class Bands final : public ostrel_binding::StripBands {
  public:
    Bands(FrameIo& io, void* input, const void* output, long width, long height,
          size_t pixel_bytes, const RenderSettings& settings)
        : io_(io),
          input_(static_cast<uint8_t*>(input)),
          output_(static_cast<const uint8_t*>(output)),
          width_(width),
          height_(height),
          pixel_bytes_(pixel_bytes),
          horizontal_(settings.direction == DirectionHorizontal),
          strip_width_(settings.strip_width) {}

    void Fetch(int64_t first, int64_t end) override {
        // Each strip's middle line, neighbours in one read (Width 1: all).
        const A_long_long across = horizontal_ ? height_ : width_;
        A_long_long from = -1, to = -1;
        for (int64_t strip = first; strip < end; ++strip) {
            const A_long_long line = DirectMiddleLine(strip * strip_width_, strip_width_, across);
            if (line == to) {
                ++to;
                continue;
            }
            if (from >= 0) Lines(from, to, true);
            from = line;
            to = line + 1;
        }
        if (from >= 0) Lines(from, to, true);
    }

    void Deliver(int64_t first, int64_t end) override {
        const A_long_long across = horizontal_ ? height_ : width_;
        const A_long_long to = end * strip_width_;
        Lines(first * strip_width_, to < across ? to : across, false);
    }

  private:
    // Lines from up to `to` across the scan axis: rows, or columns.
    void Lines(A_long_long from, A_long_long to, bool read) {
        const size_t row_bytes = static_cast<size_t>(width_) * pixel_bytes_;
        const size_t offset = horizontal_ ? static_cast<size_t>(from) * row_bytes
                                          : static_cast<size_t>(from) * pixel_bytes_;
        const long x = horizontal_ ? 0 : static_cast<long>(from);
        const long y = horizontal_ ? static_cast<long>(from) : 0;
        const long w = horizontal_ ? width_ : static_cast<long>(to - from);
        const long h = horizontal_ ? static_cast<long>(to - from) : height_;
        if (read) {
            io_.Read(x, y, w, h, input_ + offset, row_bytes);
        } else {
            io_.Write(x, y, w, h, output_ + offset, row_bytes);
        }
    }

    FrameIo& io_;
    uint8_t* const input_;
    const uint8_t* const output_;
    const long width_, height_;
    const size_t pixel_bytes_;
    const bool horizontal_;
    const A_long_long strip_width_;
};

template <typename Channels>
PF_Err RenderAt(void* input, void* output, long width, long height,
                const RenderSettings& settings, const PF_InData* in_data,
                ostrel_binding::StripPool* pool, FrameIo* io) {
    using Stored = ostrel_binding::RgbaPixel<typename Channels::Value>;
    using Run = DirectRun<Stored>;
    const A_long w = static_cast<A_long>(width), h = static_cast<A_long>(height);
    const DirectFrame<Stored> frame{
        static_cast<const Stored*>(input), w, static_cast<Stored*>(output), w, w, h, in_data};
    Run* const runs =
        static_cast<Run*>(std::malloc(ostrel_binding::DirectRunsFor(w, h, pool) * sizeof(Run)));
    if (runs == nullptr) return PF_Err_OUT_OF_MEMORY;
    bool painted;
    if (io != nullptr) {
        Bands bands(*io, input, output, width, height, sizeof(Stored), settings);
        painted = ostrel_binding::RenderRgba<Channels>(frame, settings, runs, pool, &bands);
    } else {
        painted = ostrel_binding::RenderRgba<Channels>(frame, settings, runs, pool);
    }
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

int FrameRender::Render(const RenderSettings& settings, ostrel_binding::StripPool* pool,
                        FrameIo* io) {
    if (input_ == nullptr || output_ == nullptr) return PF_Err_NONE;  // an empty frame
    const ostrel_binding::DirectCallbacks callbacks;
    const PF_Err err = AtDepth(depth_, [&](auto channel) {
        return RenderAt<decltype(channel)>(input_, output_, width_, height_, settings,
                                           callbacks.in_data(), pool, io);
    });
    std::free(input_);
    input_ = nullptr;
    return err;
}

}  // namespace ostrel_gegl
