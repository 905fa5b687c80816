// Pixels as the engine sees them: the three depths and the conversions
// between them with their exact arithmetic.
#pragma once

#include "host_interface/ae_effect.h"

enum PixelDepth : A_u_char {
    PixelDepth8 = 0,
    PixelDepth16 = 1,
    PixelDepthFloat = 2,
};

// 16-bit channels run from 0 to 32768, not 65535.
constexpr A_long kFullScale16 = 32768;

namespace pixels_detail {
// Every byte divided by 255 in single precision, worked out by the compiler:
// the scan converts every pixel that it examines, and a lookup gives the
// quotient's very bits without a division each time.
struct ByteQuotients {
    float of[256];
    constexpr ByteQuotients() : of() {
        for (int byte = 0; byte < 256; ++byte) of[byte] = static_cast<float>(byte) / 255.0f;
    }
};
inline constexpr ByteQuotients kByteQuotients{};
}  // namespace pixels_detail

// Inline: the scan converts every pixel that it examines.
inline PF_PixelFloat Pixel8ToFloat(const PF_Pixel& pixel) {
    const float* const of = pixels_detail::kByteQuotients.of;
    return PF_PixelFloat{of[pixel.alpha], of[pixel.red], of[pixel.green], of[pixel.blue]};
}

inline PF_PixelFloat Pixel16ToFloat(const PF_Pixel16& pixel) {
    constexpr float kFullScale = static_cast<float>(kFullScale16);
    return PF_PixelFloat{
        static_cast<float>(pixel.alpha) / kFullScale, static_cast<float>(pixel.red) / kFullScale,
        static_cast<float>(pixel.green) / kFullScale, static_cast<float>(pixel.blue) / kFullScale};
}

PF_Pixel16 Pixel8To16(const PF_Pixel& pixel);

namespace pixels_detail {
// v * full_scale in single precision, truncated toward zero. Only a product
// in [0, max + 1) truncates into range; below it saturates at 0 (NaN too),
// above at max.
template <typename Channel>
Channel FloatToChannel(float value, float full_scale, float max) {
    const float scaled = value * full_scale;
    if (!(scaled >= 0.0f)) return 0;
    if (scaled >= max) return static_cast<Channel>(max);
    return static_cast<Channel>(scaled);
}
}  // namespace pixels_detail

// Border channels only: v * full scale in single precision, truncated toward
// zero. Values outside the channel's range (float frames hold any value)
// saturate, and NaN gives 0, instead of being undefined. Inline: the scan
// makes a border colour for every run.
inline A_u_char FloatChannelTo8(float value) {
    return pixels_detail::FloatToChannel<A_u_char>(value, 255.0f, 255.0f);
}
inline A_u_short FloatChannelTo16(float value) {
    return pixels_detail::FloatToChannel<A_u_short>(value, static_cast<float>(kFullScale16),
                                                    65535.0f);
}

// Bytes per pixel of a depth; 0 for a value that names none.
A_long BytesPerPixel(PixelDepth depth);
