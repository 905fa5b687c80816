#include "gegl/frame_render.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "binding_support/direct_path.h"

namespace ostrel_gegl {
namespace {

// One worker's band of the image: the lines its strips scan read in, the band
// painted, written out. Kept from one range of strips to the next.
template <typename Stored>
struct BandMemory {
    Stored* input = nullptr;
    Stored* output = nullptr;
    size_t pixels = 0;
    bool failed = false;
    ~BandMemory() {
        std::free(input);
        std::free(output);
    }
    bool Hold(size_t wanted) {
        if (wanted <= pixels) return true;
        std::free(input);
        std::free(output);
        input = static_cast<Stored*>(std::malloc(wanted * sizeof(Stored)));
        output = static_cast<Stored*>(std::malloc(wanted * sizeof(Stored)));
        pixels = input != nullptr && output != nullptr ? wanted : 0;
        return pixels != 0;
    }
};

// Through `io`, band by band: each range of strips is a frame of its own
// (its first strip at 0, its lines those of the image from the range's
// first), which paints the same pixels as the whole frame does there, since
// a strip reads and paints only its own band. The image is never held whole:
// the workers read and write their own bands, and lines no strip reads are
// never copied.
template <typename Channels>
PF_Err RenderBandsAt(long width, long height, const RenderSettings& settings,
                     const PF_InData* in_data, ostrel_binding::StripPool* pool, FrameIo& io) {
    using Stored = ostrel_binding::RgbaPixel<typename Channels::Value>;
    using Layout = ostrel_binding::RgbaLayout<Channels, Stored>;
    using Run = DirectRun<Stored>;
    if (settings.strip_width < 1 || settings.edge_thickness < 0) return PF_Err_BAD_CALLBACK_PARAM;
    const A_long w = static_cast<A_long>(width), h = static_cast<A_long>(height);
    const bool horizontal = settings.direction == DirectionHorizontal;
    const A_long_long across = horizontal ? h : w;
    const A_long_long length = horizontal ? w : h;
    const A_long_long strip_width = settings.strip_width;
    const size_t capacity = static_cast<size_t>(DirectRunCapacity(w, h));
    const size_t workers = pool != nullptr ? static_cast<size_t>(pool->workers()) : 1;
    Run* const runs = static_cast<Run*>(std::malloc(capacity * workers * sizeof(Run)));
    if (runs == nullptr) return PF_Err_OUT_OF_MEMORY;
    // Apart by more than a cache line: the workers' own.
    struct alignas(64) Memory : BandMemory<Stored> {};
    Memory* const memory = new (std::nothrow) Memory[workers];
    if (memory == nullptr) {
        std::free(runs);
        return PF_Err_OUT_OF_MEMORY;
    }
    constexpr size_t kPixelBytes = sizeof(Stored);
    auto render = [&](int worker, int64_t first, int64_t end) {
        BandMemory<Stored>& band = memory[worker];
        const A_long_long from = first * strip_width;
        const A_long_long to = end * strip_width < across ? end * strip_width : across;
        const A_long lines = static_cast<A_long>(to - from);
        if (band.failed || !band.Hold(static_cast<size_t>(lines) * static_cast<size_t>(length))) {
            band.failed = true;
            return;
        }
        // The band as a frame: rows of the image, or columns.
        const A_long band_w = horizontal ? w : lines, band_h = horizontal ? lines : h;
        const size_t row_bytes = static_cast<size_t>(band_w) * kPixelBytes;
        // Lines from a up to b of the band, in the band's memory and the image.
        auto lines_at = [&](A_long_long a, A_long_long b, auto&& copy) {
            const A_long_long at = a - from;
            const size_t offset = horizontal ? static_cast<size_t>(at) * static_cast<size_t>(band_w)
                                             : static_cast<size_t>(at);
            if (horizontal) {
                copy(offset, 0L, static_cast<long>(a), static_cast<long>(w),
                     static_cast<long>(b - a));
            } else {
                copy(offset, static_cast<long>(a), 0L, static_cast<long>(b - a),
                     static_cast<long>(h));
            }
        };
        auto read = [&](size_t offset, long x, long y, long rw, long rh) {
            io.Read(x, y, rw, rh, band.input + offset, row_bytes);
        };
        // Each strip's middle line, neighbours in one read (Width 1: all).
        A_long_long run_from = -1, run_to = -1;
        for (int64_t strip = first; strip < end; ++strip) {
            const A_long_long line = DirectMiddleLine(strip * strip_width, strip_width, across);
            if (line == run_to) {
                ++run_to;
                continue;
            }
            if (run_from >= 0) lines_at(run_from, run_to, read);
            run_from = line;
            run_to = line + 1;
        }
        if (run_from >= 0) lines_at(run_from, run_to, read);
        const DirectFrame<Stored> frame{band.input, band_w, band.output, band_w,
                                        band_w,     band_h, in_data};
        RenderDirect<PixelTraits<typename Channels::Pixel>, Layout, ostrel_binding::HostColors>(
            frame, settings, runs + capacity * static_cast<size_t>(worker), 0, end - first);
        lines_at(from, to, [&](size_t offset, long x, long y, long rw, long rh) {
            io.Write(x, y, rw, rh, band.output + offset, row_bytes);
        });
    };
    const A_long_long strips = DirectStripCount(w, h, settings);
    if (pool != nullptr) {
        pool->Run(strips, render);
    } else {
        render(0, 0, strips);
    }
    bool failed = false;
    for (size_t k = 0; k < workers; ++k) failed = failed || memory[k].failed;
    delete[] memory;
    std::free(runs);
    return failed ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE;
}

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

int FrameRender::Render(const RenderSettings& settings, ostrel_binding::StripPool* pool,
                        FrameIo* io) {
    if (input_ == nullptr || output_ == nullptr) return PF_Err_NONE;  // an empty frame
    const ostrel_binding::DirectCallbacks callbacks;
    const PF_Err err = AtDepth(depth_, [&](auto channel) {
        using Channels = decltype(channel);
        if (io != nullptr) {
            return RenderBandsAt<Channels>(width_, height_, settings, callbacks.in_data(), pool,
                                           *io);
        }
        return RenderAt<Channels>(input_, output_, width_, height_, settings, callbacks.in_data(),
                                  pool);
    });
    std::free(input_);
    input_ = nullptr;
    return err;
}

}  // namespace ostrel_gegl
