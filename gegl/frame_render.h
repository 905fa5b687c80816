// One whole frame through the engine's direct path at the depth of the
// image's own channels: GEGL hands the operation red, green, blue and alpha,
// not premultiplied, as binding_support/rgba_pixels.h reads them. The engine
// reads the pixels it needs and writes the output in GEGL's layout, so a
// render holds the input and output frames and nothing more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pixels.h"
#include "engine/render_settings.h"

namespace ostrel_binding {
class StripPool;
}

namespace ostrel_gegl {

// Bytes of one RGBA pixel at `depth`, the same in GEGL's layout and the host's.
size_t BytesPerPixelAt(PixelDepth depth);

// What a render asks of memory, checked before anything is allocated.
enum class FrameSize { kFits, kTooLarge };

// The two frames of a width x height render at `depth`: kTooLarge when the
// host's 32-bit row bytes cannot describe it, when its bytes overflow, or
// when the two frames together exceed `memory_bytes` (0: no limit).
FrameSize CheckFrameSize(long width, long height, PixelDepth depth, uint64_t memory_bytes);

// Where an image's pixels come from and its result goes to, in GEGL's layout:
// rectangles of the image (x, y from its top left) from or to rows of
// `row_bytes`. Called from every worker at once, for disjoint rectangles.
class FrameIo {
  public:
    virtual void Read(long x, long y, long width, long height, void* pixels,
                      size_t row_bytes) = 0;
    virtual void Write(long x, long y, long width, long height, const void* pixels,
                       size_t row_bytes) = 0;

  protected:
    ~FrameIo() = default;
};

// The input and output frames of one render. Not copyable.
class FrameRender {
  public:
    FrameRender() = default;
    ~FrameRender();
    FrameRender(const FrameRender&) = delete;
    FrameRender& operator=(const FrameRender&) = delete;

    // Allocates both frames, after CheckFrameSize; false when the memory
    // cannot be had.
    bool Allocate(long width, long height, PixelDepth depth);

    // Where GEGL writes the input, in its own layout, rows of RowBytes().
    void* input() { return input_; }
    // Where the result lies in GEGL's layout after Render.
    const void* output() const { return output_; }
    size_t RowBytes() const;

    // Paints the output with the engine and the host arithmetic, as the
    // host paints a frame of the depth, on the pool's workers when there is
    // one (the same pixels). With `io`, the image is read and written
    // through it band by band, each worker its own, in memory of the
    // worker's: the copies are shared out too, the lines no strip reads are
    // never copied, and input() and output() are left untouched. Without,
    // input() holds the whole image and the result is left in output(). The
    // input's memory is given back as soon as the scan is done with it.
    // Returns the engine's error, 0 for none.
    int Render(const RenderSettings& settings, ostrel_binding::StripPool* pool = nullptr,
               FrameIo* io = nullptr);

  private:
    long width_ = 0;
    long height_ = 0;
    PixelDepth depth_ = PixelDepth8;
    void* input_ = nullptr;
    void* output_ = nullptr;
};

}  // namespace ostrel_gegl
