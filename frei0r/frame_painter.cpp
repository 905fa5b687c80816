#include "frei0r/frame_painter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/render_context.h"
#include "engine/strip_scan.h"
#include "host_arithmetic/ansi_services.h"
#include "host_arithmetic/color_services.h"
#include "host_arithmetic/fill_services.h"

namespace ostrel_frei0r {
namespace {

// The suites the engine calls, as the stand-in host offers them to the
// plug-in: the same functions, so the same pixels. Read-only tables.
const PF_ColorCallbacksFloatSuite1 kColorSuite = {standin::RGBtoHLS, standin::HLStoRGB,
                                                  standin::Luminance};
const PF_FillMatteSuite2 kFillSuite = {standin::Fill, standin::Fill16, standin::FillFloat};

// frei0r cannot be told about progress, nor asked to stop.
PF_Err NoProgress(PF_ProgPtr, A_long, A_long) { return PF_Err_NONE; }

PF_EffectWorld WorldOf(PF_Pixel* pixels, A_long width, A_long height) {
    PF_EffectWorld world{};
    world.data = pixels;
    world.rowbytes = width * static_cast<A_long>(sizeof(PF_Pixel));
    world.width = width;
    world.height = height;
    return world;
}

// frei0r's bytes are red, green, blue, alpha, not premultiplied; the
// engine's 8-bit pixels hold the same values as alpha, red, green, blue. On a
// little-endian machine that is a rotation of each pixel's 32 bits, which the
// compiler turns into vector code; elsewhere the bytes are moved one by one.
static_assert(sizeof(PF_Pixel) == 4, "four bytes a pixel");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

void ToEnginePixels(const uint32_t* rgba, PF_Pixel* pixels, size_t count) {
    if (kLittleEndian) {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t v = rgba[i];
            const uint32_t argb = (v << 8) | (v >> 24);
            std::memcpy(&pixels[i], &argb, 4);
        }
        return;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(rgba);
    for (size_t i = 0; i < count; ++i, in += 4) pixels[i] = PF_Pixel{in[3], in[0], in[1], in[2]};
}

void ToFrei0rPixels(const PF_Pixel* pixels, uint32_t* rgba, size_t count) {
    if (kLittleEndian) {
        for (size_t i = 0; i < count; ++i) {
            uint32_t argb;
            std::memcpy(&argb, &pixels[i], 4);
            rgba[i] = (argb >> 8) | (argb << 24);
        }
        return;
    }
    unsigned char* out = reinterpret_cast<unsigned char*>(rgba);
    for (size_t i = 0; i < count; ++i, out += 4) {
        out[0] = pixels[i].red;
        out[1] = pixels[i].green;
        out[2] = pixels[i].blue;
        out[3] = pixels[i].alpha;
    }
}

}  // namespace

FramePainter::~FramePainter() { std::free(input_); }

bool FramePainter::Allocate(unsigned width, unsigned height) {
    // Row bytes are a 32-bit count in the host's worlds; the two frames
    // together must fit the address space.
    constexpr uint64_t kLargestWidth = INT32_MAX / sizeof(PF_Pixel);
    if (width > kLargestWidth || height > INT32_MAX) return false;
    const uint64_t pixels = uint64_t{width} * height;
    if (pixels > PTRDIFF_MAX / (2 * sizeof(PF_Pixel))) return false;
    if (pixels > 0) {
        // Input and output worlds in one block.
        input_ =
            static_cast<PF_Pixel*>(std::malloc(static_cast<size_t>(pixels) * 2 * sizeof(PF_Pixel)));
        if (input_ == nullptr) return false;
    }
    width_ = static_cast<A_long>(width);
    height_ = static_cast<A_long>(height);
    utils_.ansi = standin::AnsiCallbacks();
    utils_.fill = standin::Fill;
    in_data_.utils = &utils_;
    in_data_.inter.progress = NoProgress;
    return true;
}

void FramePainter::Paint(const RenderSettings& settings, const uint32_t* inframe,
                         uint32_t* outframe) {
    if (inframe == nullptr || outframe == nullptr || input_ == nullptr) return;
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    PF_Pixel* const input = input_;
    PF_Pixel* const output = input_ + count;

    ToEnginePixels(inframe, input, count);

    PF_EffectWorld input_world = WorldOf(input, width_, height_);
    PF_EffectWorld output_world = WorldOf(output, width_, height_);
    // Strips whose middle line is transparent are left as cleared.
    const PF_Pixel transparent_black = {0, 0, 0, 0};
    standin::Fill(in_data_.effect_ref, &transparent_black, nullptr, &output_world);
    // Both worlds are unpadded and of one size, so the context is always made.
    RenderContext context;
    if (MakeRenderContext(&in_data_, &input_world, &output_world, PixelDepth8, &kColorSuite,
                          &kFillSuite, &context)) {
        // Our suites and progress never fail, and the settings come from the
        // controls' own ranges: no error can come back.
        PF_Err err = PF_Err_NONE;
        PaintStrips(context, settings, &err);
    }

    ToFrei0rPixels(output, outframe, count);
}

}  // namespace ostrel_frei0r
