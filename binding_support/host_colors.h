// The host's colour conversions as the engine's direct path takes them
// (the Colors policy of engine/direct_render.h): field by field, built from
// the same inline pieces as the stand-in host's suite, so the same bits.
#pragma once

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
