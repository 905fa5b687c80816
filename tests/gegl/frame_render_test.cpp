// The GEGL operation's frame render at every depth: the engine's direct path,
// reading and writing GEGL's own layout, against the host plug-in's way of
// painting (the frame converted to the host's layout and painted through the
// stand-in host's suites), and on 1, 2 and 3 workers, bit for bit.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "binding_support/rgba_pixels.h"
#include "binding_support/strip_pool.h"
#include "engine/render_context.h"
#include "engine/strip_scan.h"
#include "gegl/frame_render.h"
#include "host_arithmetic/ansi_services.h"
#include "host_arithmetic/color_services.h"
#include "host_arithmetic/fill_services.h"

namespace {

using ostrel_gegl::FrameRender;

constexpr long kWidth = 37, kHeight = 29;  // no strip width below divides them

// GEGL's red, green, blue, alpha, in the depth's channel type: runs of one
// colour, noise, transparent pixels and, in float, values no file holds.
std::vector<uint8_t> Picture(PixelDepth depth) {
    // Bytes per channel: 1 at 8 bits, 2 at 16 bits and 4 for float, so one pixel of four channels
    // takes 4, 8 or 16 bytes.
    const size_t channel = depth == PixelDepth8 ? 1 : depth == PixelDepth16 ? 2 : 4;
    std::vector<uint8_t> bytes(kWidth * kHeight * 4 * channel);
    // A fixed seed and a linear congruential step, so each call at a depth yields the same picture
    // and every render path below sees identical input.
    uint32_t state = 987654321u;
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, -0.25f, 1.75f,
                             std::numeric_limits<float>::infinity(), 1e-40f};
    for (long i = 0; i < kWidth * kHeight; ++i) {
        state = state * 1664525u + 1013904223u;
        // Runs cover pixels 0-4, 15-19, 30-34 and so on, each set to the one colour 0.2, 0.5, 0.8;
        // the pixels between take channel c from byte c of the state, scaled to 0..1.
        const bool run = (i / 5) % 3 == 0;
        float v[4];
        for (int c = 0; c < 3; ++c) {
            v[c] = run ? 0.2f + 0.3f * c : static_cast<float>((state >> (8 * c)) & 0xFF) / 255.0f;
        }
        // Every 13th pixel is fully transparent; the others take alpha 1, 0.875, 0.75 or 0.625
        // from i % 4.
        v[3] = i % 13 == 0 ? 0.0f : 1.0f - static_cast<float>(i % 4) / 8.0f;
        // Float only: pixel 3 gets NaN in red, pixel 20 gets -0 in blue, pixel 37 gets -0.25 in
        // green, cycling through the six values.
        if (depth == PixelDepthFloat && i % 17 == 3) v[i % 3] = hostile[(i / 17) % 6];
        for (int c = 0; c < 4; ++c) {
            uint8_t* at = &bytes[(static_cast<size_t>(i) * 4 + c) * channel];
            if (depth == PixelDepth8) {
                *at = static_cast<uint8_t>(std::lround(v[c] * 255.0f));
            } else if (depth == PixelDepth16) {
                // GEGL's 16-bit full scale is 65535; the bytes go in by memcpy, in the machine's
                // own byte order.
                const uint16_t s = static_cast<uint16_t>(std::lround(v[c] * 65535.0f));
                std::memcpy(at, &s, 2);
            } else {
                std::memcpy(at, &v[c], 4);
            }
        }
    }
    return bytes;
}

// The host's frame of the same pixels: alpha, red, green, blue, 16 bits at
// full scale 32768.
template <typename Value>
void ToHost(std::vector<uint8_t>& bytes, Value (*in)(Value)) {
    // Steps one pixel at a time, turning GEGL's red, green, blue, alpha into the host's
    // alpha-first order and converting each channel with `in`.
    for (size_t i = 0; i < bytes.size(); i += 4 * sizeof(Value)) {
        Value v[4];
        std::memcpy(v, &bytes[i], sizeof v);
        const Value host[4] = {in(v[3]), in(v[0]), in(v[1]), in(v[2])};
        std::memcpy(&bytes[i], host, sizeof host);
    }
}
template <typename Value>
void FromHost(std::vector<uint8_t>& bytes, Value (*out)(Value)) {
    for (size_t i = 0; i < bytes.size(); i += 4 * sizeof(Value)) {
        Value v[4];
        std::memcpy(v, &bytes[i], sizeof v);
        // The inverse of ToHost: alpha moves from first to last, and `out` converts each channel
        // back.
        const Value gegl[4] = {out(v[1]), out(v[2]), out(v[3]), out(v[0])};
        std::memcpy(&bytes[i], gegl, sizeof gegl);
    }
}
template <typename Value>
Value Same(Value v) {
    return v;
}
// The binding's own conversions between GEGL's 16-bit scale and the host's, so the reference path
// uses the same rounding as the plug-in.
uint16_t From16(uint16_t v) { return ostrel_binding::HostFrom16Bit(v); }
uint16_t To16(uint16_t v) { return ostrel_binding::HostTo16Bit(v); }

void Convert(std::vector<uint8_t>& bytes, PixelDepth depth, bool to_host) {
    if (depth == PixelDepth8) {
        // Only 16 bits changes scale; 8-bit and float channels are reordered and left as they are.
        to_host ? ToHost<uint8_t>(bytes, Same) : FromHost<uint8_t>(bytes, Same);
    } else if (depth == PixelDepth16) {
        to_host ? ToHost<uint16_t>(bytes, From16) : FromHost<uint16_t>(bytes, To16);
    } else {
        to_host ? ToHost<float>(bytes, Same) : FromHost<float>(bytes, Same);
    }
}

// As the plug-in paints: a cleared output, the strips through the suites.
std::vector<uint8_t> SuiteRender(const std::vector<uint8_t>& picture, PixelDepth depth,
                                 const RenderSettings& settings) {
    static const PF_ColorCallbacksFloatSuite1 colors = {
        host_arithmetic::RGBtoHLS, host_arithmetic::HLStoRGB, host_arithmetic::Luminance};
    static const PF_FillMatteSuite2 fills = {host_arithmetic::Fill, host_arithmetic::Fill16,
                                             host_arithmetic::FillFloat};
    std::vector<uint8_t> input = picture, output(picture.size(), 0);
    Convert(input, depth, true);
    PF_UtilCallbacks utils{};
    utils.ansi = host_arithmetic::AnsiCallbacks();
    PF_InData in_data{};
    in_data.utils = &utils;
    // A progress callback that always succeeds, so the paint never stops part way.
    in_data.inter.progress = [](PF_ProgPtr, A_long, A_long) -> PF_Err { return PF_Err_NONE; };
    // The rows have no padding: 37 pixels of 4 channels, e.g. 296 bytes at 16 bits.
    const A_long row_bytes = static_cast<A_long>(picture.size() / kHeight);
    PF_EffectWorld in_world{}, out_world{};
    in_world.data = input.data();
    out_world.data = output.data();
    in_world.rowbytes = out_world.rowbytes = row_bytes;
    in_world.width = out_world.width = kWidth;
    in_world.height = out_world.height = kHeight;
    RenderContext context;
    // EXPECT rather than ASSERT: an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(
        MakeRenderContext(&in_data, &in_world, &out_world, depth, &colors, &fills, &context));
    PF_Err err = PF_Err_NONE;
    PaintStrips(context, settings, &err);
    EXPECT_EQ(err, PF_Err_NONE);
    // Back into GEGL's layout, so the result compares byte for byte with FrameRender's output.
    Convert(output, depth, false);
    return output;
}

std::vector<uint8_t> FrameRenderOf(const std::vector<uint8_t>& picture, PixelDepth depth,
                                   const RenderSettings& settings,
                                   ostrel_binding::StripPool* pool) {
    FrameRender frame;
    EXPECT_TRUE(frame.Allocate(kWidth, kHeight, depth));
    std::memcpy(frame.input(), picture.data(), picture.size());
    // A null pool is the single-worker case the test compares against the pools of two and three.
    EXPECT_EQ(frame.Render(settings, pool), 0);
    const auto* out = static_cast<const uint8_t*>(frame.output());
    return std::vector<uint8_t>(out, out + picture.size());
}

// The image and the result in memory of their own, as GEGL's buffers are:
// rectangles copied in and out, each pixel of the result counted as written.
class VectorIo final : public ostrel_gegl::FrameIo {
  public:
    // One write counter per pixel; the counters are atomic because Write may be called from
    // several workers at once.
    VectorIo(const std::vector<uint8_t>& picture, size_t pixel_bytes)
        : picture_(picture), pixel_bytes_(pixel_bytes), result(picture.size()),
          writes(picture.size() / pixel_bytes) {}

    void Read(long x, long y, long width, long height, void* pixels,
              size_t row_bytes) override {
        Copy(x, y, width, height, row_bytes, [&](size_t image, size_t frame) {
            std::memcpy(static_cast<uint8_t*>(pixels) + frame, &picture_[image], pixel_bytes_);
        });
    }
    void Write(long x, long y, long width, long height, const void* pixels,
               size_t row_bytes) override {
        Copy(x, y, width, height, row_bytes, [&](size_t image, size_t frame) {
            std::memcpy(&result[image], static_cast<const uint8_t*>(pixels) + frame, pixel_bytes_);
            // Counts each pixel written, so FrameRenderThroughIo can find bands that overlap or
            // leave gaps.
            ++writes[image / pixel_bytes_];
        });
    }

  private:
    template <typename Each>
    void Copy(long x, long y, long width, long height, size_t row_bytes, Each&& each) {
        // A failed ASSERT only returns from Copy, leaving the rectangle uncopied while the test is
        // already marked failed.
        ASSERT_TRUE(x >= 0 && y >= 0 && x + width <= kWidth && y + height <= kHeight);
        for (long row = y; row < y + height; ++row) {
            for (long column = x; column < x + width; ++column) {
                // `pixels` points at the rectangle's first pixel.
                each((static_cast<size_t>(row) * kWidth + static_cast<size_t>(column)) *
                         pixel_bytes_,
                     static_cast<size_t>(row - y) * row_bytes +
                         static_cast<size_t>(column - x) * pixel_bytes_);
            }
        }
    }

    // Held by reference: the picture must outlive the VectorIo.
    const std::vector<uint8_t>& picture_;
    const size_t pixel_bytes_;

  public:
    std::vector<uint8_t> result;
    std::vector<std::atomic<int>> writes;
};

// Through the io, band by band: every pixel of the result written once.
std::vector<uint8_t> FrameRenderThroughIo(const std::vector<uint8_t>& picture, PixelDepth depth,
                                          const RenderSettings& settings,
                                          ostrel_binding::StripPool* pool) {
    FrameRender frame;
    EXPECT_TRUE(frame.Allocate(kWidth, kHeight, depth));
    VectorIo io(picture, ostrel_gegl::BytesPerPixelAt(depth));
    EXPECT_EQ(frame.Render(settings, pool, &io), 0);
    for (const std::atomic<int>& count : io.writes) {
        // Reports only the first pixel not written exactly once, so one bad band does not flood
        // the log.
        if (count != 1) {
            ADD_FAILURE() << "a pixel of the result written " << count << " times";
            break;
        }
    }
    return io.result;
}

TEST(FrameRender, EveryDepthAndModeAsThePluginPaintsOnAnyNumberOfWorkers) {
    // Both pools are built once and reused across every case.
    ostrel_binding::StripPool two(2), three(3);
    for (PixelDepth depth : {PixelDepth8, PixelDepth16, PixelDepthFloat}) {
        const std::vector<uint8_t> picture = Picture(depth);
        // Walks the modes by value, from CompareRgb to CompareSaturation.
        for (A_long mode = CompareRgb; mode <= CompareSaturation; ++mode) {
            for (A_long direction : {DirectionHorizontal, DirectionVertical}) {
                for (A_long width : {1, 2, 4, 10}) {
                    RenderSettings settings{};
                    settings.scale = 1.0;
                    settings.direction = direction;
                    // Each strip width also selects a different mix of settings: width 2 inverts,
                    // width 4 needs runs of 3 and paints edges in colour, width 10 draws edges 2
                    // thick and inverts colours.
                    settings.invert = width == 2;
                    settings.strip_width = width;
                    settings.min_length = width == 4 ? 3 : 1;
                    settings.mode = mode;
                    settings.threshold = 12 << 16;
                    settings.edge_thickness = width == 10 ? 2 : 1;
                    settings.edge_mode = width == 4 ? EdgeModeColor : EdgeModeLightness;
                    settings.edge_color = PF_Pixel{255, 40, 120, 200};
                    settings.edge_lightness = 1 << 16;
                    settings.color_invert = width == 10;
                    SCOPED_TRACE(::testing::Message() << "depth " << depth << " mode " << mode
                                                      << " direction " << direction << " width "
                                                      << width);
                    // The suite render is the reference; each direct and band-by-band render must
                    // equal it bit for bit, at every worker count.
                    const std::vector<uint8_t> expected = SuiteRender(picture, depth, settings);
                    EXPECT_EQ(FrameRenderOf(picture, depth, settings, nullptr), expected);
                    EXPECT_EQ(FrameRenderOf(picture, depth, settings, &two), expected);
                    EXPECT_EQ(FrameRenderOf(picture, depth, settings, &three), expected);
                    // Read and written band by band, on the workers.
                    EXPECT_EQ(FrameRenderThroughIo(picture, depth, settings, nullptr), expected);
                    EXPECT_EQ(FrameRenderThroughIo(picture, depth, settings, &two), expected);
                    EXPECT_EQ(FrameRenderThroughIo(picture, depth, settings, &three), expected);
                }
            }
        }
    }
}

}  // namespace
