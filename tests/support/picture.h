// Small frames drawn as text, one character per pixel, for exact checks of
// what the effect paints at each depth. Each test suite declares its own
// palette, with every colour written out at every depth as the world stores
// it: expected pixels never come from the code under test.
#pragma once

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "host_arithmetic/world.h"

namespace ostrel_test {

// One colour of a palette, at the three depths (16-bit full scale is 32768).
struct Swatch {
    char key;
    PF_Pixel pixel8;
    PF_Pixel16 pixel16;
    PF_PixelFloat pixel_float;

    template <typename Pixel>
    const Pixel& At() const;
};

template <>
inline const PF_Pixel& Swatch::At<PF_Pixel>() const {
    return pixel8;
}
template <>
inline const PF_Pixel16& Swatch::At<PF_Pixel16>() const {
    return pixel16;
}
template <>
inline const PF_PixelFloat& Swatch::At<PF_PixelFloat>() const {
    return pixel_float;
}

// A suite's palette: a view of its table of swatches.
class Palette {
  public:
    template <size_t N>
    constexpr Palette(const Swatch (&swatches)[N]) : swatches_(swatches), count_(N) {}

    // The swatch of `key`; an unknown key fails the test and gives the first.
    const Swatch& operator[](char key) const;
    // The key whose colour the pixel holds bit for bit at the format's depth,
    // or '?'.
    char KeyOf(const void* pixel, PF_PixelFormat format) const;

  private:
    const Swatch* swatches_;
    size_t count_;
};

using Picture = std::vector<std::string>;

// A world of the picture's size and the format's depth, drawn from the palette.
std::unique_ptr<host_arithmetic::World> WorldFromPicture(const Palette& palette,
                                                         const Picture& picture,
                                                         PF_PixelFormat format);

// The world as a picture; '?' for a pixel that is no colour of the palette.
Picture PictureOfWorld(const Palette& palette, const host_arithmetic::World& world);

// Empty when the world shows the picture; otherwise both pictures and the
// first differing pixel with its stored channels.
std::string ComparePictures(const Palette& palette, const Picture& expected,
                            const host_arithmetic::World& actual);

// Channel c (0 red, 1 green, 2 blue, 3 alpha) of a world's pixel, as a
// double, whatever the world's depth.
double ChannelAt(const host_arithmetic::World& world, A_long x, A_long y, int c);

}  // namespace ostrel_test
