// Conversions between the depths, and the saturation of every
// float-to-integer conversion.
#include "engine/pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/render_settings.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Scales 255 up to 32768 and rounds halves upward: 1 x 32768 / 255 = 128.5 becomes 129, 128 gives
// 16448.25, which becomes 16448, and 254 gives 32639.5, which becomes 32640.
TEST(Pixel8To16, MapsBytesOntoFullScale32768) {
    const struct {
        A_u_char in;
        A_u_short out;
    } cases[] = {{0, 0}, {1, 129}, {127, 16320}, {128, 16448}, {254, 32640}, {255, 32768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.in));
        const PF_Pixel16 converted = Pixel8To16(PF_Pixel{c.in, c.in, c.in, c.in});
        EXPECT_EQ(converted.alpha, c.out);
        EXPECT_EQ(converted.red, c.out);
        EXPECT_EQ(converted.green, c.out);
        EXPECT_EQ(converted.blue, c.out);
    }
}

TEST(PixelToFloat, DividesInSinglePrecisionKeepingChannelOrder) {
    // Both types store alpha first, and the test checks that each channel lands in its own field.
    const PF_PixelFloat from8 = Pixel8ToFloat(PF_Pixel{255, 51, 0, 128});
    EXPECT_EQ(from8.alpha, 1.0f);
    EXPECT_EQ(from8.red, 51.0f / 255.0f);
    EXPECT_EQ(from8.green, 0.0f);
    EXPECT_EQ(from8.blue, 128.0f / 255.0f);

    const PF_PixelFloat from16 = Pixel16ToFloat(PF_Pixel16{32768, 16384, 65535, 1});
    EXPECT_EQ(from16.alpha, 1.0f);
    EXPECT_EQ(from16.red, 0.5f);
    // 65535 / 32768 is just under 2.0 and passes through unclamped.
    EXPECT_EQ(from16.green, 65535.0f / 32768.0f);  // beyond full scale, not clamped
    EXPECT_EQ(from16.blue, 1.0f / 32768.0f);
}

// The quotients are looked up: each must be the single-precision division
// itself, done here at run time.
TEST(PixelToFloat, EveryByteIsItsQuotientBy255) {
    // Declaring the divisor volatile forces the division to happen at run time. memcmp then
    // demands the same bits as the table the conversion reads.
    volatile float divisor = 255.0f;
    for (int level = 0; level <= 255; ++level) {
        const A_u_char byte = static_cast<A_u_char>(level);
        const float quotient = static_cast<float>(level) / divisor;
        const PF_PixelFloat converted = Pixel8ToFloat(PF_Pixel{byte, byte, byte, byte});
        ASSERT_EQ(std::memcmp(&converted.alpha, &quotient, sizeof quotient), 0) << level;
        ASSERT_EQ(std::memcmp(&converted.blue, &quotient, sizeof quotient), 0) << level;
    }
}

TEST(FloatChannel, RoundTripsEveryLevel) {
    for (int level = 0; level <= 255; ++level) {
        const A_u_char byte = static_cast<A_u_char>(level);
        ASSERT_EQ(FloatChannelTo8(Pixel8ToFloat(PF_Pixel{byte, byte, byte, byte}).red), level);
    }
    // Covers every 16-bit level from 0 to full scale inclusive, through float and back.
    for (int level = 0; level <= kFullScale16; ++level) {
        const A_u_short value = static_cast<A_u_short>(level);
        ASSERT_EQ(FloatChannelTo16(Pixel16ToFloat(PF_Pixel16{value, value, value, value}).red),
                  level);
    }
}

// Truncation toward zero within range; outside it (float frames hold any
// value) saturation, and NaN gives 0.
TEST(FloatChannel, TruncatesAndSaturates) {
    const struct {
        float in;
        int out8;
        int out16;
    } cases[] = {
        {0.0f, 0, 0},         {0.999f, 254, 32735},    {1.0f, 255, 32768}, {0.5f, 127, 16384},
        {1.002f, 255, 32833},  // just above 1.0 still truncates into range
        {1.5f, 255, 49152},    // 16 bits hold 1.5 without clamping
        {2.5f, 255, 65535},   {-0.001f, 0, 0},         {-0.25f, 0, 0},     {-1e30f, 0, 0},
        {1e30f, 255, 65535},  {kInfinity, 255, 65535}, {-kInfinity, 0, 0}, {kNaN, 0, 0},
    };
    // Values are scaled and then truncated: 0.999 x 255 = 254.745 gives 254, 1.002 x 255 = 255.51
    // gives 255, and 2.5 x 32768 = 81920 saturates at 65535.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(FloatChannelTo8(c.in), c.out8);
        EXPECT_EQ(FloatChannelTo16(c.in), c.out16);
    }
}

// The product is truncated toward zero. A positive value that falls to 0 becomes 1, and 10 x 1/3 =
// 3.33 gives 3. NaN also gives 1, and infinite products saturate at the A_long limits.
TEST(ScaleLength, TruncatesNeverReachesZeroAndSaturates) {
    const struct {
        A_long value;
        double scale;
        A_long out;
    } cases[] = {
        {15, 1.0, 15},
        {15, 0.5, 7},
        {10, 0.5, 5},
        {1, 0.5, 1},  // 0.5 truncates to 0, which becomes 1
        {10, 1.0 / 3.0, 3},
        {3, 0.25, 1},
        {0, 0.5, 0},  // zero or less passes through
        {-4, 0.5, -4},
        {INT32_MIN, 2.0, INT32_MIN},
        {INT32_MAX, 2.0, INT32_MAX},
        {5, std::numeric_limits<double>::infinity(), INT32_MAX},
        {5, -std::numeric_limits<double>::infinity(), INT32_MIN},
        {5, -1.0, -5},
        {5, std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " x " << c.scale);
        EXPECT_EQ(ScaleLength(c.value, c.scale), c.out);
    }
}

TEST(BytesPerPixel, OfEachDepth) {
    EXPECT_EQ(BytesPerPixel(PixelDepth8), 4);
    EXPECT_EQ(BytesPerPixel(PixelDepth16), 8);
    EXPECT_EQ(BytesPerPixel(PixelDepthFloat), 16);
    // A depth outside the three known ones reports 0 bytes per pixel.
    EXPECT_EQ(BytesPerPixel(static_cast<PixelDepth>(3)), 0);
}

}  // namespace
