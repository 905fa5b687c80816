// The colour fields that the bindings' direct path takes one at a time must
// be the suite's very bits: every 8-bit triple, and millions of floats of
// every kind (NaN, infinities, subnormals, negatives, values past 1).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "binding_support/host_colors.h"
#include "engine/pixels.h"
#include "host_arithmetic/color_services.h"

namespace {

using ostrel_binding::HostColors;

// Walks all 16,777,216 RGB triples at full alpha. The direct fields are compared with the suite's
// RGBtoHLS and Luminance run on the same widened pixel. Luminance is compared bit for bit, so even
// a differing sign of zero counts as a mismatch.
TEST(HostColors, EveryEightBitTripleGivesTheSuitesFields) {
    uint64_t mismatches = 0;
    for (uint32_t rgb = 0; rgb < (1u << 24); ++rgb) {
        const PF_Pixel pixel{255, static_cast<A_u_char>(rgb >> 16),
                             static_cast<A_u_char>(rgb >> 8), static_cast<A_u_char>(rgb)};
        const PF_PixelFloat widened = Pixel8ToFloat(pixel);
        PF_HLS_Pixel hls;
        host_arithmetic::RGBtoHLS(nullptr, &widened, hls);
        float luminance;
        host_arithmetic::Luminance(nullptr, &widened, &luminance);
        const float direct = HostColors::Luminance(pixel, widened);
        const bool same = HostColors::Hue(pixel, widened) == hls[0] &&
                          HostColors::Lightness(pixel, widened) == hls[1] &&
                          HostColors::Saturation(pixel, widened) == hls[2] &&
                          std::memcmp(&luminance, &direct, sizeof direct) == 0;
        // Every mismatch is counted, but only the first five are reported, which keeps a broken
        // build from flooding the output.
        if (!same && ++mismatches <= 5) ADD_FAILURE() << "differs for 0x" << std::hex << rgb;
    }
    EXPECT_EQ(mismatches, 0u);
}

// Float bits from a fixed generator, with a share of the special values.
float HostileFloat(uint64_t* state) {
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    // The upper half is taken because the low bits of a power-of-two linear congruential generator
    // repeat with short periods.
    const uint32_t bits = static_cast<uint32_t>(*state >> 32);
    static const uint32_t special[] = {0x7FC00000u, 0xFFC00001u, 0x7F800000u, 0xFF800000u,
                                       0x00000001u, 0x80000000u, 0x00000000u, 0x3F800000u,
                                       0x3F800001u, 0xBF7FFFFFu, 0x7F7FFFFFu, 0x00800000u};
    uint32_t chosen = bits;
    // Low three bits of 0, one draw in eight, pick an entry from the special table.
    if ((bits & 7) == 0) chosen = special[(bits >> 3) % 12];
    // Low bits of 1 keep the sign and mantissa but force the exponent, giving magnitudes from 0.5
    // up to just under 1.
    if ((bits & 7) == 1) chosen = (bits & 0x807FFFFFu) | 0x3F000000u;  // near 0.5..1
    float value;
    std::memcpy(&value, &chosen, sizeof value);
    return value;
}

// A fixed seed of 42 makes the same 4,000,000 pixels, and so 12,000,000 floats, on every run, so a
// mismatch can be reproduced.
TEST(HostColors, HostileFloatsGiveTheSuitesFields) {
    uint64_t state = 42, mismatches = 0;
    for (int i = 0; i < 4000000; ++i) {
        // Braced initialisation evaluates left to right, so red, green and blue take successive
        // generator values in that order on any compiler.
        const PF_PixelFloat pixel{1.0f, HostileFloat(&state), HostileFloat(&state),
                                  HostileFloat(&state)};
        PF_HLS_Pixel hls;
        host_arithmetic::RGBtoHLS(nullptr, &pixel, hls);
        float luminance;
        host_arithmetic::Luminance(nullptr, &pixel, &luminance);
        // Both arguments are the float pixel here, while the eight-bit test passes the byte pixel
        // and its widened form.
        const float direct = HostColors::Luminance(pixel, pixel);
        const bool same = HostColors::Hue(pixel, pixel) == hls[0] &&
                          HostColors::Lightness(pixel, pixel) == hls[1] &&
                          HostColors::Saturation(pixel, pixel) == hls[2] &&
                          std::memcmp(&luminance, &direct, sizeof direct) == 0;
        if (!same && ++mismatches <= 5) {
            ADD_FAILURE() << "differs for " << pixel.red << " " << pixel.green << " "
                          << pixel.blue;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
