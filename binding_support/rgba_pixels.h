// The pixels of the bindings that are their own host, as the engine's direct
// path reads and writes them: red, green, blue and alpha in that order, not
// premultiplied, as 8-bit, 16-bit (full scale 65535) or float channels. The
// host's frames hold the same channels as alpha, red, green, blue, and 16 bits
// at full scale 32768. Written once here, so that every binding converts the
// same way (and as the command-line renderer converts a 16-bit file).
#pragma once

#include <stdint.h>
#include <string.h>

#include "host_interface/ae_effect.h"

namespace ostrel_binding {

// 16-bit channels between an image's 0..65535 and the host's 0..32768.
constexpr uint16_t HostFrom16Bit(uint16_t v) {
    return static_cast<uint16_t>((uint32_t{v} * 32768u + 32767u) / 65535u);
}
constexpr uint16_t HostTo16Bit(uint16_t v) {
    // A 16-bit frame may hold values above full scale; they saturate.
    const uint32_t wide = (uint32_t{v} * 65535u + 16384u) / 32768u;
    return static_cast<uint16_t>(wide < 65535u ? wide : 65535u);
}

// A binding's channel values and the host's, one policy per depth.
struct Channels8 {
    using Pixel = PF_Pixel;
    using Value = A_u_char;
    static Value In(Value v) { return v; }
    static Value Out(Value v) { return v; }
};
struct Channels16 {
    using Pixel = PF_Pixel16;
    using Value = A_u_short;
    static Value In(Value v) { return HostFrom16Bit(v); }
    static Value Out(Value v) { return HostTo16Bit(v); }
};
struct ChannelsFloat {
    using Pixel = PF_PixelFloat;
    using Value = PF_FpShort;
    static Value In(Value v) { return v; }
    static Value Out(Value v) { return v; }
};

// One pixel as the binding keeps it.
template <typename Value>
struct RgbaPixel {
    Value rgba[4];
};

// The Layout policy of engine/direct_render.h. `Stored` is how the binding
// types a pixel (frei0r: one 32-bit word); any type of the pixel's size,
// read through memcpy, so that byte order and aliasing take care of
// themselves (the compiler makes a rotation of it).
template <typename Channels, typename StoredType = RgbaPixel<typename Channels::Value>>
struct RgbaLayout {
    using Pixel = typename Channels::Pixel;
    using Value = typename Channels::Value;
    using Stored = StoredType;
    static_assert(sizeof(Stored) == 4 * sizeof(Value), "four channels a pixel");
    static_assert(sizeof(Pixel) == 4 * sizeof(Value), "four channels a pixel");

    static Pixel Load(const Stored& stored) {
        Value v[4];
        memcpy(v, &stored, sizeof v);
        return Pixel{Channels::In(v[3]), Channels::In(v[0]), Channels::In(v[1]),
                     Channels::In(v[2])};
    }
    static Stored Store(const Pixel& pixel) {
        const Value v[4] = {Channels::Out(pixel.red), Channels::Out(pixel.green),
                            Channels::Out(pixel.blue), Channels::Out(pixel.alpha)};
        Stored stored;
        memcpy(&stored, v, sizeof stored);
        return stored;
    }
};

}  // namespace ostrel_binding
