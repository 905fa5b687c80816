// The host's format dispatch and its widening of 8-bit colours.
#include "host_arithmetic/pixel_format.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Rows pair each format with its bytes per pixel and the depth its pixel type reports: 4, 8 and 16
// bytes for depths 8, 16 and 32.
TEST(PixelFormat, VisitsThePixelTypeOfEachFormat) {
    const struct {
        PF_PixelFormat format;
        A_long bytes_per_pixel;
        A_short bitdepth;
    } cases[] = {{PF_PixelFormat_ARGB32, 4, 8},
                 {PF_PixelFormat_ARGB64, 8, 16},
                 {PF_PixelFormat_ARGB128, 16, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitdepth);
        // A -1 fallback matches no row, so a wrong dispatch shows; the lambda also checks that the
        // pixel type maps back to the format that chose it.
        const A_short bitdepth =
            host_arithmetic::VisitPixelFormat(c.format, A_short{-1}, [&](auto type) {
                using Pixel = typename decltype(type)::Pixel;
                EXPECT_EQ(host_arithmetic::kPixelFormatOf<Pixel>, c.format);
                return host_arithmetic::kBitDepthOf<Pixel>;
            });
        EXPECT_EQ(bitdepth, c.bitdepth);
        EXPECT_EQ(host_arithmetic::BytesPerPixel(c.format), c.bytes_per_pixel);
    }
}

TEST(PixelFormat, AnUnknownFormatGivesTheCallersValue) {
    bool visited = false;
    // An unknown format returns the caller's -7 without ever calling the visitor.
    const int answer = host_arithmetic::VisitPixelFormat(PF_PixelFormat_INVALID, -7, [&](auto) {
        visited = true;
        return 0;
    });
    EXPECT_EQ(answer, -7);
    EXPECT_FALSE(visited);
    // A code the dispatch has no case for has a size of 0.
    EXPECT_EQ(host_arithmetic::BytesPerPixel(OSTREL_FOURCC('a', 'r', '6', '4')), 0);
}

// Expected values are in × 32768 / 255 rounded, with halves going up: 1 gives 128.5 and so 129,
// and 127 gives 16319.5 and so 16320.
TEST(Widen8To16, MapsBytesOntoFullScale32768RoundedToNearest) {
    const struct {
        A_u_char in;
        A_u_short out;
    } cases[] = {{0, 0},       {1, 129},     {2, 257},    {127, 16320},
                 {128, 16448}, {254, 32640}, {255, 32768}};
    for (const auto& c : cases) EXPECT_EQ(host_arithmetic::Widen8To16(c.in), c.out) << int{c.in};
}

TEST(WidenPixel8, KeepsTheChannelOrderAtEveryDepth) {
    const PF_Pixel color{255, 1, 128, 0};
    const PF_Pixel same = host_arithmetic::WidenPixel8<PF_Pixel>(color);
    EXPECT_EQ((std::array<int, 4>{same.alpha, same.red, same.green, same.blue}),
              (std::array<int, 4>{255, 1, 128, 0}));
    const PF_Pixel16 deep = host_arithmetic::WidenPixel8<PF_Pixel16>(color);
    EXPECT_EQ((std::array<int, 4>{deep.alpha, deep.red, deep.green, deep.blue}),
              (std::array<int, 4>{32768, 129, 16448, 0}));
    // Float channels are the byte over 255, so 255 becomes 1.0 and 128 becomes 128/255.
    const PF_PixelFloat wide = host_arithmetic::WidenPixel8<PF_PixelFloat>(color);
    EXPECT_EQ((std::array<float, 4>{wide.alpha, wide.red, wide.green, wide.blue}),
              (std::array<float, 4>{1.0f, 1 / 255.0f, 128 / 255.0f, 0.0f}));
}

}  // namespace
