/*
 * Implements the host's rectangle fills at three pixel depths. Fill, Fill16 and FillFloat ignore
 * the effect reference and forward to FillWorld. FillWorld rejects bad arguments, clips the
 * rectangle to the world, then paints each clipped row through a ColorBlock built once per call.
 * ColorBlock holds 64 bytes of the colour and copies them into a row as whole blocks plus a tail.
 * Nothing is kept between calls.
 */
#include "host_arithmetic/fill_services.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace host_arithmetic {
namespace {

// Left, top, right, bottom whatever the interface's own rectangle layout.
PF_LRect Widen(const PF_Rect& rect) {
    return PF_LRect{rect.left, rect.top, rect.right, rect.bottom};
}

// A block of 64 bytes of one colour. The effect paints every pixel of a
// frame this way (a run's border, then its inside), so rows are painted a
// block at a time rather than a pixel at a time.
template <typename Pixel>
struct ColorBlock {
    // Pixels per block: 16, 8 or 4 for the 4-, 8- and 16-byte pixel types.
    static constexpr A_long kPixels = static_cast<A_long>(64 / sizeof(Pixel));
    explicit ColorBlock(const Pixel& color) { std::fill(std::begin(pixels), std::end(pixels), color); }
    void Paint(Pixel* first, A_long count) const {
        A_long done = 0;
        // Example with 16 pixels per block and count 37: full copies at 0 and 16 leave done at 32,
        // then a 5-pixel tail is copied. A count below one block skips the loop, and zero copies
        // nothing.
        for (; count - done >= kPixels; done += kPixels) std::memcpy(first + done, pixels, sizeof pixels);
        std::memcpy(first + done, pixels, static_cast<size_t>(count - done) * sizeof(Pixel));
    }
    Pixel pixels[kPixels];
};

}  // namespace

template <typename Pixel>
PF_Err FillWorld(const Pixel* color, const PF_Rect* rect, PF_EffectWorld* world) {
    if (color == nullptr || world == nullptr || world->width < 0 || world->height < 0) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Checked before data and rowbytes, so an empty world succeeds even with null data.
    if (world->width == 0 || world->height == 0) return PF_Err_NONE;
    // Compared in 64 bits so width times pixel size cannot overflow; a negative rowbytes also
    // fails here.
    if (world->data == nullptr ||
        static_cast<int64_t>(world->rowbytes) <
            static_cast<int64_t>(world->width) * static_cast<int64_t>(sizeof(Pixel))) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }

    PF_LRect area{0, 0, world->width, world->height};
    if (rect != nullptr) {
        const PF_LRect wanted = Widen(*rect);
        // Intersects with the world: a 100x50 world and rect {-10, 5, 30, 80} leave {0, 5, 30,
        // 50}.
        area.left = std::max(area.left, wanted.left);
        area.top = std::max(area.top, wanted.top);
        area.right = std::min(area.right, wanted.right);
        area.bottom = std::min(area.bottom, wanted.bottom);
    }
    if (area.left >= area.right || area.top >= area.bottom) return PF_Err_NONE;

    const ColorBlock<Pixel> block(*color);
    char* const data = static_cast<char*>(world->data);
    for (A_long y = area.top; y < area.bottom; ++y) {
        Pixel* const row =
            reinterpret_cast<Pixel*>(data + static_cast<ptrdiff_t>(y) * world->rowbytes);
        block.Paint(row + area.left, area.right - area.left);
    }
    return PF_Err_NONE;
}

// Explicit instantiations let other files call the header's template, for these three types only.
template PF_Err FillWorld(const PF_Pixel*, const PF_Rect*, PF_EffectWorld*);
template PF_Err FillWorld(const PF_Pixel16*, const PF_Rect*, PF_EffectWorld*);
template PF_Err FillWorld(const PF_PixelFloat*, const PF_Rect*, PF_EffectWorld*);

PF_Err Fill(PF_ProgPtr, const PF_Pixel* color, const PF_Rect* rect, PF_EffectWorld* world) {
    return FillWorld(color, rect, world);
}

PF_Err Fill16(PF_ProgPtr, const PF_Pixel16* color, const PF_Rect* rect, PF_EffectWorld* world) {
    return FillWorld(color, rect, world);
}

PF_Err FillFloat(PF_ProgPtr, const PF_PixelFloat* color, const PF_Rect* rect,
                 PF_EffectWorld* world) {
    return FillWorld(color, rect, world);
}

}  // namespace host_arithmetic
