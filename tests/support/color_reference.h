// The host's colour arithmetic written out as plainly as possible, with the
// C library's rounding: what the colour services must equal bit for bit (the
// tests) and what they are timed against (benchmarks/).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host_interface/ae_effect.h"

namespace color_reference {

// Scales to 16.16 fixed point, so 0.5 becomes 32768. NaN gives 0, and values at or beyond ±2^31
// saturate. The clamp catches a value near -2147483648.5 that llround rounds away from zero, past
// INT32_MIN.
inline PF_Fixed ToFixed(double x) {
    const double scaled = x * 65536.0;
    if (std::isnan(scaled)) return 0;
    if (scaled >= 2147483648.0) return INT32_MAX;
    if (scaled <= -2147483649.0) return INT32_MIN;
    const long long rounded = std::llround(scaled);
    return static_cast<PF_Fixed>(std::clamp<long long>(rounded, INT32_MIN, INT32_MAX));
}

// Red (1,0,0) gives mx=1, mn=0, l=0.5, d=1 and s=1. Its hue is 0, so hls comes out {0, 32768,
// 65536}, with hue in degrees and lightness and saturation as fractions.
inline void RGBtoHLS(const PF_PixelFloat* p, PF_HLS_Pixel hls) {
    double r = p->red, g = p->green, b = p->blue;
    double mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
    double l = (mx + mn) / 2.0, h = 0.0, s = 0.0;
    if (mx != mn) {
        double d = mx - mn;
        double den = (l <= 0.5) ? (mx + mn) : (2.0 - mx - mn);
        // The check keeps inputs outside 0..1 from dividing by zero.
        s = (den != 0.0) ? d / den : 0.0;
        if (r == mx)
            h = (g - b) / d;
        else if (g == mx)
            h = 2.0 + (b - r) / d;
        else
            h = 4.0 + (r - g) / d;
        h = h * 60.0;
        // Magenta (1,0,1) gives h=(0-1)/1=-1, which is -60 degrees and wraps to 300.
        if (h < 0.0) h = h + 360.0;
    }
    hls[0] = ToFixed(h);
    hls[1] = ToFixed(l);
    hls[2] = ToFixed(s);
}

inline double Channel(double p, double q, double t) {
    // t is wrapped only once, which is enough for hue ± 1/3 with hue in 0..1.
    if (t < 0.0) t = t + 1.0;
    if (t > 1.0) t = t - 1.0;
    if (t < 1.0 / 6.0) return p + ((q - p) * 6.0) * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3.0) return p + ((q - p) * (2.0 / 3.0 - t)) * 6.0;
    return p;
}

inline void HLStoRGB(const PF_HLS_Pixel hls, PF_PixelFloat* p) {
    double h = hls[0] / 65536.0, l = hls[1] / 65536.0, s = hls[2] / 65536.0;
    double r, g, b;
    if (s == 0.0) {
        r = g = b = l;
    } else {
        double q = (l < 0.5) ? l * (1.0 + s) : (l + s) - (l * s);
        double pp = 2.0 * l - q;
        double hk = h / 360.0;
        r = Channel(pp, q, hk + 1.0 / 3.0);
        g = Channel(pp, q, hk);
        b = Channel(pp, q, hk - 1.0 / 3.0);
    }
    // Alpha is always set to 1, because HLS carries none.
    p->alpha = 1.0f;
    p->red = (float)r;
    p->green = (float)g;
    p->blue = (float)b;
}

inline float Luminance(const PF_PixelFloat* p) {
    // The grouping is kept as written, red plus green first, so the float rounding matches the
    // services bit for bit.
    return (0.299f * p->red + 0.587f * p->green) + 0.114f * p->blue;
}

}  // namespace color_reference
