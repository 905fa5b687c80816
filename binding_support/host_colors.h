// The host's colour conversions as the engine's direct path takes them
// (the Colors policy of engine/direct_render.h): field by field, built from
// the same inline pieces as the stand-in host's suite, so the same bits.
#pragma once

#include <stdint.h>

#include "engine/pixels.h"
#include "host_arithmetic/color_services.h"
#include "host_interface/ae_effect.h"

namespace ostrel_binding {

struct HostColors {
    template <typename Pixel>
    static float Luminance(const Pixel&, const PF_PixelFloat& pixel) {
        return host_arithmetic::LuminanceOf(pixel);
    }
    template <typename Pixel>
    static PF_Fixed Hue(const Pixel&, const PF_PixelFloat& pixel) {
        return host_arithmetic::HueOf(host_arithmetic::HlsInputsOf(pixel));
    }
    // HueOf's arithmetic on the same doubles, with the largest channel found
    // by comparing bytes (the quotients rise with them) rather than doubles,
    // and no branch on it: on footage whose channels change order from pixel
    // to pixel, the branches were mispredicted about half the time.
    static PF_Fixed Hue(const PF_Pixel& pixel, const PF_PixelFloat&) {
        const int r = pixel.red, g = pixel.green, b = pixel.blue;
        const bool red = r >= g && r >= b;
        const bool green = !red && g >= b;
        const int high = red ? r : green ? g : b;
        const int low = r < g ? (r < b ? r : b) : (g < b ? g : b);
        const int first = red ? g : green ? b : r;
        const int second = red ? b : green ? r : g;
        const float* const of = pixels_detail::kByteQuotients.of;
        const double sector = red ? 0.0 : green ? 2.0 : 4.0;
        // Greys give 0 without dividing by their zero spread.
        const double d = high != low ? static_cast<double>(of[high]) - of[low] : 1.0;
        double h = (sector + (static_cast<double>(of[first]) - of[second]) / d) * 60.0;
        h = (h < 0.0) ? h + 360.0 : h;
        // ToFixed for a finite h within 0..360: nothing to clamp, no NaN, no
        // negative half; the scaling by 2^16 and the part truncated are exact.
        const double scaled = h * 65536.0;
        const int32_t whole = static_cast<int32_t>(scaled);
        const int32_t rounded = whole + (scaled - static_cast<double>(whole) >= 0.5);
        return high != low ? rounded : 0;
    }
    // Lightness and saturation of 8-bit pixels depend on the bytes' extremes
    // alone, and come from the table.
    static PF_Fixed Lightness(const PF_Pixel& pixel, const PF_PixelFloat&) {
        return OfBytes(pixel).lightness;
    }
    static PF_Fixed Saturation(const PF_Pixel& pixel, const PF_PixelFloat&) {
        return OfBytes(pixel).saturation;
    }
    template <typename Pixel>
    static PF_Fixed Lightness(const Pixel&, const PF_PixelFloat& pixel) {
        return host_arithmetic::LightnessOf(host_arithmetic::HlsInputsOf(pixel));
    }
    // The suite gives 0 for equal channels without dividing; SaturationOf
    // gives the same 0.
    template <typename Pixel>
    static PF_Fixed Saturation(const Pixel&, const PF_PixelFloat& pixel) {
        return host_arithmetic::SaturationOf(host_arithmetic::HlsInputsOf(pixel));
    }
    static void HLStoRGB(const PF_HLS_Pixel hls, PF_PixelFloat* rgb) {
        host_arithmetic::HLStoRGB(nullptr, hls, rgb);
    }

  private:
    static host_arithmetic::ByteLightnessSaturation OfBytes(const PF_Pixel& pixel) {
        const A_u_char high = pixel.red > pixel.green ? pixel.red : pixel.green;
        const A_u_char low = pixel.red > pixel.green ? pixel.green : pixel.red;
        return host_arithmetic::LightnessSaturationOfBytes(pixel.blue > high ? pixel.blue : high,
                                                           pixel.blue < low ? pixel.blue : low);
    }
};

}  // namespace ostrel_binding
