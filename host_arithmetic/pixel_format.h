// The host's pixel formats: the one place that turns a PF_PixelFormat into a
// pixel type, and the host's own widening of 8-bit colours to deeper pixels.
#pragma once

#include "host_interface/ae_effect.h"

namespace host_arithmetic {

// Names a pixel type for a visitor: `typename decltype(type)::Pixel`.
template <typename PixelType>
struct PixelOf {
    using Pixel = PixelType;
};

// Calls visit(PixelOf<...>{}) for the pixel type of `format`, or returns
// `unknown` for a format the host does not know.
template <typename Result, typename Visitor>
Result VisitPixelFormat(PF_PixelFormat format, Result unknown, Visitor&& visit) {
    switch (format) {
        case PF_PixelFormat_ARGB32:
            return visit(PixelOf<PF_Pixel>{});
        case PF_PixelFormat_ARGB64:
            return visit(PixelOf<PF_Pixel16>{});
        case PF_PixelFormat_ARGB128:
            return visit(PixelOf<PF_PixelFloat>{});
        default:
            return unknown;
    }
}

// The host's pixel format of each pixel type.
template <typename Pixel>
inline constexpr PF_PixelFormat kPixelFormatOf = PF_PixelFormat_INVALID;
template <>
inline constexpr PF_PixelFormat kPixelFormatOf<PF_Pixel> = PF_PixelFormat_ARGB32;
template <>
inline constexpr PF_PixelFormat kPixelFormatOf<PF_Pixel16> = PF_PixelFormat_ARGB64;
template <>
inline constexpr PF_PixelFormat kPixelFormatOf<PF_PixelFloat> = PF_PixelFormat_ARGB128;

// Bits per channel as the host reports them to smart render: 8, 16 or 32
// (a pixel is four channels).
template <typename Pixel>
inline constexpr A_short kBitDepthOf = static_cast<A_short>(sizeof(Pixel) / 4 * 8);

// Bytes per pixel of a pixel format; 0 for a format the host does not know.
inline A_long BytesPerPixel(PF_PixelFormat format) {
    return VisitPixelFormat(format, A_long{0}, [](auto type) {
        return static_cast<A_long>(sizeof(typename decltype(type)::Pixel));
    });
}

// 16-bit channels run from 0 to 32768: 255 maps onto 32768, rounded to the
// nearest step.
constexpr A_u_short Widen8To16(A_u_char channel) {
    return static_cast<A_u_short>((channel * 32768 + 128) / 255);
}

// An 8-bit colour at the depth of Pixel, as the host widens the colour of a
// fill on a deeper world: 16 bits by Widen8To16, float as a fraction of 255.
template <typename Pixel>
Pixel WidenPixel8(const PF_Pixel& color);
template <>
inline PF_Pixel WidenPixel8<PF_Pixel>(const PF_Pixel& color) {
    return color;
}
template <>
inline PF_Pixel16 WidenPixel8<PF_Pixel16>(const PF_Pixel& color) {
    return PF_Pixel16{Widen8To16(color.alpha), Widen8To16(color.red), Widen8To16(color.green),
                      Widen8To16(color.blue)};
}
template <>
inline PF_PixelFloat WidenPixel8<PF_PixelFloat>(const PF_Pixel& color) {
    auto widen = [](A_u_char c) { return static_cast<float>(c) / 255.0f; };
    return PF_PixelFloat{widen(color.alpha), widen(color.red), widen(color.green),
                         widen(color.blue)};
}

}  // namespace host_arithmetic
