// The host's colour conversions ("PF ColorFloat Suite" 1), with fixed
// arithmetic so that renders are reproducible across builds.
//
// The suite's functions are built from the inline pieces below, so that a
// binding that is its own host (nobody observes its calls) can take only the
// fields it reads, inline, and still get the suite's very bits.
#pragma once

#include <stdint.h>

#include "host_interface/ae_effect.h"

namespace host_arithmetic {

// Hue in degrees 0..360, lightness and saturation as fractions, each 16.16.
PF_Err RGBtoHLS(PF_ProgPtr effect_ref, const PF_PixelFloat* rgb, PF_HLS_Pixel hls);
// Alpha of the result is 1.
PF_Err HLStoRGB(PF_ProgPtr effect_ref, const PF_HLS_Pixel hls, PF_PixelFloat* rgb);
PF_Err Luminance(PF_ProgPtr effect_ref, const PF_PixelFloat* rgb, float* luminance);

// x * 65536 rounded half away from zero, clamped to 32 bits; NaN gives 0.
// Inline and without a library call: it runs three times per conversion.
constexpr PF_Fixed ToFixed(double x) {
    const double scaled = x * 65536.0;
    // Clamped first: rounding and clamping to whole bounds commute. A NaN
    // clamps to the top bound (and is given 0 at the end); min and max
    // without branches.
    double clamped = scaled < 2147483647.0 ? scaled : 2147483647.0;
    clamped = clamped > -2147483648.0 ? clamped : -2147483648.0;
    // The truncation fits 32 bits, and the part it drops is exact: both have
    // the exponent of `clamped` or a smaller one. At the bounds it is 0, so
    // the step below cannot leave the range.
    const int32_t whole = static_cast<int32_t>(clamped);
    const double rest = clamped - static_cast<double>(whole);
    const int32_t rounded = whole + (rest >= 0.5) - (rest <= -0.5);
    return scaled == scaled ? rounded : 0;
}

namespace color_detail {
// std::max and std::min as written: a NaN operand decides the result the
// same way in every build.
constexpr double Larger(double a, double b) { return (a < b) ? b : a; }
constexpr double Smaller(double a, double b) { return (b < a) ? b : a; }
}  // namespace color_detail

// The channels widened to double with their largest and smallest value: what
// every HLS field starts from.
struct HlsInputs {
    double r, g, b, mx, mn;
};

constexpr HlsInputs HlsInputsOf(const PF_PixelFloat& rgb) {
    using color_detail::Larger;
    using color_detail::Smaller;
    const double r = rgb.red, g = rgb.green, b = rgb.blue;
    return HlsInputs{r, g, b, Larger(r, Larger(g, b)), Smaller(r, Smaller(g, b))};
}

constexpr double LightnessValue(const HlsInputs& in) { return (in.mx + in.mn) / 2.0; }

constexpr PF_Fixed HueOf(const HlsInputs& in) {
    double h = 0.0;
    if (in.mx != in.mn) {
        const double d = in.mx - in.mn;
        // Which channel is largest changes from pixel to pixel: selects
        // rather than branches. Adding 0.0 where red is largest changes
        // nothing that survives the rounding (only -0.0 becomes 0.0).
        const bool red = in.r == in.mx, green = in.g == in.mx;
        const double a = red ? in.g : green ? in.b : in.r;
        const double b = red ? in.b : green ? in.r : in.g;
        const double sector = red ? 0.0 : green ? 2.0 : 4.0;
        h = (sector + (a - b) / d) * 60.0;
        h = (h < 0.0) ? h + 360.0 : h;
    }
    return ToFixed(h);
}

constexpr PF_Fixed LightnessOf(const HlsInputs& in) { return ToFixed(LightnessValue(in)); }

constexpr PF_Fixed SaturationOf(const HlsInputs& in) {
    double s = 0.0;
    if (in.mx != in.mn) {
        const double d = in.mx - in.mn;
        const double den = (LightnessValue(in) <= 0.5) ? (in.mx + in.mn) : (2.0 - in.mx - in.mn);
        s = (den != 0.0) ? d / den : 0.0;
    }
    return ToFixed(s);
}

inline float LuminanceOf(const PF_PixelFloat& rgb) {
    return (0.299f * rgb.red + 0.587f * rgb.green) + 0.114f * rgb.blue;
}

// Of an 8-bit pixel whose channels are the bytes over 255 in single
// precision (the engine's widening of 8-bit pixels). The quotients rise with
// the bytes, so the bytes' extremes are the channels' extremes; lightness and
// saturation depend on those two alone and come from a table, equal to the
// fields of RGBtoHLS of the widened pixel.
struct ByteLightnessSaturation {
    PF_Fixed lightness, saturation;
};
namespace color_detail {
constexpr int ByteExtremesIndex(int largest, int smallest) {
    return largest * (largest + 1) / 2 + smallest;
}
struct ByteExtremesTable {
    ByteLightnessSaturation of[256 * 257 / 2];
    constexpr ByteExtremesTable() : of() {
        for (int largest = 0; largest < 256; ++largest) {
            for (int smallest = 0; smallest <= largest; ++smallest) {
                // A pixel with these two extremes.
                const float high = static_cast<float>(largest) / 255.0f;
                const float low = static_cast<float>(smallest) / 255.0f;
                const HlsInputs in = HlsInputsOf(PF_PixelFloat{1.0f, high, low, low});
                of[ByteExtremesIndex(largest, smallest)] = {LightnessOf(in), SaturationOf(in)};
            }
        }
    }
};
// Worked out by the compiler (in color_services.cpp): read-only data.
extern const ByteExtremesTable kByteExtremes;
}  // namespace color_detail

// `largest` >= `smallest`: the largest and smallest of the pixel's red,
// green and blue bytes.
inline ByteLightnessSaturation LightnessSaturationOfBytes(A_u_char largest, A_u_char smallest) {
    return color_detail::kByteExtremes.of[color_detail::ByteExtremesIndex(largest, smallest)];
}

}  // namespace host_arithmetic
