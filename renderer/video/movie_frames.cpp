/*
 * Converts frames between ffmpeg's raw interleaved RGBA bytes and the host's worlds, in both
 * directions. WorldOf either reuses a world of the downsampled size and format or allocates one.
 * FillWorld then reads every downsample-th pixel of every downsample-th source row into it. For
 * 8-bit bytes going into an 8-bit world at full size, it takes a word-rotation path. FrameBytesOf
 * goes the other way: 8-bit worlds become RGB or RGBA bytes, 16-bit worlds go through ToFilePixel,
 * and float worlds are rounded to 16 bits.
 */
#include "renderer/video/movie_frames.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "renderer/image_io/image_file.h"

// The 16-bit channels are stored as uint16_t values through the byte vector, so their byte order
// is the host's own; on a big-endian build this stops compilation rather than swapping every
// channel.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "16-bit frames pass through ffmpeg as little-endian rgba64le");

namespace ostrel_render {
namespace {

// RGBA bytes, read as a little-endian word, turned into the host's ARGB
// bytes: one rotation a pixel, which the compiler does many at a time.
inline uint32_t RgbaToArgb(uint32_t rgba) { return (rgba << 8) | (rgba >> 24); }
// The inverse rotation, by 8 bits to the right. Bytes A,R,G,B read little-endian give the word
// 0xBBGGRRAA. Shifting right by 8 gives 0x00BBGGRR, and shifting left by 24 gives 0xAA000000.
// Together they make 0xAABBGGRR, stored as R,G,B,A.
inline uint32_t ArgbToRgba(uint32_t argb) { return (argb >> 8) | (argb << 24); }

// `width` is the source's full width, so a source row is width*4 channels; world row y reads
// source row y*downsample and world pixel x reads source pixel x*downsample. With width 1920 and
// downsample 2, world row 3 starts 3*2*7680 = 46080 channels in.
template <typename Pixel, typename FileChannel>
void FillWorld(const uint8_t* pixels, int width, int downsample, host_arithmetic::World* world) {
    // Counted in FileChannel units, not bytes, because the row pointer below is a FileChannel
    // pointer.
    const size_t row_values = static_cast<size_t>(width) * 4;
    const size_t step = static_cast<size_t>(downsample) * 4;
    for (A_long y = 0; y < world->height(); ++y) {
        const FileChannel* row = reinterpret_cast<const FileChannel*>(pixels) +
                                 static_cast<size_t>(y) * static_cast<size_t>(downsample) * row_values;
        Pixel* out = world->Row<Pixel>(y);
        // Chosen at compile time only for 8-bit bytes into an 8-bit world; memcpy reads and writes
        // the words without assuming alignment.
        if constexpr (std::is_same_v<Pixel, PF_Pixel> && std::is_same_v<FileChannel, uint8_t>) {
            if (downsample == 1) {
                static_assert(sizeof(PF_Pixel) == 4, "an 8-bit pixel is a word");
                for (A_long x = 0; x < world->width(); ++x) {
                    uint32_t word;
                    std::memcpy(&word, row + static_cast<size_t>(x) * 4, 4);
                    word = RgbaToArgb(word);
                    std::memcpy(out + x, &word, 4);
                }
                // This row is done; the general loop below is skipped.
                continue;
            }
        }
        // With downsample 1 the step is 4, so both loops read the same pixels; the first only
        // avoids multiplying by a run-time step.
        if (downsample == 1) {
            for (A_long x = 0; x < world->width(); ++x)
                out[x] = ToFramePixel<Pixel, FileChannel>(row + static_cast<size_t>(x) * 4, 4);
        } else {
            for (A_long x = 0; x < world->width(); ++x)
                out[x] = ToFramePixel<Pixel, FileChannel>(row + static_cast<size_t>(x) * step, 4);
        }
    }
}

// A unit value is scaled so 1.0 gives 65535 and is rounded half away from zero: 0.5 gives 32767.5,
// stored as 32768.
uint16_t SixteenBits(float value) {
    return static_cast<uint16_t>(std::lroundf(UnitInterval(value) * 65535.0f));
}

}  // namespace

// `bytes` is resized to exactly the packed size each call, so a vector reused across frames keeps
// its capacity. Rows are read through Row(y), so the output has no row padding, whatever the
// world's own row layout.
void FrameBytesOf(const host_arithmetic::World& world, bool alpha, std::vector<uint8_t>* bytes) {
    const size_t pixels = static_cast<size_t>(world.width()) * static_cast<size_t>(world.height());
    switch (world.pixel_format()) {
        case PF_PixelFormat_ARGB32: {
            // Without alpha only three bytes per pixel are written, in R,G,B order.
            if (!alpha) {
                bytes->resize(pixels * 3);
                uint8_t* out = bytes->data();
                for (A_long y = 0; y < world.height(); ++y) {
                    for (const PF_Pixel* p = world.Row<PF_Pixel>(y), *end = p + world.width(); p < end;
                         ++p, out += 3) {
                        out[0] = p->red;
                        out[1] = p->green;
                        out[2] = p->blue;
                    }
                }
                break;
            }
            // With alpha, each ARGB word is rotated back into RGBA byte order, four bytes per
            // pixel.
            bytes->resize(pixels * 4);
            uint8_t* out = bytes->data();
            for (A_long y = 0; y < world.height(); ++y) {
                const PF_Pixel* row = world.Row<PF_Pixel>(y);
                for (A_long x = 0; x < world.width(); ++x, out += 4) {
                    uint32_t word;
                    std::memcpy(&word, row + x, 4);
                    word = ArgbToRgba(word);
                    std::memcpy(out, &word, 4);
                }
            }
            break;
        }
        // Each pixel becomes four uint16_t values written by ToFilePixel, 8 bytes per pixel
        // whether or not `alpha` is set.
        case PF_PixelFormat_ARGB64: {
            bytes->resize(pixels * 8);
            uint16_t* out = reinterpret_cast<uint16_t*>(bytes->data());
            for (A_long y = 0; y < world.height(); ++y) {
                for (const PF_Pixel16* p = world.Row<PF_Pixel16>(y), *end = p + world.width();
                     p < end; ++p, out += 4)
                    ToFilePixel(*p, out);
            }
            break;
        }
        // The case reached for the float format: channels are written in R,G,B,A order at 16 bits,
        // alpha always included.
        default: {
            bytes->resize(pixels * 8);
            uint16_t* out = reinterpret_cast<uint16_t*>(bytes->data());
            for (A_long y = 0; y < world.height(); ++y) {
                for (const PF_PixelFloat* p = world.Row<PF_PixelFloat>(y), *end = p + world.width();
                     p < end; ++p, out += 4) {
                    out[0] = SixteenBits(p->red);
                    out[1] = SixteenBits(p->green);
                    out[2] = SixteenBits(p->blue);
                    out[3] = SixteenBits(p->alpha);
                }
            }
            break;
        }
    }
}

// `pixels` must hold width*height RGBA pixels at the full source size, with 16-bit channels when
// `deep`. A `reused` world that does not match in size and format is freed when this function
// returns.
std::unique_ptr<host_arithmetic::World> WorldOf(const std::vector<uint8_t>& pixels, bool deep,
                                                int width, int height, int downsample,
                                                RenderDepth depth,
                                                std::unique_ptr<host_arithmetic::World> reused) {
    const A_long world_width = DownsampledSize(width, downsample);
    const A_long world_height = DownsampledSize(height, downsample);
    std::unique_ptr<host_arithmetic::World> world;
    if (reused && reused->width() == world_width && reused->height() == world_height &&
        reused->pixel_format() == PixelFormatOf(depth))
        world = std::move(reused);
    else
        world = host_arithmetic::World::Allocate(world_width, world_height, PixelFormatOf(depth));
    // Allocation failure is returned as null for the caller to report; no pixel is read.
    if (!world) return nullptr;
    const uint8_t* data = pixels.data();
    // Three render depths times two source widths give six FillWorld instantiations; `deep` picks
    // the source channel type.
    switch (depth) {
        case RenderDepth::k8:
            deep ? FillWorld<PF_Pixel, uint16_t>(data, width, downsample, world.get())
                 : FillWorld<PF_Pixel, uint8_t>(data, width, downsample, world.get());
            break;
        case RenderDepth::k16:
            deep ? FillWorld<PF_Pixel16, uint16_t>(data, width, downsample, world.get())
                 : FillWorld<PF_Pixel16, uint8_t>(data, width, downsample, world.get());
            break;
        case RenderDepth::k32:
            deep ? FillWorld<PF_PixelFloat, uint16_t>(data, width, downsample, world.get())
                 : FillWorld<PF_PixelFloat, uint8_t>(data, width, downsample, world.get());
            break;
    }
    return world;
}

}  // namespace ostrel_render
