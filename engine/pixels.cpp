/*
 * Converts 8-bit pixels to the 16-bit scale with rounding, and gives each depth's pixel size
 * through the shared depth visitor.
 */
#include "engine/pixels.h"

#include "engine/pixel_traits.h"

namespace {

A_u_short Channel8To16(A_u_char channel) {
    // Adding 128, about half of 255, makes the division round to nearest: 255 gives 32768, 1 gives
    // 129.
    return static_cast<A_u_short>((channel * kFullScale16 + 128) / 255);
}

}  // namespace

PF_Pixel16 Pixel8To16(const PF_Pixel& pixel) {
    return PF_Pixel16{Channel8To16(pixel.alpha), Channel8To16(pixel.red), Channel8To16(pixel.green),
                      Channel8To16(pixel.blue)};
}

A_long BytesPerPixel(PixelDepth depth) {
    return VisitDepth(depth, A_long{0}, [](auto traits) {
        return static_cast<A_long>(sizeof(typename decltype(traits)::Pixel));
    });
}
