// Reading files into frames and frames into files: the depth conversions with
// exact values at the ends of each range, channel layouts, unassociated
// alpha, down-sampling, and the temporary output that replaces a file only
// when complete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

#include "renderer/image_io/image_reading.h"
#include "renderer/image_io/image_writing.h"
#include "tests/renderer/image_files.h"
#include "tests/support/picture.h"
#include "tests/support/temporary_directory.h"

namespace ostrel_render {
namespace {

using ostrel_render_test::ImageContents;
using ostrel_render_test::ReadImage;
using ostrel_render_test::WriteImage;
using ostrel_test::ChannelAt;
using ostrel_test::ReadBytes;
using ostrel_test::TemporaryDirectory;

// A budget of 4 GiB, far above what these small frames need, so the reads here are not turned down
// for memory; FrameSize passes its own smaller budgets instead.
constexpr uint64_t kPlentyOfMemory = uint64_t{1} << 32;
// Const and false, so nothing can set it and no read or write here is cancelled.
const std::atomic<bool> kNoCancel{false};

// Builds an OutputRequest for a whole frame: the window and the full size are both set to the
// frame's own width and height. Create may refuse, and the status and message say why, but it must
// not warn for any format these tests use. The outcome is returned so that callers can check
// either success or the refusal they expect.
Outcome CreateOutput(const std::string& path, RenderDepth depth, int width, int height,
                     std::unique_ptr<PendingOutput>* output) {
    OutputRequest request;
    request.path = path;
    request.depth = depth;
    request.width = width;
    request.height = height;
    request.windows.width = request.windows.full_width = width;
    request.windows.height = request.windows.full_height = height;
    std::string warning;
    const Outcome outcome = PendingOutput::Create(request, output, &warning);
    // Checked even when Create refuses, so a refused format must answer through the status and
    // message alone.
    EXPECT_EQ(warning, "");
    return outcome;
}

// Writes, flushes and reads back the frame; an exact format warns of nothing.
Outcome WriteFrame(PendingOutput& output, const host_arithmetic::World& frame) {
    // The warning is gathered only to check that it stays empty; any failure travels in the
    // outcome.
    std::string warning;
    const Outcome outcome = output.Write(frame, kNoCancel, &warning);
    EXPECT_EQ(warning, "");
    return outcome;
}

// Opens the file, then reads one frame at the given depth, keeping every downsample-th pixel. A
// failed open records a test failure and returns null. A failed read records one too, but returns
// whatever frame the reader left, which may be null, so callers assert on the pointer before using
// it.
std::unique_ptr<host_arithmetic::World> ReadFrameOf(const std::string& path, RenderDepth depth,
                                                    int downsample = 1) {
    std::unique_ptr<ImageReader> reader;
    const Outcome opened = ImageReader::Open(path, kPlentyOfMemory, kNoCancel, &reader);
    EXPECT_TRUE(opened.ok()) << opened.message;
    // Stops here, because after a failed open there is no reader to read from.
    if (!opened.ok()) return nullptr;
    std::unique_ptr<host_arithmetic::World> frame;
    // The same generous budget and unset cancel flag as the open.
    const Outcome read = reader->ReadFrame(depth, downsample, kPlentyOfMemory, kNoCancel, &frame);
    EXPECT_TRUE(read.ok()) << read.message;
    return frame;
}

// ---- Conversion in ----------------------------------------------------------

struct InCase {
    // The case's name, shown by PrintTo and used as the instantiated test's suffix.
    const char* name;
    const char* file;  // the extension chooses the format
    // The sample type stored in the file.
    OIIO::TypeDesc type;
    // The depth the frame is read at; the frame's pixel format must be PixelFormatOf of it.
    RenderDepth depth;
    std::vector<float> file_values;  // each written to all four channels of a pixel
    // The expected channel value for the pixel at the same index in file_values, in the frame's
    // own scale: 0..255 at 8 bits, 0..32768 at 16 bits, float at 32 bits.
    std::vector<double> frame_values;
};

// Lets googletest print a parameter by its name instead of as raw bytes.
void PrintTo(const InCase& c, std::ostream* os) { *os << c.name; }

class ConversionIn : public ::testing::TestWithParam<InCase> {};

// One row of pixels, one per file value, so pixel x carries file_values[x] and must read back as
// frame_values[x] in every channel.
TEST_P(ConversionIn, GivesExactFrameValues) {
    const InCase& c = GetParam();
    TemporaryDirectory directory;
    const int width = static_cast<int>(c.file_values.size());
    std::vector<float> pixels;
    // Repeats each value across R, G, B and A, so one expected number checks all four channels and
    // alpha goes through the same conversion as colour.
    for (float value : c.file_values) pixels.insert(pixels.end(), 4, value);
    // Integer values are given as the integers themselves; OpenImageIO turns
    // v / full scale back into v exactly.
    std::vector<float> written = pixels;
    // Full scale of the file type: 255 for UINT8, 65535 for UINT16, and 1 for half and float,
    // whose values are written as given. For example, 128 in the 8_to_8 row is written as 128 /
    // 255 ≈ 0.50196 and stored as 128.
    const double scale = c.type == OIIO::TypeDesc::UINT8    ? 255.0
                         : c.type == OIIO::TypeDesc::UINT16 ? 65535.0
                                                            : 1.0;
    for (float& value : written) value = static_cast<float>(value / scale);
    // The data is handed over as FLOAT and stored as c.type, so OpenImageIO converts it to the
    // file's sample type.
    ASSERT_TRUE(WriteImage(directory.File(c.file), width, 1, 4, c.type, OIIO::TypeDesc::FLOAT,
                           written.data()));

    std::unique_ptr<host_arithmetic::World> frame = ReadFrameOf(directory.File(c.file), c.depth);
    ASSERT_TRUE(frame);
    // Asserted first, so a frame at the wrong depth stops the case before any value is compared.
    ASSERT_EQ(frame->pixel_format(), PixelFormatOf(c.depth));
    for (int x = 0; x < width; ++x) {
        for (int channel = 0; channel < 4; ++channel) {
            // Exact comparison: each table value is the one number the conversion must give, not
            // an approximation.
            EXPECT_EQ(ChannelAt(*frame, x, 0, channel), c.frame_values[x])
                << "file value " << c.file_values[x] << ", channel " << channel;
        }
    }
}

// Half holds this value exactly, so the half_widened row can expect it back unchanged after
// widening to float.
const float kHalfOfTenth = 0.0999755859375f;  // 0.1 as the nearest half
// The clamped rows expect this NaN to arrive as 0 at 8 and 16 bits.
const float kNan = std::numeric_limits<float>::quiet_NaN();

// Integer rows sit on rounding boundaries. In 16_to_16, v × 32768 / 65535 is taken to the nearest
// integer: 3 gives 1.50002, so 2, and 65534 gives 32767.49999, so 32767. In 8_to_16, v × 32768 /
// 255 is used, so 1 gives 128.5 and becomes 129. In 16_to_8, v × 255 / 65535 is used: 128 gives
// 0.498, so 0, and 129 gives 0.502, so 1. Float values outside 0..1 go to the ends, and 0.5 gives
// 128 or 16384. The 32-bit rows divide in float, as 51 / 255.0f, because 0.2 computed in double is
// a different number.
INSTANTIATE_TEST_SUITE_P(Table, ConversionIn,
                         ::testing::Values(InCase{"8_to_8",
                                                  "a.png",
                                                  OIIO::TypeDesc::UINT8,
                                                  RenderDepth::k8,
                                                  {0, 1, 128, 254, 255},
                                                  {0, 1, 128, 254, 255}},
                                           InCase{"16_to_16",
                                                  "a.png",
                                                  OIIO::TypeDesc::UINT16,
                                                  RenderDepth::k16,
                                                  {0, 1, 2, 3, 32767, 65534, 65535},
                                                  {0, 1, 1, 2, 16384, 32767, 32768}},
                                           InCase{"8_to_16",
                                                  "a.png",
                                                  OIIO::TypeDesc::UINT8,
                                                  RenderDepth::k16,
                                                  {0, 1, 127, 128, 255},
                                                  {0, 129, 16320, 16448, 32768}},
                                           InCase{"8_to_32",
                                                  "a.png",
                                                  OIIO::TypeDesc::UINT8,
                                                  RenderDepth::k32,
                                                  {0, 51, 255},
                                                  {0.0, static_cast<double>(51 / 255.0f), 1.0}},
                                           InCase{
                                               "16_to_32",
                                               "a.tif",
                                               OIIO::TypeDesc::UINT16,
                                               RenderDepth::k32,
                                               {0, 13107, 65535},
                                               {0.0, static_cast<double>(13107 / 65535.0f), 1.0}},
                                           InCase{"16_to_8",
                                                  "a.tif",
                                                  OIIO::TypeDesc::UINT16,
                                                  RenderDepth::k8,
                                                  {0, 128, 129, 65406, 65407, 65535},
                                                  {0, 0, 1, 254, 255, 255}},
                                           InCase{"float_to_32_unchanged",
                                                  "a.exr",
                                                  OIIO::TypeDesc::FLOAT,
                                                  RenderDepth::k32,
                                                  {-0.5f, 0.0f, 0.25f, 1.0f, 2.0f},
                                                  {-0.5, 0.0, 0.25, 1.0, 2.0}},
                                           InCase{"half_widened",
                                                  "a.exr",
                                                  OIIO::TypeDesc::HALF,
                                                  RenderDepth::k32,
                                                  {kHalfOfTenth, 1.0f, 65504.0f},
                                                  {kHalfOfTenth, 1.0, 65504.0}},
                                           InCase{"float_to_8_clamped",
                                                  "a.tif",
                                                  OIIO::TypeDesc::FLOAT,
                                                  RenderDepth::k8,
                                                  {-0.5f, 0.0f, 0.5f, 1.0f, 2.0f, kNan},
                                                  {0, 0, 128, 255, 255, 0}},
                                           InCase{"float_to_16_clamped",
                                                  "a.tif",
                                                  OIIO::TypeDesc::FLOAT,
                                                  RenderDepth::k16,
                                                  {-1.0f, 0.0f, 0.5f, 1.0f, 1.5f, kNan},
                                                  {0, 0, 16384, 32768, 32768, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// NaN becomes 0 before any conversion to an integer. Through a file the
// table above cannot tell a NaN that reached lroundf (whose result is then
// unspecified, and happens to narrow to 0 here) from one that did not.
TEST(ConversionInOfNan, IsZeroBeforeItBecomesAnInteger) {
    // Both signs, so a NaN's sign bit cannot lead it down another path.
    for (const float nan : {kNan, -kNan}) {
        EXPECT_EQ(ostrel_render::UnitInterval(nan), 0.0f);
        // Starts at 1, not 0, so the check fails if ToFrameChannel leaves the channel untouched
        // instead of writing 0.
        A_u_char eight = 1;
        ostrel_render::ToFrameChannel(nan, &eight);
        EXPECT_EQ(eight, 0);
        A_u_short sixteen = 1;
        // The same check for a 16-bit channel, again starting from a non-zero value.
        ostrel_render::ToFrameChannel(nan, &sixteen);
        EXPECT_EQ(sixteen, 0);
    }
}

// Channel layouts map to red, green, blue and alpha as the table shows. One channel is grey,
// copied to all three colours with opaque alpha. Two channels are grey and alpha. Three are RGB
// with alpha 255. Four pass through, and a fifth channel is dropped.
TEST(ConversionInChannels, GreyAlphaRgbAndExtraChannels) {
    struct Case {
        // The number of channels written to the file, which is also the file pixel's length.
        int channels;
        std::vector<uint8_t> file_pixel;
        std::vector<double> frame_pixel;  // red, green, blue, alpha
    };
    const Case cases[] = {
        {1, {7}, {7, 7, 7, 255}},           {2, {7, 9}, {7, 7, 7, 9}},
        {3, {1, 2, 3}, {1, 2, 3, 255}},     {4, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {5, {1, 2, 3, 4, 5}, {1, 2, 3, 4}},
    };
    TemporaryDirectory directory;
    for (const Case& c : cases) {
        // Each layout gets a file of its own, named by its channel count.
        const std::string path = directory.File("c" + std::to_string(c.channels) + ".tif");
        ASSERT_TRUE(WriteImage(path, 1, 1, c.channels, c.file_pixel));
        // Read at 8 bits, so the expected values are the file's bytes themselves, and a missing
        // alpha is 255.
        std::unique_ptr<host_arithmetic::World> frame = ReadFrameOf(path, RenderDepth::k8);
        ASSERT_TRUE(frame);
        for (int channel = 0; channel < 4; ++channel) {
            EXPECT_EQ(ChannelAt(*frame, 0, 0, channel), c.frame_pixel[channel])
                << c.channels << " channels, channel " << channel;
        }
    }
}

// Alpha absent from the file becomes the full scale of the depth read at: 255 at 8 bits, 32768 at
// 16 bits (the frame's 16-bit scale, not 65535) and 1.0 at 32 bits.
TEST(ConversionInChannels, MissingAlphaIsTheDepthsFullScale) {
    TemporaryDirectory directory;
    const std::string path = directory.File("rgb.png");
    ASSERT_TRUE(WriteImage(path, 1, 1, 3, std::vector<uint8_t>{10, 20, 30}));
    // The same RGB file is read three times, and only channel 3, alpha, is checked.
    EXPECT_EQ(ChannelAt(*ReadFrameOf(path, RenderDepth::k8), 0, 0, 3), 255);
    EXPECT_EQ(ChannelAt(*ReadFrameOf(path, RenderDepth::k16), 0, 0, 3), 32768);
    EXPECT_EQ(ChannelAt(*ReadFrameOf(path, RenderDepth::k32), 0, 0, 3), 1.0);
}

// Alpha here is not associated with colour. Pixel 0 is fully transparent and pixel 1 about half
// covered, yet both must keep red 200, green 100 and blue 50. Had colour been multiplied by alpha
// on the way in or out, pixel 0 would come back black and pixel 1 at about half its values.
TEST(UnassociatedAlpha, ColourUnderTransparentAndTranslucentAlphaIsKept) {
    TemporaryDirectory directory;
    const std::vector<uint8_t> pixels = {200, 100, 50, 0, 200, 100, 50, 128};
    // PNG and TIFF both, each read and then written back out.
    for (const char* name : {"a.png", "a.tif"}) {
        const std::string path = directory.File(name);
        ASSERT_TRUE(WriteImage(path, 2, 1, 4, pixels));
        // At 8 bits the frame values are the file's bytes, so they compare against the same pixels
        // array.
        std::unique_ptr<host_arithmetic::World> frame = ReadFrameOf(path, RenderDepth::k8);
        ASSERT_TRUE(frame);
        for (int x = 0; x < 2; ++x) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(ChannelAt(*frame, x, 0, c), pixels[x * 4 + c]) << name;
            }
        }
        // And out again, unchanged.
        const std::string copy = directory.File(std::string("copy-") + name);
        // The round trip goes through PendingOutput: create, write, commit, then read the
        // committed file with the test kit's reader.
        std::unique_ptr<PendingOutput> output;
        ASSERT_TRUE(CreateOutput(copy, RenderDepth::k8, 2, 1, &output).ok());
        const Outcome wrote = WriteFrame(*output, *frame);
        ASSERT_TRUE(wrote.ok()) << wrote.message;
        // Without Commit the copy would not exist under its name, as the PendingOutputFiles tests
        // check.
        ASSERT_TRUE(output->Commit().ok());
        const ImageContents written = ReadImage(copy);
        ASSERT_EQ(written.channels, 4);
        for (int x = 0; x < 2; ++x) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(written.At<uint8_t>(x, 0, c), pixels[x * 4 + c]) << name;
            }
        }
    }
}

// Each pixel stores its own x in red and its y in green, so a frame pixel's red and green tell
// which file pixel it came from. At factor n, frame pixel (x, y) must hold (x·n, y·n).
TEST(Downsample, KeepsEveryNthPixelOfEveryNthRowFromZero) {
    TemporaryDirectory directory;
    const int width = 7, height = 5;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {uint8_t(x), uint8_t(y), 0, 255});
    }
    const std::string path = directory.File("grid.png");
    ASSERT_TRUE(WriteImage(path, width, height, 4, pixels));
    // Factors 1 to 3, and 8, which is larger than both sides and so leaves the single pixel (0,
    // 0).
    for (int n : {1, 2, 3, 8}) {
        std::unique_ptr<host_arithmetic::World> frame = ReadFrameOf(path, RenderDepth::k8, n);
        ASSERT_TRUE(frame);
        // Sizes round up: 7 wide gives 4 at n = 2 and 3 at n = 3; 5 high gives 3 and 2. Row and
        // column 0 are kept, so the last index kept is (size − 1)·n, inside the file; for example,
        // 6 of 7 at n = 3.
        EXPECT_EQ(frame->width(), (width + n - 1) / n) << n;
        EXPECT_EQ(frame->height(), (height + n - 1) / n) << n;
        for (int y = 0; y < frame->height(); ++y) {
            for (int x = 0; x < frame->width(); ++x) {
                EXPECT_EQ(ChannelAt(*frame, x, y, 0), x * n) << n;
                EXPECT_EQ(ChannelAt(*frame, x, y, 1), y * n) << n;
            }
        }
    }
}

// ---- Conversion out -----------------------------------------------------------

TEST(ConversionOut, SixteenBitFramesScaleToTheFilesFullRange) {
    // Frame value -> file value; values above full scale saturate.
    const std::vector<std::pair<A_u_short, uint16_t>> cases = {
        {0, 0},         {1, 2},         {2, 4},         {16384, 32768},
        {32767, 65533}, {32768, 65535}, {40000, 65535}, {65535, 65535}};
    // One pixel per case along a single row, in the 16-bit frame format, whose full scale is
    // 32768. File values are frame × 65535 / 32768 to the nearest integer: 1 gives 1.99997, so 2;
    // 16384 gives 32767.5, so 32768; 32767 gives 65533.00003, so 65533.
    std::unique_ptr<host_arithmetic::World> frame = host_arithmetic::World::Allocate(
        static_cast<A_long>(cases.size()), 1, PF_PixelFormat_ARGB64);
    ASSERT_TRUE(frame);
    for (size_t x = 0; x < cases.size(); ++x) {
        const A_u_short v = cases[x].first;
        // All four fields get the same value, so their order does not matter to the check.
        frame->At<PF_Pixel16>(static_cast<A_long>(x), 0) = PF_Pixel16{v, v, v, v};
    }
    TemporaryDirectory directory;
    // PNG and TIFF must scale in the same way.
    for (const char* name : {"out.png", "out.tif"}) {
        std::unique_ptr<PendingOutput> output;
        const std::string path = directory.File(name);
        ASSERT_TRUE(CreateOutput(path, RenderDepth::k16, frame->width(), 1, &output).ok());
        const Outcome wrote = WriteFrame(*output, *frame);
        ASSERT_TRUE(wrote.ok()) << wrote.message;
        ASSERT_TRUE(output->Commit().ok());
        const ImageContents written = ReadImage(path);
        // The file must hold 16-bit samples for the uint16_t reads below to mean anything.
        ASSERT_EQ(written.format, OIIO::TypeDesc::UINT16) << name;
        for (size_t x = 0; x < cases.size(); ++x) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(written.At<uint16_t>(static_cast<int>(x), 0, c), cases[x].second)
                    << name << ": frame value " << cases[x].first;
            }
        }
    }
}

// 8-bit and float frames go out without scaling. Only the channel order changes, from the frame's
// alpha, red, green, blue to the file's red, green, blue, alpha.
TEST(ConversionOut, EightBitAndFloatFramesAreWrittenUnchanged) {
    TemporaryDirectory directory;
    std::unique_ptr<host_arithmetic::World> frame8 =
        host_arithmetic::World::Allocate(2, 1, PF_PixelFormat_ARGB32);
    frame8->At<PF_Pixel>(0, 0) = PF_Pixel{0, 255, 1, 254};  // alpha, red, green, blue
    frame8->At<PF_Pixel>(1, 0) = PF_Pixel{255, 0, 128, 7};
    std::unique_ptr<PendingOutput> output;
    ASSERT_TRUE(CreateOutput(directory.File("8.png"), RenderDepth::k8, 2, 1, &output).ok());
    ASSERT_TRUE(WriteFrame(*output, *frame8).ok());
    ASSERT_TRUE(output->Commit().ok());
    const ImageContents written8 = ReadImage(directory.File("8.png"));
    ASSERT_EQ(written8.format, OIIO::TypeDesc::UINT8);
    // Frame pixel 0, {0, 255, 1, 254}, becomes {255, 1, 254, 0}: alpha moves from first to last,
    // and the colour under alpha 0 is kept.
    const uint8_t expected8[2][4] = {{255, 1, 254, 0}, {0, 128, 7, 255}};  // RGBA
    for (int x = 0; x < 2; ++x) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(written8.At<uint8_t>(x, 0, c), expected8[x][c]);
    }

    std::unique_ptr<host_arithmetic::World> frame32 =
        host_arithmetic::World::Allocate(2, 1, PF_PixelFormat_ARGB128);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values beyond 0..1, a tiny 1e-30, and NaN. Both 1e-30 and 65536 lie outside what half can
    // hold, so an exact match also shows the file kept full floats.
    frame32->At<PF_PixelFloat>(0, 0) = PF_PixelFloat{0.0f, -0.5f, 2.0f, 1e-30f};
    frame32->At<PF_PixelFloat>(1, 0) = PF_PixelFloat{1.0f, 0.1f, 65536.0f, nan};
    // EXR and TIFF both at 32 bits; the same unique_ptr takes a fresh output each time.
    for (const char* name : {"32.exr", "32.tif"}) {
        ASSERT_TRUE(CreateOutput(directory.File(name), RenderDepth::k32, 2, 1, &output).ok());
        ASSERT_TRUE(WriteFrame(*output, *frame32).ok());
        ASSERT_TRUE(output->Commit().ok());
        const ImageContents written = ReadImage(directory.File(name));
        ASSERT_EQ(written.format, OIIO::TypeDesc::FLOAT) << name;
        const float expected[2][4] = {{-0.5f, 2.0f, 1e-30f, 0.0f}, {0.1f, 65536.0f, nan, 1.0f}};
        for (int x = 0; x < 2; ++x) {
            for (int c = 0; c < 4; ++c) {
                const float value = written.At<float>(x, 0, c);
                // NaN is unequal to itself, so it is checked with isnan rather than EXPECT_EQ.
                if (std::isnan(expected[x][c])) {
                    EXPECT_TRUE(std::isnan(value)) << name;
                } else {
                    EXPECT_EQ(value, expected[x][c]) << name << " pixel " << x << " channel " << c;
                }
            }
        }
    }
}

// ---- Output formats and the temporary file ---------------------------------------

TEST(PendingOutputFormats, RefusesFormatsThatCannotHoldTheDepthAndSuggestsOne) {
    struct Case {
        const char* name;
        RenderDepth depth;
        // The expected Outcome status: kExitWritten when Create accepts, kExitUsage when it
        // refuses.
        int status;
        const char* suggestion;  // part of the message, when refused
    };
    // PNG takes 8 and 16 bits but not float, EXR takes only float, and TIFF takes float too. JPEG
    // is refused even at 8 bits, and an unknown extension gets the .png suggestion.
    const Case cases[] = {
        {"out.png", RenderDepth::k8, kExitWritten, ""},
        {"out.png", RenderDepth::k16, kExitWritten, ""},
        {"out.png", RenderDepth::k32, kExitUsage, ".exr"},
        {"out.jpg", RenderDepth::k8, kExitUsage, ".png"},  // no alpha
        {"out.exr", RenderDepth::k8, kExitUsage, ".png"},
        {"out.exr", RenderDepth::k16, kExitUsage, ".png"},
        {"out.exr", RenderDepth::k32, kExitWritten, ""},
        {"out.tif", RenderDepth::k32, kExitWritten, ""},
        {"out.notaformat", RenderDepth::k8, kExitUsage, ".png"},
    };
    for (const Case& c : cases) {
        // A fresh directory per case, so List() shows only what that case left behind.
        TemporaryDirectory directory;
        std::unique_ptr<PendingOutput> output;
        const Outcome outcome = CreateOutput(directory.File(c.name), c.depth, 4, 4, &output);
        EXPECT_EQ(outcome.status, c.status) << c.name << " at " << DepthName(c.depth);
        // A refusal must hand back no output object, name the file and the suggested extension in
        // its message, and create no file or temporary.
        if (c.status != kExitWritten) {
            EXPECT_FALSE(output);
            EXPECT_NE(outcome.message.find(c.name), std::string::npos) << outcome.message;
            EXPECT_NE(outcome.message.find(c.suggestion), std::string::npos) << outcome.message;
            EXPECT_TRUE(directory.List().empty()) << c.name << ": a file was left behind";
        }
    }
}

// An output destroyed without Commit must leave the existing file's bytes, and the directory, as
// they were.
TEST(PendingOutputFiles, AnUncommittedOutputLeavesTheExistingFileAndNoTemporary) {
    TemporaryDirectory directory;
    const std::string path = directory.File("out.png");
    ASSERT_TRUE(WriteImage(path, 1, 1, 4, std::vector<uint8_t>{1, 2, 3, 4}));
    // The exact bytes before the write, compared again after writing and after the output is gone.
    const std::string before = ReadBytes(path);
    std::unique_ptr<host_arithmetic::World> frame =
        host_arithmetic::World::Allocate(3, 2, PF_PixelFormat_ARGB32);
    {
        std::unique_ptr<PendingOutput> output;
        ASSERT_TRUE(CreateOutput(path, RenderDepth::k8, 3, 2, &output).ok());
        // Create alone adds nothing to the directory; only out.png is listed.
        EXPECT_EQ(directory.List().size(), 1u) << "no temporary file before the frame is written";
        const Outcome wrote = WriteFrame(*output, *frame);
        ASSERT_TRUE(wrote.ok()) << wrote.message;
        EXPECT_EQ(directory.List().size(), 1u) << "the written file has no name until committed";
        EXPECT_EQ(ReadBytes(path), before);
    }
    // The output went out of scope uncommitted, yet the file still holds its old bytes and nothing
    // else was left.
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(directory.List(), std::vector<std::string>{"out.png"});
}

// Committing replaces the file under its name. The replacement takes the old file's permission
// bits, here 0640, while a file that did not exist gets NewFileMode().
TEST(PendingOutputFiles, ReplacesAtCommitKeepingTheReplacedFilesPermissions) {
    TemporaryDirectory directory;
    const std::string path = directory.File("out.png");
    ASSERT_TRUE(WriteImage(path, 1, 1, 4, std::vector<uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::unique_ptr<host_arithmetic::World> frame =
        host_arithmetic::World::Allocate(3, 2, PF_PixelFormat_ARGB32);
    std::unique_ptr<PendingOutput> output;
    ASSERT_TRUE(CreateOutput(path, RenderDepth::k8, 3, 2, &output).ok());
    ASSERT_TRUE(WriteFrame(*output, *frame).ok());
    ASSERT_TRUE(output->Commit().ok());
    // Releases the output before the checks, so they see the directory after the output is done
    // with it.
    output.reset();
    // Width 3 shows that the new frame replaced the 1×1 original.
    EXPECT_EQ(ReadImage(path).width, 3);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // Only the permission bits are compared, because st_mode also carries the file type.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(directory.List(), std::vector<std::string>{"out.png"});

    const std::string fresh = directory.File("fresh.png");
    ASSERT_TRUE(CreateOutput(fresh, RenderDepth::k8, 3, 2, &output).ok());
    ASSERT_TRUE(WriteFrame(*output, *frame).ok());
    ASSERT_TRUE(output->Commit().ok());
    ASSERT_EQ(stat(fresh.c_str(), &status), 0);
    // With no earlier file to take them from, the new file's bits must equal NewFileMode().
    EXPECT_EQ(status.st_mode & 0777, NewFileMode());
}

// Create succeeds for a path in a directory that does not exist. The failure comes at Write, as
// kExitFailed, with the full path in its message.
TEST(PendingOutputFiles, AMissingDirectoryIsAWriteFailureNamingTheFile) {
    TemporaryDirectory directory;
    std::unique_ptr<PendingOutput> output;
    const std::string path = directory.File("no/such/out.png");
    ASSERT_TRUE(CreateOutput(path, RenderDepth::k8, 1, 1, &output).ok());
    std::unique_ptr<host_arithmetic::World> frame =
        host_arithmetic::World::Allocate(1, 1, PF_PixelFormat_ARGB32);
    const Outcome outcome = WriteFrame(*output, *frame);
    EXPECT_EQ(outcome.status, kExitFailed);
    EXPECT_NE(outcome.message.find(path), std::string::npos) << outcome.message;
}

// ---- Inputs that cannot be read ----------------------------------------------------

TEST(UnreadableInput, IsRefusedWithTheFileAndTheReason) {
    // Four inputs that cannot be read: a missing file, text named .png, a TIFF cut to half its
    // bytes, and a directory.
    TemporaryDirectory directory;
    const std::string missing = directory.File("missing.png");
    const std::string garbage = directory.File("garbage.png");
    { std::ofstream(garbage) << "this is not an image"; }
    const std::string truncated = directory.File("truncated.tif");
    // A 64×64 RGBA TIFF of value 77, rewritten below with only the first half of its bytes.
    std::vector<uint8_t> pixels(64 * 64 * 4, 77);
    ASSERT_TRUE(WriteImage(truncated, 64, 64, 4, pixels));
    const std::string whole = ReadBytes(truncated);
    { std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2); }

    // Some of these may open and fail only when their pixels are read. Either way the status must
    // be kExitUsage, and the message must name the path.
    for (const std::string& path : {missing, garbage, truncated, directory.path()}) {
        std::unique_ptr<ImageReader> reader;
        Outcome outcome = ImageReader::Open(path, kPlentyOfMemory, kNoCancel, &reader);
        // When Open accepts the file, the refusal must come from ReadFrame, and no frame may be
        // handed back.
        if (outcome.ok()) {
            std::unique_ptr<host_arithmetic::World> frame;
            outcome = reader->ReadFrame(RenderDepth::k8, 1, kPlentyOfMemory, kNoCancel, &frame);
            EXPECT_FALSE(frame) << path;
        }
        EXPECT_EQ(outcome.status, kExitUsage) << path;
        EXPECT_NE(outcome.message.find(path), std::string::npos) << outcome.message;
    }
}

// ReadFrame weighs the frame against the memory budget before allocating it, and refuses with
// kExitUsage.
TEST(FrameSize, AFrameThatWouldNotFitIsRefusedBeforeAllocating) {
    TemporaryDirectory directory;
    const std::string path = directory.File("big.png");
    ASSERT_TRUE(WriteImage(path, 64, 64, 4, std::vector<uint8_t>(64 * 64 * 4, 1)));
    std::unique_ptr<ImageReader> reader;
    ASSERT_TRUE(ImageReader::Open(path, kPlentyOfMemory, kNoCancel, &reader).ok());
    std::unique_ptr<host_arithmetic::World> frame;
    // Needs two frames of (64 + padding) x 64 x 4, 34304 bytes, and a band of
    // rows of the file, a sixteenth of the budget at most.
    const Outcome outcome = reader->ReadFrame(RenderDepth::k8, 1, 34300, kNoCancel, &frame);
    // 34300 is 4 bytes short of the two frames alone (34304), so the read is refused whatever the
    // band needs. At 40000 the two frames plus at most a sixteenth of the budget, 34304 + 2500 =
    // 36804, fit.
    EXPECT_EQ(outcome.status, kExitUsage);
    EXPECT_FALSE(frame);
    // The message states the file's size as 64x64 and says it is too large. The same reader is
    // then used again, so a refused read leaves it usable.
    EXPECT_NE(outcome.message.find("64x64"), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("too large"), std::string::npos) << outcome.message;
    // The same file fits in a budget that holds it.
    EXPECT_TRUE(reader->ReadFrame(RenderDepth::k8, 1, 40000, kNoCancel, &frame).ok());
}

// The file's sample type decides the natural depth: 8-bit gives k8, 16-bit gives k16, and half or
// float gives k32.
TEST(FileData, DecidesTheNaturalDepth) {
    TemporaryDirectory directory;
    struct Case {
        const char* name;
        OIIO::TypeDesc type;
        RenderDepth depth;
    };
    const Case cases[] = {{"a.png", OIIO::TypeDesc::UINT8, RenderDepth::k8},
                          {"b.png", OIIO::TypeDesc::UINT16, RenderDepth::k16},
                          {"c.exr", OIIO::TypeDesc::HALF, RenderDepth::k32},
                          {"d.exr", OIIO::TypeDesc::FLOAT, RenderDepth::k32}};
    for (const Case& c : cases) {
        // The pixel's value does not matter here; only the sample type the file stores is
        // examined.
        const std::vector<float> pixel = {0.5f, 0.5f, 0.5f, 1.0f};
        ASSERT_TRUE(WriteImage(directory.File(c.name), 1, 1, 4, c.type, OIIO::TypeDesc::FLOAT,
                               pixel.data()));
        std::unique_ptr<ImageReader> reader;
        ASSERT_TRUE(
            ImageReader::Open(directory.File(c.name), kPlentyOfMemory, kNoCancel, &reader).ok());
        // header().data is read straight after Open, with no frame read at all.
        EXPECT_EQ(NaturalDepthOf(reader->header().data), c.depth) << c.name;
    }
}

}  // namespace
}  // namespace ostrel_render
