// The colour services against the plain formula, bit for bit: every 8-bit
// RGB triple as the engine widens it, and millions of float inputs with the
// values that break shortcuts (signed zeros, NaN, infinities, denormals,
// huge values, halves of the 16.16 step). The reference is the arithmetic
// written out as plainly as possible, with the C library's rounding; the
// services are built for speed and must not differ from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "host_arithmetic/color_services.h"
#include "tests/support/color_reference.h"

namespace {

// Under the sanitizers and the emulator the sweep over the colour cube takes
// every OSTREL_CUBE_STRIDE-th triple (the stride is odd, so every channel
// value still comes up); natively it takes them all.
#ifndef OSTREL_CUBE_STRIDE
#define OSTREL_CUBE_STRIDE 1
#endif
#ifndef OSTREL_RANDOM_INPUTS
#define OSTREL_RANDOM_INPUTS 4000000
#endif

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// splitmix64: the same inputs on every run and every build.
struct Random {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// Counts and shows the first few inputs that differ, field by field.
class Mismatches {
  public:
    void Check(const PF_PixelFloat& p) {
        PF_HLS_Pixel expected, actual;
        color_reference::RGBtoHLS(&p, expected);
        host_arithmetic::RGBtoHLS(nullptr, &p, actual);
        float luminance = 0.0f;
        host_arithmetic::Luminance(nullptr, &p, &luminance);
        const bool same = expected[0] == actual[0] && expected[1] == actual[1] &&
                          expected[2] == actual[2] &&
                          Bits(color_reference::Luminance(&p)) == Bits(luminance);
        if (!same) Report(p, expected, actual, luminance);
    }

    // An 8-bit pixel: also the table of its extremes.
    void CheckBytes(int r, int g, int b, const PF_PixelFloat& p) {
        Check(p);
        PF_HLS_Pixel expected;
        color_reference::RGBtoHLS(&p, expected);
        const int largest = std::max(r, std::max(g, b)), smallest = std::min(r, std::min(g, b));
        const host_arithmetic::ByteLightnessSaturation fields =
            host_arithmetic::LightnessSaturationOfBytes(static_cast<A_u_char>(largest),
                                                        static_cast<A_u_char>(smallest));
        if (fields.lightness != expected[1] || fields.saturation != expected[2]) {
            if (++count_ <= kShown) {
                ADD_FAILURE() << "bytes " << r << " " << g << " " << b << ": table lightness "
                              << fields.lightness << " saturation " << fields.saturation
                              << ", formula " << expected[1] << " " << expected[2];
            }
        }
    }

    long count() const { return count_; }

  private:
    static constexpr long kShown = 5;

    void Report(const PF_PixelFloat& p, const PF_HLS_Pixel expected, const PF_HLS_Pixel actual,
                float luminance) {
        if (++count_ > kShown) return;
        ADD_FAILURE() << std::hexfloat << "red " << p.red << " green " << p.green << " blue "
                      << p.blue << std::dec << ": hue " << actual[0] << " lightness " << actual[1]
                      << " saturation " << actual[2] << " luminance bits " << Bits(luminance)
                      << ", formula " << expected[0] << " " << expected[1] << " " << expected[2]
                      << " " << Bits(color_reference::Luminance(&p));
    }

    long count_ = 0;
};

TEST(ColorExactness, EveryEightBitTriple) {
    Mismatches mismatches;
    for (uint32_t index = 0; index < (1u << 24); index += OSTREL_CUBE_STRIDE) {
        const int r = index >> 16, g = (index >> 8) & 255, b = index & 255;
        // As the engine widens an 8-bit pixel.
        const PF_PixelFloat p{1.0f, static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                              static_cast<float>(b) / 255.0f};
        mismatches.CheckBytes(r, g, b, p);
    }
    EXPECT_EQ(mismatches.count(), 0);
}

// Every pair of extremes, whatever the stride above.
TEST(ColorExactness, EveryPairOfByteExtremes) {
    Mismatches mismatches;
    for (int largest = 0; largest < 256; ++largest) {
        for (int smallest = 0; smallest <= largest; ++smallest) {
            for (int middle : {smallest, (smallest + largest) / 2, largest}) {
                const PF_PixelFloat p{1.0f, largest / 255.0f, middle / 255.0f, smallest / 255.0f};
                mismatches.CheckBytes(largest, middle, smallest, p);
            }
        }
    }
    EXPECT_EQ(mismatches.count(), 0);
}

std::vector<float> HostileFloats() {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kMin = std::numeric_limits<float>::min();
    constexpr float kDenorm = std::numeric_limits<float>::denorm_min();
    std::vector<float> values = {
        0.0f, -0.0f, kDenorm, -kDenorm, FromBits(0x007FFFFF), -FromBits(0x007FFFFF), kMin, -kMin,
        1.0f, -1.0f, 0.5f, -0.5f, 1.0f / 3.0f, 2.0f, 1.5f, 0.25f, 0.75f,
        // Halves of the 16.16 step, and their neighbours.
        0.5f / 65536.0f, -0.5f / 65536.0f, 1.5f / 65536.0f, 2.5f / 65536.0f,
        std::nextafter(0.5f / 65536.0f, 0.0f), std::nextafter(0.5f / 65536.0f, 1.0f),
        // Where the 32-bit range ends, times 65536.
        32767.0f, 32768.0f, -32768.0f, std::nextafter(32768.0f, 0.0f),
        std::nextafter(-32768.0f, 0.0f), 65536.0f, -65536.0f, 1e30f, -1e30f, kMax, -kMax, kInf,
        -kInf, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        FromBits(0x7F800001)};
    for (int byte : {1, 127, 128, 254}) values.push_back(static_cast<float>(byte) / 255.0f);
    return values;
}

TEST(ColorExactness, EveryTripleOfHostileFloats) {
    const std::vector<float> values = HostileFloats();
    Mismatches mismatches;
    for (float r : values)
        for (float g : values)
            for (float b : values) mismatches.Check(PF_PixelFloat{1.0f, r, g, b});
    EXPECT_EQ(mismatches.count(), 0);
}

TEST(ColorExactness, MillionsOfRandomFloats) {
    Random random{17};
    Mismatches mismatches;
    for (long i = 0; i < OSTREL_RANDOM_INPUTS; ++i) {
        const uint64_t bits = random.Next();
        PF_PixelFloat p{1.0f, 0.0f, 0.0f, 0.0f};
        switch (i % 4) {
            case 0:  // any bits at all
                p.red = FromBits(static_cast<uint32_t>(bits));
                p.green = FromBits(static_cast<uint32_t>(bits >> 32));
                p.blue = FromBits(static_cast<uint32_t>(random.Next()));
                break;
            case 1:  // what frames hold: 0..1, a little beyond
                p.red = static_cast<float>((bits & 0xFFFFF) / 1048576.0 * 1.2 - 0.1);
                p.green = static_cast<float>(((bits >> 20) & 0xFFFFF) / 1048576.0 * 1.2 - 0.1);
                p.blue = static_cast<float>(((bits >> 40) & 0xFFFFF) / 1048576.0 * 1.2 - 0.1);
                break;
            case 2:  // 16-bit pixels as the engine widens them
                p.red = static_cast<float>(bits % 32769) / 32768.0f;
                p.green = static_cast<float>((bits >> 20) % 32769) / 32768.0f;
                p.blue = static_cast<float>((bits >> 40) % 32769) / 32768.0f;
                break;
            default: {  // two channels equal, the third any float of any exponent
                const float shared = FromBits(static_cast<uint32_t>(bits) & 0x8FFFFFFF);
                const float other = FromBits(static_cast<uint32_t>(bits >> 32));
                p.red = shared;
                p.green = (bits & 1) ? shared : other;
                p.blue = (bits & 1) ? other : shared;
                break;
            }
        }
        mismatches.Check(p);
    }
    EXPECT_EQ(mismatches.count(), 0);
}

TEST(ColorExactness, ToFixedOnRandomDoublesAndHalves) {
    Random random{29};
    long mismatches = 0;
    auto check = [&](double x) {
        if (host_arithmetic::ToFixed(x) != color_reference::ToFixed(x) && ++mismatches <= 5) {
            ADD_FAILURE() << std::hexfloat << x << std::dec << ": " << host_arithmetic::ToFixed(x)
                          << ", formula " << color_reference::ToFixed(x);
        }
    };
    for (long i = 0; i < OSTREL_RANDOM_INPUTS / 4; ++i) {
        const uint64_t bits = random.Next();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        check(any);
        // Exact halves of the step, and the doubles either side of them.
        const double half = (static_cast<double>(static_cast<int64_t>(bits) >> 31) + 0.5) / 65536.0;
        check(half);
        check(std::nextafter(half, 0.0));
        check(std::nextafter(half, half * 2.0));
    }
    for (double edge : {2147483647.5, 2147483647.49999, 2147483648.0, -2147483648.5,
                        -2147483648.49999, -2147483649.0, -2147483648.0, 0.49999999999999994,
                        -0.49999999999999994, -0.0, 4503599627370497.0}) {
        check(edge / 65536.0);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ColorExactness, HLStoRGBOnRandomTriples) {
    Random random{41};
    long mismatches = 0;
    for (long i = 0; i < OSTREL_RANDOM_INPUTS / 4; ++i) {
        const uint64_t bits = random.Next();
        PF_HLS_Pixel hls;
        if (i % 2 == 0) {  // any values
            hls[0] = static_cast<PF_Fixed>(bits);
            hls[1] = static_cast<PF_Fixed>(bits >> 32);
            hls[2] = static_cast<PF_Fixed>(random.Next());
        } else {  // in range
            hls[0] = static_cast<PF_Fixed>(bits % (360 * 65536 + 1));
            hls[1] = static_cast<PF_Fixed>((bits >> 25) % 65537);
            hls[2] = static_cast<PF_Fixed>((bits >> 45) % 65537);
        }
        PF_PixelFloat expected, actual;
        color_reference::HLStoRGB(hls, &expected);
        host_arithmetic::HLStoRGB(nullptr, hls, &actual);
        if (std::memcmp(&expected, &actual, sizeof expected) != 0 && ++mismatches <= 5) {
            ADD_FAILURE() << "hls " << hls[0] << " " << hls[1] << " " << hls[2];
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
