// The five comparison modes against limits derived from the threshold.
#include "engine/similarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/engine/scan_host.h"

namespace {

// Quiet NaN, for checking that a NaN channel never compares as similar.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Scales a percentage into 16.16 fixed, so Percent(10) is 655360; the cast truncates any fraction.
PF_Fixed Percent(double percent) { return static_cast<PF_Fixed>(percent * 65536.0); }

TEST(DeriveSimilarityLimits, PerMode) {
    ScanHost host;
    // For 10 %, limit_fixed is 655360 / 100 = 6553.6 truncated to 6553; the double limit is 0.1,
    // times sqrt(3) for RGB, the distance between black and white in the unit cube, and 18 degrees
    // for Hue, 10 % of 180.
    const struct {
        A_long mode;
        double limit;
        A_long limit_fixed;
    } cases[] = {
        {CompareRgb, 0.1 * std::sqrt(3.0), 6553},
        {CompareLuminance, 0.1, 6553},
        {CompareHue, 18.0, 655360},  // the raw threshold, unused by Hue
        {CompareLightness, 0.1, 6553},
        {CompareSaturation, 0.1, 6553},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const SimilarityLimits limits = DeriveSimilarityLimits(Percent(10), c.mode, host.in_data());
        // Exact equality: the derived double must match the table's expression bit for bit.
        EXPECT_EQ(limits.similarity_limit, c.limit);
        EXPECT_EQ(limits.similarity_limit_fixed, c.limit_fixed);
    }
    // The host's square root, once, and only for RGB.
    EXPECT_EQ(host.sqrt_calls, 1);
}

TEST(DeriveSimilarityLimits, FixedLimitTruncatesTowardZero) {
    ScanHost host;
    // 199 / 100 is 1.99 and -199 / 100 is -1.99: truncation gives 1 and -1, where flooring would
    // give -2.
    EXPECT_EQ(DeriveSimilarityLimits(199, CompareLightness, host.in_data()).similarity_limit_fixed,
              1);
    EXPECT_EQ(DeriveSimilarityLimits(-199, CompareLightness, host.in_data()).similarity_limit_fixed,
              -1);
}

// Every sum of squares up to the limit, and none beyond it, has its
// single-precision square root within the RGB limit; the neighbours of the
// boundary are checked against the root itself.
TEST(DeriveSimilarityLimits, RgbSumLimitIsWhereTheRootLeavesTheLimit) {
    ScanHost host;
    const PF_Fixed thresholds[] = {
        0, 1, Percent(0.5), Percent(10), Percent(33.3), Percent(100), -Percent(10), INT32_MAX};
    for (const PF_Fixed threshold : thresholds) {
        SCOPED_TRACE(threshold);
        const SimilarityLimits limits =
            DeriveSimilarityLimits(threshold, CompareRgb, host.in_data());
        const float boundary = limits.rgb_sum_limit;
        if (threshold < 0) {
            // No sum of squares lies at or below -1, so a negative threshold matches nothing.
            EXPECT_EQ(boundary, -1.0f);
            continue;
        }
        // Four floats either side of the boundary; at boundary 0 the downward steps stay at 0,
        // since nextafter toward 0 from 0 returns 0.
        float below = boundary, above = boundary;
        for (int step = 0; step < 4; ++step) {
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, std::numeric_limits<float>::infinity());
        }
        // 1e30 only sets the direction: each step is the next larger float, so every float in the
        // window is visited.
        for (float sum = below; sum <= above; sum = std::nextafter(sum, 1e30f)) {
            // Comparing the sum with rgb_sum_limit must give the same answer as comparing its
            // single-precision root with similarity_limit.
            EXPECT_EQ(sum <= boundary,
                      limits.similarity_limit >= static_cast<double>(std::sqrt(sum)))
                << sum;
        }
    }
}

ComparedPixel Rgb(float red, float green, float blue, float alpha = 1.0f) {
    ComparedPixel pixel{};
    // PF_PixelFloat is alpha, red, green, blue, so the arguments are reordered; luminance and hls
    // stay zero.
    pixel.pixel = PF_PixelFloat{alpha, red, green, blue};
    return pixel;
}
ComparedPixel Lum(float luminance) {
    ComparedPixel pixel{};
    pixel.luminance = luminance;
    return pixel;
}
ComparedPixel Hls(double hue_degrees, PF_Fixed lightness, PF_Fixed saturation) {
    ComparedPixel pixel{};
    // Hue is given in degrees and stored in 16.16, so 90 becomes 5898240; lightness and saturation
    // are passed raw.
    pixel.hls[HlsHue] = static_cast<PF_Fixed>(hue_degrees * 65536.0);
    pixel.hls[HlsLightness] = lightness;
    pixel.hls[HlsSaturation] = saturation;
    return pixel;
}

TEST(IsSimilar, Table) {
    ScanHost host;
    // Edges worth noting: black to white is exactly sqrt(3) apart, inside the limit at 100 % and
    // outside at 99 %; 350 and 0 degrees are 10 apart across the wrap; 6553 is the inclusive fixed
    // limit at 10 %; 0.75 and 0.25 sit exactly on the 50 % luminance limit; and INT32_MIN to
    // INT32_MAX must be measured without 32-bit overflow, giving a gap far beyond 65536.
    const struct {
        const char* what;
        A_long mode;
        double threshold_percent;
        ComparedPixel first, candidate;
        bool similar;
    } cases[] = {
        {"rgb equal at threshold 0", CompareRgb, 0, Rgb(0.2f, 0.4f, 0.6f), Rgb(0.2f, 0.4f, 0.6f),
         true},
        {"rgb one level apart at threshold 0", CompareRgb, 0, Rgb(0.2f, 0.4f, 0.6f),
         Rgb(0.2f, 0.4f, 0.6f + 1.0f / 255.0f), false},
        {"rgb alpha ignored", CompareRgb, 0, Rgb(0.2f, 0.4f, 0.6f, 1.0f),
         Rgb(0.2f, 0.4f, 0.6f, 0.01f), true},
        {"rgb black and white at 100", CompareRgb, 100, Rgb(0, 0, 0), Rgb(1, 1, 1), true},
        {"rgb black and white at 99", CompareRgb, 99, Rgb(0, 0, 0), Rgb(1, 1, 1), false},
        {"rgb within 10 percent", CompareRgb, 10, Rgb(1, 0, 0), Rgb(0.9f, 0.05f, 0.05f), true},
        {"rgb beyond 10 percent", CompareRgb, 10, Rgb(1, 0, 0), Rgb(0.85f, 0.1f, 0.1f), false},
        {"rgb NaN", CompareRgb, 100, Rgb(0, 0, 0), Rgb(kNaN, 0, 0), false},
        {"luminance equal at 0", CompareLuminance, 0, Lum(0.3f), Lum(0.3f), true},
        {"luminance limit inclusive", CompareLuminance, 50, Lum(0.75f), Lum(0.25f), true},
        {"luminance limit inclusive, other order", CompareLuminance, 50, Lum(0.25f), Lum(0.75f),
         true},
        {"luminance just past the limit", CompareLuminance, 50, Lum(0.75f), Lum(0.2499f), false},
        {"luminance NaN", CompareLuminance, 100, Lum(0.5f), Lum(kNaN), false},
        {"hue equal at 0", CompareHue, 0, Hls(90, 0, 0), Hls(90, 0, 0), true},
        {"hue wraps round 360", CompareHue, 10, Hls(350, 0, 0), Hls(0, 0, 0), true},
        {"hue wraps, other order", CompareHue, 10, Hls(0, 0, 0), Hls(350, 0, 0), true},
        {"hue exactly 18 degrees", CompareHue, 10, Hls(10, 0, 0), Hls(28, 0, 0), true},
        {"hue 20 degrees", CompareHue, 10, Hls(10, 0, 0), Hls(30, 0, 0), false},
        {"hue opposite at 100", CompareHue, 100, Hls(0, 0, 0), Hls(180, 0, 0), true},
        {"hue ignores lightness", CompareHue, 0, Hls(90, 0, 0), Hls(90, 65536, 65536), true},
        {"lightness equal at 0", CompareLightness, 0, Hls(0, 5000, 0), Hls(0, 5000, 0), true},
        {"lightness 1 apart at 0", CompareLightness, 0, Hls(0, 5000, 0), Hls(0, 5001, 0), false},
        {"lightness 6553 apart", CompareLightness, 10, Hls(0, 10000, 0), Hls(0, 16553, 0), true},
        {"lightness 6553 below", CompareLightness, 10, Hls(0, 16553, 0), Hls(0, 10000, 0), true},
        {"lightness 6554 apart", CompareLightness, 10, Hls(0, 10000, 0), Hls(0, 16554, 0), false},
        {"lightness extremes do not overflow", CompareLightness, 100, Hls(0, INT32_MIN, 0),
         Hls(0, INT32_MAX, 0), false},
        {"lightness ignores saturation", CompareLightness, 0, Hls(0, 0, 0), Hls(0, 0, 65536), true},
        {"saturation 6553 apart", CompareSaturation, 10, Hls(0, 0, 10000), Hls(0, 0, 16553), true},
        {"saturation 6554 apart", CompareSaturation, 10, Hls(0, 0, 10000), Hls(0, 0, 16554), false},
        {"saturation ignores lightness", CompareSaturation, 0, Hls(0, 0, 0), Hls(0, 65536, 0),
         true},
        {"mode 0", 0, 100, Rgb(0.5f, 0.5f, 0.5f), Rgb(0.5f, 0.5f, 0.5f), false},
        {"mode 6", 6, 100, Rgb(0.5f, 0.5f, 0.5f), Rgb(0.5f, 0.5f, 0.5f), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Modes 0 and 6 name no comparison and are never similar, even for identical pixels.
        const SimilarityLimits limits =
            DeriveSimilarityLimits(Percent(c.threshold_percent), c.mode, host.in_data());
        EXPECT_EQ(IsSimilar(c.mode, limits, c.first, c.candidate), c.similar);
    }
}

}  // namespace
