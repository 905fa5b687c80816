#include "frei0r/frame_painter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include "engine/direct_render.h"
#include "host_arithmetic/ansi_services.h"
#include "host_arithmetic/color_services.h"
#include "host_arithmetic/fill_services.h"

namespace ostrel_frei0r {
namespace {

// frei0r's pixels: bytes red, green, blue, alpha in a 32-bit word, not
// premultiplied; the engine's 8-bit pixel holds the same values as alpha,
// red, green, blue. Through memcpy, so that byte order and aliasing take
// care of themselves; the compiler turns it into a rotation.
struct RgbaLayout {
    using Stored = uint32_t;
    static PF_Pixel Load(const Stored& word) {
        unsigned char bytes[4];
        std::memcpy(bytes, &word, 4);
        return PF_Pixel{bytes[3], bytes[0], bytes[1], bytes[2]};
    }
    static Stored Store(const PF_Pixel& pixel) {
        const unsigned char bytes[4] = {pixel.red, pixel.green, pixel.blue, pixel.alpha};
        Stored word;
        std::memcpy(&word, bytes, 4);
        return word;
    }
};

// The host's arithmetic, field by field, as the stand-in host's suite gives
// it to the plug-in: the same functions, so the same pixels.
struct HostColors {
    static float Luminance(const PF_Pixel&, const PF_PixelFloat& pixel) {
        return host_arithmetic::LuminanceOf(pixel);
    }
    static PF_Fixed Hue(const PF_Pixel&, const PF_PixelFloat& pixel) {
        return host_arithmetic::HueOf(host_arithmetic::HlsInputsOf(pixel));
    }
    static PF_Fixed Lightness(const PF_Pixel& pixel, const PF_PixelFloat&) {
        return OfBytes(pixel).lightness;
    }
    static PF_Fixed Saturation(const PF_Pixel& pixel, const PF_PixelFloat&) {
        return OfBytes(pixel).saturation;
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

using Run = DirectRun<uint32_t>;

void RenderStrips(const DirectFrame<uint32_t>& frame, const RenderSettings& settings, Run* runs,
                  A_long_long first_strip, A_long_long end_strip) {
    // The settings come from the controls' own ranges, which this path
    // always paints.
    RenderDirect<PixelTraits<PF_Pixel>, RgbaLayout, HostColors>(frame, settings, runs, first_strip,
                                                                end_strip);
}

// OSTREL_FREI0R_WORKERS=2 splits each frame's strips over two threads.
int WorkersFromEnvironment() {
    const char* text = std::getenv("OSTREL_FREI0R_WORKERS");
    return text != nullptr && std::strcmp(text, "2") == 0 ? 2 : 1;
}

}  // namespace

FramePainter::~FramePainter() { std::free(runs_); }

bool FramePainter::Allocate(unsigned width, unsigned height) {
    // Row bytes are a 32-bit count in the host's worlds.
    constexpr uint64_t kLargestWidth = INT32_MAX / sizeof(PF_Pixel);
    if (width > kLargestWidth || height > INT32_MAX) return false;
    const uint64_t pixels = uint64_t{width} * height;
    if (pixels > PTRDIFF_MAX / sizeof(uint32_t)) return false;
    width_ = static_cast<A_long>(width);
    height_ = static_cast<A_long>(height);
    if (pixels > 0) {
        // One strip's runs: the frame is read and painted where frei0r keeps it.
        // A worker's runs each.
        workers_ = WorkersFromEnvironment();
        run_capacity_ = static_cast<size_t>(DirectRunCapacity(width_, height_));
        runs_ = std::malloc(run_capacity_ * static_cast<size_t>(workers_) * sizeof(Run));
        if (runs_ == nullptr) return false;
    }
    utils_.ansi = host_arithmetic::AnsiCallbacks();
    utils_.fill = host_arithmetic::Fill;
    in_data_.utils = &utils_;
    return true;
}

void FramePainter::Paint(const RenderSettings& settings, const uint32_t* inframe,
                         uint32_t* outframe) {
    if (inframe == nullptr || outframe == nullptr || runs_ == nullptr) return;
    const DirectFrame<uint32_t> frame{inframe, width_,  outframe, width_,
                                      width_,  height_, &in_data_};
    Run* const runs = static_cast<Run*>(runs_);
    const A_long_long strips = DirectStripCount(width_, height_, settings);
    if (workers_ > 1 && strips > 1) {
        // Strips paint disjoint bands and read only their own.
        const A_long_long half = strips / 2;
        try {
            std::thread second(RenderStrips, std::cref(frame), std::cref(settings),
                               runs + run_capacity_, half, strips);
            RenderStrips(frame, settings, runs, 0, half);
            second.join();
            return;
        } catch (const std::system_error&) {
            // No thread to be had: all strips here.
        }
    }
    RenderStrips(frame, settings, runs, 0, strips);
}

}  // namespace ostrel_frei0r
