/*
 * Turns text pictures into worlds and back, through a palette whose swatches hold each colour at
 * every depth. WorldFromPicture copies each key's stored pixel bytes into a newly allocated world.
 * PictureOfWorld reads each pixel's bytes and asks the palette for the key that matches exactly,
 * or '?'. ComparePictures builds on PictureOfWorld, and on a mismatch prints both pictures side by
 * side with the stored channels of the first differing pixel. Each dispatch on depth goes through
 * VisitPixelFormat with a typed-pixel lambda.
 */
#include "tests/support/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "host_arithmetic/pixel_format.h"

namespace ostrel_test {
namespace {

// Gives the swatch's pixel at the format's depth as raw bytes. A null result, the value passed to
// the visitor before the lambda, fails the test, and callers then skip their copy or compare.
const void* StoredAt(const Swatch& swatch, PF_PixelFormat format) {
    const void* stored = host_arithmetic::VisitPixelFormat(
        format, static_cast<const void*>(nullptr), [&](auto type) -> const void* {
            using Pixel = typename decltype(type)::Pixel;
            return &swatch.At<Pixel>();
        });
    if (!stored) ADD_FAILURE() << "no pixels of format " << format;
    return stored;
}

// Byte address of pixel (x, y) is the row's start plus x pixels of the format's size, so with
// 8-byte pixels x 3 lies 24 bytes in. The ptrdiff_t cast does the product at pointer width.
const char* PixelAt(const host_arithmetic::World& world, A_long x, A_long y) {
    return world.Row<char>(y) +
           static_cast<ptrdiff_t>(x) * host_arithmetic::BytesPerPixel(world.pixel_format());
}

std::string Channels(const host_arithmetic::World& world, A_long x, A_long y) {
    std::ostringstream text;
    // Nine significant digits, so float channels that differ only in their last bits print
    // differently.
    text.precision(9);
    // Unary + prints 8-bit channels as numbers, not characters.
    host_arithmetic::VisitPixelFormat(world.pixel_format(), 0, [&](auto type) {
        using Pixel = typename decltype(type)::Pixel;
        const Pixel& p = world.At<Pixel>(x, y);
        text << +p.alpha << ' ' << +p.red << ' ' << +p.green << ' ' << +p.blue;
        return 0;
    });
    return text.str();
}

}  // namespace

// Reads the pixel through its typed struct at the world's depth and picks a channel by index. Any
// c other than 0, 1 or 2 gives alpha, so both 3 and 7 return alpha.
double ChannelAt(const host_arithmetic::World& world, A_long x, A_long y, int c) {
    return host_arithmetic::VisitPixelFormat(world.pixel_format(), 0.0, [&](auto type) -> double {
        using Pixel = typename decltype(type)::Pixel;
        const Pixel& p = world.At<Pixel>(x, y);
        return c == 0 ? p.red : c == 1 ? p.green : c == 2 ? p.blue : p.alpha;
    });
}

// Linear search, so with duplicate keys the first swatch wins. An unknown key records a failure
// but still returns swatches_[0], so drawing can go on.
const Swatch& Palette::operator[](char key) const {
    for (size_t i = 0; i < count_; ++i) {
        if (swatches_[i].key == key) return swatches_[i];
    }
    ADD_FAILURE() << "no palette colour '" << key << "'";
    return swatches_[0];
}

// Compares bytes, not values, against each swatch at the format's depth, so a float channel off by
// one bit gives '?'. When two swatches hold identical bytes, the earlier key is returned.
char Palette::KeyOf(const void* pixel, PF_PixelFormat format) const {
    const A_long size = host_arithmetic::BytesPerPixel(format);
    for (size_t i = 0; i < count_; ++i) {
        const void* stored = StoredAt(swatches_[i], format);
        if (stored && std::memcmp(pixel, stored, size) == 0) return swatches_[i].key;
    }
    return '?';
}

std::unique_ptr<host_arithmetic::World> WorldFromPicture(const Palette& palette,
                                                         const Picture& picture,
                                                         PF_PixelFormat format) {
    // Height is the row count and width is the length of row 0, so an empty picture asks for a 0 x
    // 0 world.
    const A_long height = static_cast<A_long>(picture.size());
    const A_long width = height ? static_cast<A_long>(picture[0].size()) : 0;
    std::unique_ptr<host_arithmetic::World> world =
        host_arithmetic::World::Allocate(width, height, format);
    // A null world fails the test and is still returned, so callers must check it before use.
    if (!world) {
        ADD_FAILURE() << "no world of " << width << " x " << height;
        return world;
    }
    const A_long size = host_arithmetic::BytesPerPixel(format);
    for (A_long y = 0; y < height; ++y) {
        // A row of another length is reported. The inner bound then copies only up to the shorter
        // of that row and the width, and leaves the rest as allocated.
        EXPECT_EQ(picture[y].size(), static_cast<size_t>(width)) << "row " << y;
        for (A_long x = 0; x < width && x < static_cast<A_long>(picture[y].size()); ++x) {
            // An unknown character draws the first swatch, after operator[] has recorded a
            // failure.
            const void* stored = StoredAt(palette[picture[y][x]], format);
            if (stored)
                std::memcpy(world->Row<char>(y) + static_cast<ptrdiff_t>(x) * size, stored, size);
        }
    }
    return world;
}

Picture PictureOfWorld(const Palette& palette, const host_arithmetic::World& world) {
    Picture picture;
    for (A_long y = 0; y < world.height(); ++y) {
        std::string row;
        for (A_long x = 0; x < world.width(); ++x) {
            row += palette.KeyOf(PixelAt(world, x, y), world.pixel_format());
        }
        picture.push_back(row);
    }
    return picture;
}

std::string ComparePictures(const Palette& palette, const Picture& expected,
                            const host_arithmetic::World& actual) {
    // Equality is on keys, so the world matches only when every pixel equals its palette colour
    // bit for bit.
    const Picture got = PictureOfWorld(palette, actual);
    if (got == expected) return "";
    std::ostringstream text;
    text << "expected      actual\n";
    // Expected rows go on the left and actual rows on the right, four spaces apart. A row missing
    // on either side prints empty.
    for (size_t y = 0; y < std::max(expected.size(), got.size()); ++y) {
        text << (y < expected.size() ? expected[y] : std::string()) << "    "
             << (y < got.size() ? got[y] : std::string()) << '\n';
    }
    // Only rows that both pictures have are scanned, each to the actual row's length. An actual
    // row longer than the expected one differs at the first extra x.
    for (A_long y = 0; y < static_cast<A_long>(std::min(expected.size(), got.size())); ++y) {
        for (A_long x = 0; x < static_cast<A_long>(got[y].size()); ++x) {
            if (x >= static_cast<A_long>(expected[y].size()) || expected[y][x] != got[y][x]) {
                text << "first difference at x " << x << ", y " << y << ": stored "
                     << Channels(actual, x, y) << " (alpha, red, green, blue)";
                return text.str();
            }
        }
    }
    // Reached when every shared pixel matches: the row counts differ, or an expected row is longer
    // than the actual one. For example, expected "ab","cd" against actual "ab" ends here.
    text << "the sizes differ";
    return text.str();
}

}  // namespace ostrel_test
