/*
 * Defines the suite's three conversions from the header's inline pieces and the single instance of
 * the byte table; HLStoRGB is the one computed here, reading the 16.16 fields back as doubles.
 */
#include "host_arithmetic/color_services.h"

namespace host_arithmetic {
namespace {

// Slots of a PF_HLS_Pixel: hue, lightness, saturation.
constexpr int kHue = 0;
constexpr int kLightness = 1;
constexpr int kSaturation = 2;

// Gives one channel from its hue offset t, wrapped once into 0..1, enough for hue/360 plus or
// minus 1/3; e.g. p 0, q 1, t 1/12 gives 0.5.
double Channel(double p, double q, double t) {
    if (t < 0.0) t = t + 1.0;
    if (t > 1.0) t = t - 1.0;
    if (t < 1.0 / 6.0) return p + ((q - p) * 6.0) * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3.0) return p + ((q - p) * (2.0 / 3.0 - t)) * 6.0;
    return p;
}

}  // namespace

namespace color_detail {
constexpr ByteExtremesTable kByteExtremes{};
}  // namespace color_detail

PF_Err RGBtoHLS(PF_ProgPtr, const PF_PixelFloat* rgb, PF_HLS_Pixel hls) {
    const HlsInputs in = HlsInputsOf(*rgb);
    hls[kLightness] = LightnessOf(in);
    // Greys (and NaN-free equal channels) need neither division.
    if (in.mx == in.mn) {
        hls[kHue] = 0;
        hls[kSaturation] = 0;
    } else {
        hls[kHue] = HueOf(in);
        hls[kSaturation] = SaturationOf(in);
    }
    return PF_Err_NONE;
}

PF_Err HLStoRGB(PF_ProgPtr, const PF_HLS_Pixel hls, PF_PixelFloat* rgb) {
    // Pure green traced: hue 120, lightness 0.5, saturation 1 give q 1, p 0 and hk 1/3, so red 0,
    // green 1, blue 0.
    const double h = hls[kHue] / 65536.0, l = hls[kLightness] / 65536.0,
                 s = hls[kSaturation] / 65536.0;
    double r, g, b;
    if (s == 0.0) {
        r = g = b = l;
    } else {
        const double q = (l < 0.5) ? l * (1.0 + s) : (l + s) - (l * s);
        const double p = 2.0 * l - q;
        const double hk = h / 360.0;
        r = Channel(p, q, hk + 1.0 / 3.0);
        g = Channel(p, q, hk);
        b = Channel(p, q, hk - 1.0 / 3.0);
    }
    rgb->alpha = 1.0f;
    rgb->red = static_cast<float>(r);
    rgb->green = static_cast<float>(g);
    rgb->blue = static_cast<float>(b);
    return PF_Err_NONE;
}

PF_Err Luminance(PF_ProgPtr, const PF_PixelFloat* rgb, float* luminance) {
    *luminance = LuminanceOf(*rgb);
    return PF_Err_NONE;
}

}  // namespace host_arithmetic
