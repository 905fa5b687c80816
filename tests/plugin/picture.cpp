/*
 * Converts between text pictures and host worlds so render tests can check pixels by eye. Store
 * writes a palette colour at the world's depth, widening 8-bit channels to 16-bit or float;
 * Matches reuses that same conversion on a 1 x 1 probe world and compares bytes, so a pixel
 * matches only when it is bit for bit what the picture would have stored. PictureOfWorld maps each
 * pixel to the first matching palette key, and ComparePictures turns a mismatch into a
 * side-by-side listing plus the raw channels of the first differing pixel.
 */
#include "tests/plugin/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace ostrel_test {
namespace {

struct PaletteEntry {
    char key;
    PF_Pixel color;  // alpha, red, green, blue
};

// PictureOfWorld tries entries in this order, so if two entries stored the same bytes at some
// depth the earlier key would be reported.
const PaletteEntry kPalette[] = {
    {'.', {0, 0, 0, 0}},          // transparent black: the cleared output
    {'R', {255, 255, 0, 0}},      // red
    {'r', {255, 250, 0, 0}},      // a red within 2% of R
    {'D', {255, 128, 0, 0}},      // dark red: R's hue, half its lightness
    {'G', {255, 0, 255, 0}},      // green
    {'B', {255, 0, 0, 255}},      // blue
    {'W', {255, 255, 255, 255}},  // white
    {'K', {255, 0, 0, 0}},        // opaque black
    {'g', {255, 76, 76, 76}},     // grey of about R's luminance
    {'M', {255, 255, 0, 255}},    // magenta, the edge colour of the scenes
};

// Scales 0..255 onto 0..32768 with rounding: 255 gives (8355840 + 128) / 255 = 32768, and 128
// gives 4194432 / 255 = 16448.
A_u_short To16(A_u_char c) { return static_cast<A_u_short>((c * 32768 + 128) / 255); }
// Plain division, so 0 maps to 0.0 and 255 to exactly 1.0.
float ToFloat(A_u_char c) { return static_cast<float>(c) / 255.0f; }

// Writes `color` at the world's depth into `pixel`.
void Store(const PF_Pixel& color, standin::World* world, A_long x, A_long y) {
    // Any format other than the two integer ones is written as float pixels.
    switch (world->pixel_format()) {
        case PF_PixelFormat_ARGB32:
            world->At<PF_Pixel>(x, y) = color;
            break;
        case PF_PixelFormat_ARGB64:
            world->At<PF_Pixel16>(x, y) = {To16(color.alpha), To16(color.red), To16(color.green),
                                           To16(color.blue)};
            break;
        default:
            world->At<PF_PixelFloat>(x, y) = {ToFloat(color.alpha), ToFloat(color.red),
                                              ToFloat(color.green), ToFloat(color.blue)};
            break;
    }
}

bool Matches(const standin::World& world, A_long x, A_long y, const PF_Pixel& color) {
    // A probe of the same format holds exactly the bytes Store would write there, so one byte
    // comparison serves every depth.
    std::unique_ptr<standin::World> probe = standin::World::Allocate(1, 1, world.pixel_format());
    Store(color, probe.get(), 0, 0);
    const A_long size = standin::BytesPerPixel(world.pixel_format());
    // Only this pixel's bytes are compared: size bytes starting at offset x * size in row y.
    return std::memcmp(&world.Row<char>(y)[x * size], probe->Row<char>(0), size) == 0;
}

std::string Channels(const standin::World& world, A_long x, A_long y) {
    std::ostringstream text;
    switch (world.pixel_format()) {
        case PF_PixelFormat_ARGB32: {
            const PF_Pixel& p = world.At<PF_Pixel>(x, y);
            // Unary plus promotes the 8-bit channels to int so they print as numbers, not
            // characters.
            text << +p.alpha << ' ' << +p.red << ' ' << +p.green << ' ' << +p.blue;
            break;
        }
        case PF_PixelFormat_ARGB64: {
            const PF_Pixel16& p = world.At<PF_Pixel16>(x, y);
            text << p.alpha << ' ' << p.red << ' ' << p.green << ' ' << p.blue;
            break;
        }
        default: {
            const PF_PixelFloat& p = world.At<PF_PixelFloat>(x, y);
            text << p.alpha << ' ' << p.red << ' ' << p.green << ' ' << p.blue;
            break;
        }
    }
    return text.str();
}

}  // namespace

PF_Pixel PaletteColor(char key) {
    for (const PaletteEntry& entry : kPalette) {
        if (entry.key == key) return entry.color;
    }
    // A non-fatal failure, so the test goes on; the unknown key is then treated as transparent
    // black.
    ADD_FAILURE() << "no palette colour '" << key << "'";
    return {0, 0, 0, 0};
}

std::unique_ptr<standin::World> WorldFromPicture(const Picture& picture, PF_PixelFormat format) {
    const A_long height = static_cast<A_long>(picture.size());
    // Width comes from the first row, so an empty picture gives a 0 x 0 world, and each row must
    // be at least as long as the first.
    const A_long width = height ? static_cast<A_long>(picture[0].size()) : 0;
    std::unique_ptr<standin::World> world = standin::World::Allocate(width, height, format);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            Store(PaletteColor(picture[y][x]), world.get(), x, y);
        }
    }
    return world;
}

Picture PictureOfWorld(const standin::World& world) {
    Picture picture;
    for (A_long y = 0; y < world.height(); ++y) {
        std::string row;
        for (A_long x = 0; x < world.width(); ++x) {
            // '?' stays when no palette entry matches at this depth.
            char key = '?';
            for (const PaletteEntry& entry : kPalette) {
                if (Matches(world, x, y, entry.color)) {
                    key = entry.key;
                    break;
                }
            }
            row += key;
        }
        picture.push_back(row);
    }
    return picture;
}

std::string ComparePictures(const Picture& expected, const standin::World& actual) {
    const Picture got = PictureOfWorld(actual);
    // Equal pictures give the empty string callers compare against.
    if (got == expected) return "";
    std::ostringstream text;
    text << "expected      actual\n";
    // Rows are printed side by side; a picture with fewer rows prints empty text in its column.
    for (size_t y = 0; y < std::max(expected.size(), got.size()); ++y) {
        text << (y < expected.size() ? expected[y] : std::string()) << "    "
             << (y < got.size() ? got[y] : std::string()) << '\n';
    }
    // Only rows present in both are scanned; a row of got longer than its expected row reports its
    // first extra pixel, while a shorter one falls through to the size message.
    for (A_long y = 0; y < static_cast<A_long>(std::min(expected.size(), got.size())); ++y) {
        for (A_long x = 0; x < static_cast<A_long>(got[y].size()); ++x) {
            if (x >= static_cast<A_long>(expected[y].size()) || expected[y][x] != got[y][x]) {
                text << "first difference at x " << x << ", y " << y << ": stored "
                     << Channels(actual, x, y) << " (alpha, red, green, blue)";
                return text.str();
            }
        }
    }
    // Reached when every shared pixel agrees, so only the number or length of rows differs.
    text << "the sizes differ";
    return text.str();
}

}  // namespace ostrel_test
