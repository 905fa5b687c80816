// ostrel-render end to end: the built binary run on files, its output
// compared with frames rendered through the stand-in host library directly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "effect_definition/controls.h"
#include "renderer/frames/frame_record.h"
#include "standin_host/host.h"
#include "standin_host/standin_host.h"
#include "tests/renderer/image_files.h"
#include "tests/support/picture.h"
#include "tests/support/process.h"
#include "tests/support/temporary_directory.h"

namespace {

using ostrel_render_test::BigEndian;
using ostrel_render_test::ImageContents;
using ostrel_render_test::PngChunk;
using ostrel_render_test::ReadImage;
using ostrel_render_test::WriteImage;
using ostrel_test::ChannelAt;
using ostrel_test::ReadBytes;
using ostrel_test::TemporaryDirectory;

using ostrel_test::ProcessResult;

// Runs the renderer with standard error (and output) captured.
ProcessResult RunRenderer(const std::vector<std::string>& arguments) {
    // The binary's path comes from OSTREL_RENDER_BINARY; the result carries the exit status and
    // everything printed.
    std::vector<std::string> command = {OSTREL_RENDER_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return ostrel_test::RunProcess(command);
}

// ---- The frames of the tests --------------------------------------------------

// An 8-bit RGBA picture with gradients, blocks of flat colour, bands of one
// hue at changing lightness and of one lightness at changing hue, and
// transparent and translucent patches, so that every control changes what the
// effect draws.
std::vector<uint8_t> Picture(int width, int height, int variant = 0) {
    // Rules apply in order, each later one overwriting the earlier: gradient, flat blocks, one-hue
    // rows, one-lightness rows, then alpha. At (0, 0) with variant 0 the block rule fires, since
    // (0 + 0 + 0) % 3 == 0, giving 200, 60, 90, opaque.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division keeps red below 255 at the right edge: at x = 63 of 64, 63 × 255 /
            // 64 = 251.
            uint8_t r = static_cast<uint8_t>((x * 255) / width);
            uint8_t g = static_cast<uint8_t>((y * 255) / height);
            // Variant shifts blue by 29 per frame, so the frames of a sequence differ; the sum
            // wraps at 256.
            uint8_t b = static_cast<uint8_t>((x * 3 + y * 2 + variant * 29) % 256);
            uint8_t a = 255;
            // Blocks are 8 pixels wide and 6 high; variant moves which third of them are flat.
            if ((x / 8 + y / 6 + variant) % 3 == 0) {  // flat blocks
                r = static_cast<uint8_t>(200 - 40 * ((x / 8) % 4));
                g = static_cast<uint8_t>(60 + 50 * ((y / 6) % 3));
                b = 90;
            }
            // Rows 12 to 15 of every 16: red rises from 40 (to 251 across 64 pixels), with green
            // at half and blue at a quarter of it, so one hue is shown at changing lightness.
            if (y % 16 >= 12) {  // one hue, lightness rising along the row
                const int k = 40 + (x * 215) / width;
                r = static_cast<uint8_t>(k);
                g = static_cast<uint8_t>(k / 2);
                b = static_cast<uint8_t>(k / 4);
            }
            // Rows 7 and 8 of every 16: phase repeats every 16 pixels, and each third of it lifts
            // one primary to 192 over the others' 64. Every pixel uses the same two levels, so
            // lightness holds while the hue turns.
            if (y % 16 == 7 || y % 16 == 8) {  // one lightness, hue turning
                const int phase = (x * 6) % 96;
                r = static_cast<uint8_t>(phase < 32 ? 192 : 64);
                g = static_cast<uint8_t>(phase >= 32 && phase < 64 ? 192 : 64);
                b = static_cast<uint8_t>(phase >= 64 ? 192 : 64);
            }
            // The top-right 6×5 corner is fully transparent, but its colour is still set, so
            // anything done to colour under zero alpha shows in the output.
            if (x >= width - 6 && y < 5) a = 0;  // transparent, colour kept
            // The bottom-left 4×4 corner is translucent, at alpha 128.
            if (x < 4 && y >= height - 4) a = 128;
            pixels.insert(pixels.end(), {r, g, b, a});
        }
    }
    return pixels;
}

// Declared only: the two specializations below cover 8-bit and float channels, and any other
// channel type has no definition to link to.
template <typename Channel>
std::unique_ptr<host_arithmetic::World> FrameOf(const std::vector<Channel>& rgba, int width,
                                                int height);

template <>
std::unique_ptr<host_arithmetic::World> FrameOf(const std::vector<uint8_t>& rgba, int width,
                                                int height) {
    std::unique_ptr<host_arithmetic::World> frame =
        host_arithmetic::World::Allocate(width, height, PF_PixelFormat_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // (y·width + x)·4 is computed in size_t, so the index is not limited by int.
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            // The vector holds RGBA, but PF_Pixel takes alpha first, so p[3] leads.
            frame->At<PF_Pixel>(x, y) = PF_Pixel{p[3], p[0], p[1], p[2]};
        }
    }
    return frame;
}

template <>
std::unique_ptr<host_arithmetic::World> FrameOf(const std::vector<float>& rgba, int width,
                                                int height) {
    // ARGB128 is the float frame; values are copied as they are, including those beyond 0..1.
    std::unique_ptr<host_arithmetic::World> frame =
        host_arithmetic::World::Allocate(width, height, PF_PixelFormat_ARGB128);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            // The same reordering as the 8-bit frame, with alpha first.
            frame->At<PF_PixelFloat>(x, y) = PF_PixelFloat{p[3], p[0], p[1], p[2]};
        }
    }
    return frame;
}

// A control value by the control's name, as the effect registers it.
struct Setting {
    std::string control;
    // The integer the host sees: an index for choices such as Mode, 1 for a switch such as Invert,
    // or fixed point, as with Threshold 33.3 stored as 2182349.
    A_long value = 0;
    // When set, color is used and value is ignored.
    bool is_color = false;
    // Fields in PF_Pixel order, alpha first; for example {255, 0x33, 0x66, 0xcc} for --edge-color
    // #3366cc.
    PF_Pixel color{};
};

// Renders through the stand-in host library: the same effect module, the
// same host order, the values set directly.
std::unique_ptr<host_arithmetic::World> ReferenceRender(const host_arithmetic::World& full,
                                                        const std::vector<Setting>& settings,
                                                        int downsample = 1) {
    // Loads the effect module from OSTREL_PLUGIN_MODULE and starts one instance on a host with its
    // call log off. It then sets each control by name and renders the input brought down by
    // downsample. A module that does not load records a failure and returns null, so callers
    // assert on the result.
    std::string error;
    std::unique_ptr<standin::PluginModule> module =
        standin::PluginModule::Load(OSTREL_PLUGIN_MODULE, &error);
    EXPECT_TRUE(module) << error;
    if (!module) return nullptr;
    standin::Host host(module->entry_point());
    host.SetCallLogEnabled(false);
    standin::EffectInstance instance(host);
    EXPECT_EQ(instance.Start(), PF_Err_NONE);
    for (const Setting& setting : settings) {
        // Controls are found by the name the effect registers. An index of 0 or less fails the
        // case and names the control, so a misspelled row cannot pass unnoticed.
        const PF_ParamIndex index = instance.FindControl(setting.control);
        EXPECT_GT(index, 0) << setting.control;
        EXPECT_TRUE(setting.is_color ? instance.SetColor(index, setting.color)
                                     : instance.SetValue(index, setting.value))
            << setting.control;
    }
    // The full frame is reduced here, as the renderer reads with --downsample n. The same n then
    // reaches the effect as a scale of 1/n on both axes.
    std::unique_ptr<host_arithmetic::World> input =
        host_arithmetic::DownsampleWorld(full, downsample);
    standin::FrameOptions options;
    options.downsample_x = PF_RationalScale{1, static_cast<A_u_long>(downsample)};
    options.downsample_y = options.downsample_x;
    standin::FrameResult result = instance.RenderFrame(*input, options);
    EXPECT_EQ(result.err, PF_Err_NONE) << result.message;
    // Checked after every reference render, not only at the end of a test.
    EXPECT_TRUE(host.BooksBalanced());
    // Only the output frame is kept from the result.
    return std::move(result.output);
}

// Only UINT8 is read as bytes; any other format is read as float, which covers the float files
// these tests compare.
double FileChannel(const ImageContents& file, int x, int y, int c) {
    return file.format == OIIO::TypeDesc::UINT8 ? file.At<uint8_t>(x, y, c)
                                                : file.At<float>(x, y, c);
}

// An 8-bit frame against an 8-bit file, a float frame against a float file;
// the first differing pixel is reported.
::testing::AssertionResult SamePixels(const host_arithmetic::World& expected,
                                      const ImageContents& file) {
    // Shape is checked first: a file of another size or channel count fails with both shapes
    // named, rather than at some pixel.
    if (file.width != expected.width() || file.height != expected.height() || file.channels != 4) {
        return ::testing::AssertionFailure()
               << "file is " << file.width << "x" << file.height << " with " << file.channels
               << " channels; expected " << expected.width() << "x" << expected.height() << " RGBA";
    }
    for (int y = 0; y < file.height; ++y) {
        for (int x = 0; x < file.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Exact comparison, one channel at a time. The first mismatch ends the scan and
                // names its position, its channel and both values.
                const double want = ChannelAt(expected, x, y, c);
                const double got = FileChannel(file, x, y, c);
                if (want != got) {
                    return ::testing::AssertionFailure()
                           << "first difference at (" << x << ", " << y << ") channel " << c
                           << ": file " << got << ", host render " << want;
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Like SamePixels, but between two frames and without a message; used to show that an option
// changes the render at all.
bool SameFrames(const host_arithmetic::World& a, const host_arithmetic::World& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            for (int c = 0; c < 4; ++c) {
                if (ChannelAt(a, x, y, c) != ChannelAt(b, x, y, c)) return false;
            }
        }
    }
    return true;
}

// 64×48 holds eight of the picture's blocks each way, at 8 pixels wide and 6 high.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// ---- Each control option reaches the effect -----------------------------------------

struct ControlCase {
    // The case's name, for the test's suffix and for PrintTo.
    const char* name;
    // Command-line options, given before the input and output paths.
    std::vector<std::string> options;
    // The same controls, set directly on the host instance for the reference render.
    std::vector<Setting> settings;
    // What the case must differ from, to show the option matters on the picture.
    std::vector<Setting> baseline;
};

// Test listings show a case by its name.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class ControlOptions : public ::testing::TestWithParam<ControlCase> {};

// The binary renders in.png with the case's options. Its file must match, pixel for pixel, the
// host render of the same picture with the case's settings.
TEST_P(ControlOptions, RenderAsTheHostLibraryDoesWithTheSameValues) {
    const ControlCase& c = GetParam();
    TemporaryDirectory directory;
    const std::vector<uint8_t> picture = Picture(kWidth, kHeight);
    ASSERT_TRUE(WriteImage(directory.File("in.png"), kWidth, kHeight, 4, picture));

    std::vector<std::string> arguments = c.options;
    arguments.push_back(directory.File("in.png"));
    arguments.push_back(directory.File("out.png"));
    const ProcessResult run = RunRenderer(arguments);
    ASSERT_EQ(run.status, 0) << run.printed;
    // RunProcess does not give the renderer a terminal, so no progress bar may appear and the run
    // must print nothing.
    EXPECT_EQ(run.printed, "") << "nothing on standard error when it is not a terminal";

    std::unique_ptr<host_arithmetic::World> input = FrameOf(picture, kWidth, kHeight);
    std::unique_ptr<host_arithmetic::World> expected = ReferenceRender(*input, c.settings);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(SamePixels(*expected, ReadImage(directory.File("out.png"))));
    // A case with settings must also differ from its baseline render, or the match above would
    // pass even if the option were ignored. The defaults case has nothing to compare against.
    if (!c.settings.empty()) {
        std::unique_ptr<host_arithmetic::World> baseline = ReferenceRender(*input, c.baseline);
        ASSERT_TRUE(baseline);
        EXPECT_FALSE(SameFrames(*expected, *baseline))
            << "the picture does not show the option's effect";
    }
}

// A plain, non-colour setting.
Setting Value(const char* control, A_long value) { return Setting{control, value, false, {}}; }

// Words and numbers as the binary must turn them into control values. Direction Vertical is 2.
// Mode names match whatever their case, rgb to saturation being 1 to 5. Edge Lightness 1.75 is
// 1.75 × 65536 = 0x1c000. #3366cc becomes red 0x33, green 0x66 and blue 0xcc, with alpha 255. The
// edge_color case's baseline keeps Edge Mode at color, since Edge Color is greyed out otherwise.
// --width=5 checks the joined form.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlOptions,
    ::testing::Values(
        ControlCase{"defaults", {}, {}, {}},
        ControlCase{"width", {"--width", "3"}, {Value("Width", 3)}, {}},
        ControlCase{
            "minimum_length", {"--minimum-length", "25"}, {Value("Minimum Length", 25)}, {}},
        ControlCase{"direction", {"--direction", "Vertical"}, {Value("Direction", 2)}, {}},
        ControlCase{"invert", {"--invert"}, {Value("Invert", 1)}, {}},
        // llround(33.3 * 65536) = llround(2182348.8)
        ControlCase{"threshold", {"--threshold", "33.3"}, {Value("Threshold", 2182349)}, {}},
        ControlCase{"mode_luminance", {"--mode", "luminance"}, {Value("Mode", 2)}, {}},
        ControlCase{"mode_hue", {"--mode", "HUE"}, {Value("Mode", 3)}, {}},
        ControlCase{"mode_lightness", {"--mode", "Lightness"}, {Value("Mode", 4)}, {}},
        ControlCase{"mode_saturation", {"--mode", "saturation"}, {Value("Mode", 5)}, {}},
        ControlCase{"edge_thickness", {"--edge-thickness", "3"}, {Value("Edge Thickness", 3)}, {}},
        ControlCase{"edge_mode", {"--edge-mode", "color"}, {Value("Edge Mode", 2)}, {}},
        ControlCase{
            "edge_lightness", {"--edge-lightness", "1.75"}, {Value("Edge Lightness", 0x1c000)}, {}},
        ControlCase{
            "edge_color",
            {"--edge-mode", "color", "--edge-color", "#3366cc"},
            {Value("Edge Mode", 2), Setting{"Edge Color", 0, true, {255, 0x33, 0x66, 0xcc}}},
            {Value("Edge Mode", 2)}},
        ControlCase{"color_invert", {"--color-invert"}, {Value("Color Invert", 1)}, {}},
        // std::from_chars alone takes no leading '+'.
        ControlCase{"plus_signs",
                    {"--width", "+3", "--threshold", "+33.3"},
                    {Value("Width", 3), Value("Threshold", 2182349)},
                    {}},
        ControlCase{"several",
                    {"--width=5", "--mode", "rgb", "--threshold", "0", "--edge-thickness", "2",
                     "--color-invert"},
                    {Value("Width", 5), Value("Mode", 1), Value("Threshold", 0),
                     Value("Edge Thickness", 2), Value("Color Invert", 1)},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Float input to float output: the EXR's values reach the render unchanged, so the file must match
// the host's float render exactly.
TEST(RenderBinary, FloatRendersGoToFloatFilesAsTheHostLibraryRendersThem) {
    TemporaryDirectory directory;
    const std::vector<uint8_t> picture = Picture(kWidth, kHeight);
    std::vector<float> values;
    // Colour channels range from −0.1 to 1.175 (0 / 200 − 0.1 and 255 / 200 − 0.1), and alpha from
    // 0 to 1.275.
    for (size_t i = 0; i < picture.size(); ++i) {
        // Beyond 0..1 on purpose: float frames carry any value through.
        values.push_back(picture[i] / 200.0f - (i % 4 == 3 ? 0.0f : 0.1f));
    }
    ASSERT_TRUE(WriteImage(directory.File("in.exr"), kWidth, kHeight, 4, values));
    const ProcessResult run =
        RunRenderer({"--width", "4", directory.File("in.exr"), directory.File("out.exr")});
    ASSERT_EQ(run.status, 0) << run.printed;
    const ImageContents written = ReadImage(directory.File("out.exr"));
    // The output keeps float samples, the format SamePixels reads as float.
    EXPECT_EQ(written.format, OIIO::TypeDesc::FLOAT);
    std::unique_ptr<host_arithmetic::World> expected =
        ReferenceRender(*FrameOf(values, kWidth, kHeight), {Value("Width", 4)});
    ASSERT_TRUE(expected);
    EXPECT_TRUE(SamePixels(*expected, written));
}

// 65×50 is a multiple of neither 2 nor 3, so the sizes must round up: 33×25 at factor 2 and 22×17
// at factor 3.
TEST(RenderBinary, DownsampleRendersAtOneNthAsTheHostDoes) {
    TemporaryDirectory directory;
    const std::vector<uint8_t> picture = Picture(kWidth + 1, kHeight + 2);
    ASSERT_TRUE(WriteImage(directory.File("in.png"), kWidth + 1, kHeight + 2, 4, picture));
    std::unique_ptr<host_arithmetic::World> input = FrameOf(picture, kWidth + 1, kHeight + 2);
    for (int factor : {2, 3}) {
        const std::string output = directory.File("out" + std::to_string(factor) + ".png");
        const ProcessResult run =
            RunRenderer({"--downsample", std::to_string(factor), "--width", "6", "--edge-thickness",
                         "3", directory.File("in.png"), output});
        ASSERT_EQ(run.status, 0) << run.printed;
        const ImageContents written = ReadImage(output);
        EXPECT_EQ(written.width, (kWidth + 1 + factor - 1) / factor);
        EXPECT_EQ(written.height, (kHeight + 2 + factor - 1) / factor);
        // The reference takes the full-size frame and the factor, and ReferenceRender does the
        // reduction itself.
        std::unique_ptr<host_arithmetic::World> expected =
            ReferenceRender(*input, {Value("Width", 6), Value("Edge Thickness", 3)}, factor);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(SamePixels(*expected, written)) << "--downsample " << factor;
    }
}

// ---- Depths in and out ---------------------------------------------------------------

// A flat picture is one run per strip: with one strip over the whole frame,
// the inside of its border is the input pixel exactly as the frame holds it,
// so the file there shows the conversion in followed by the conversion out.
struct DepthCase {
    const char* name;
    // Input file name; the extension chooses the format.
    const char* input;
    OIIO::TypeDesc input_type;
    std::vector<float> rgba;  // integers as themselves for 8- and 16-bit files
    const char* depth;        // --depth, or "" for the file's own
    const char* output;
    // The sample type the output file must have.
    OIIO::TypeDesc output_type;
    std::vector<double> expected;  // RGBA in the output file's own values
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class Depths : public ::testing::TestWithParam<DepthCase> {};

// An 8×8 flat picture is rendered with --width 8 and --minimum-length 1. Pixel (4, 4), inside the
// border, is compared in the output's own type.
TEST_P(Depths, ConvertInAndOutWithExactValuesAtTheEnds) {
    const DepthCase& c = GetParam();
    TemporaryDirectory directory;
    constexpr int kSize = 8;
    // The same scale as in the image I/O tests: integer values are divided by full scale before
    // writing, so 129 in a UINT16 file is stored as 129.
    const double scale = c.input_type == OIIO::TypeDesc::UINT8    ? 255.0
                         : c.input_type == OIIO::TypeDesc::UINT16 ? 65535.0
                                                                  : 1.0;
    std::vector<float> pixels;
    for (int i = 0; i < kSize * kSize; ++i) {
        for (float value : c.rgba) pixels.push_back(static_cast<float>(value / scale));
    }
    ASSERT_TRUE(WriteImage(directory.File(c.input), kSize, kSize, 4, c.input_type,
                           OIIO::TypeDesc::FLOAT, pixels.data()));
    std::vector<std::string> arguments = {"--width", "8", "--minimum-length", "1"};
    // An empty depth adds no option, leaving the file's natural depth.
    if (*c.depth) arguments.insert(arguments.end(), {"--depth", c.depth});
    arguments.push_back(directory.File(c.input));
    arguments.push_back(directory.File(c.output));
    const ProcessResult run = RunRenderer(arguments);
    ASSERT_EQ(run.status, 0) << run.printed;

    const ImageContents written = ReadImage(directory.File(c.output));
    ASSERT_EQ(written.format, c.output_type);
    ASSERT_EQ(written.channels, 4);
    for (int channel = 0; channel < 4; ++channel) {
        double value = 0;
        // Only one of these three branches sets value, and the asserted format makes it the
        // matching one.
        if (c.output_type == OIIO::TypeDesc::UINT8) value = written.At<uint8_t>(4, 4, channel);
        if (c.output_type == OIIO::TypeDesc::UINT16) value = written.At<uint16_t>(4, 4, channel);
        if (c.output_type == OIIO::TypeDesc::FLOAT) value = written.At<float>(4, 4, channel);
        EXPECT_EQ(value, c.expected[channel]) << "channel " << channel;
    }
}

// Short names for the sample types in the table below.
const OIIO::TypeDesc kU8 = OIIO::TypeDesc::UINT8;
const OIIO::TypeDesc kU16 = OIIO::TypeDesc::UINT16;
const OIIO::TypeDesc kHalf = OIIO::TypeDesc::HALF;
const OIIO::TypeDesc kFloat = OIIO::TypeDesc::FLOAT;

// Each row follows the path in and then out. png8_at_8_faint_alpha keeps colour under alpha 1.
// tif16_at_8 sits on the rounding boundaries, 129 to 1 and 65407 to 255. Half input comes back as
// float, since the 32-bit output here is float. exr_float_at_8 clamps −0.5 to 0 and 2.0 to 255,
// and rounds 0.5 to 128. The 32-bit rows divide in float, as the frame does.
INSTANTIATE_TEST_SUITE_P(
    Table, Depths,
    ::testing::Values(
        DepthCase{
            "png8_at_8", "in.png", kU8, {0, 255, 1, 255}, "", "out.png", kU8, {0, 255, 1, 255}},
        DepthCase{"png8_at_8_faint_alpha",
                  "in.png",
                  kU8,
                  {254, 0, 128, 1},
                  "",
                  "out.png",
                  kU8,
                  {254, 0, 128, 1}},
        // 1 -> 129 in the frame -> 258 in the file; 255 -> 32768 -> 65535
        DepthCase{"png8_at_16",
                  "in.png",
                  kU8,
                  {0, 255, 1, 255},
                  "16",
                  "out.png",
                  kU16,
                  {0, 65535, 258, 65535}},
        DepthCase{"png8_at_32",
                  "in.png",
                  kU8,
                  {0, 255, 51, 255},
                  "32",
                  "out.exr",
                  kFloat,
                  {0.0, 1.0, static_cast<double>(51 / 255.0f), 1.0}},
        // 1 -> 1 -> 2; 3 -> 2 -> 4; 65535 -> 32768 -> 65535
        DepthCase{
            "png16_at_16", "in.png", kU16, {0, 65535, 1, 3}, "", "out.png", kU16, {0, 65535, 2, 4}},
        DepthCase{"tif16_at_8",
                  "in.tif",
                  kU16,
                  {0, 65535, 129, 65407},
                  "8",
                  "out.tif",
                  kU8,
                  {0, 255, 1, 255}},
        DepthCase{"tif16_at_32",
                  "in.tif",
                  kU16,
                  {0, 65535, 13107, 65535},
                  "32",
                  "out.tif",
                  kFloat,
                  {0.0, 1.0, static_cast<double>(13107 / 65535.0f), 1.0}},
        DepthCase{"exr_float_at_32",
                  "in.exr",
                  kFloat,
                  {-0.5f, 2.0f, 0.25f, 1.0f},
                  "",
                  "out.exr",
                  kFloat,
                  {-0.5, 2.0, 0.25, 1.0}},
        DepthCase{"exr_half_at_32",
                  "in.exr",
                  kHalf,
                  {0.0999755859375f, 1.0f, 0.5f, 0.75f},
                  "",
                  "out.exr",
                  kFloat,
                  {0.0999755859375, 1.0, 0.5, 0.75}},
        DepthCase{"exr_float_at_8",
                  "in.exr",
                  kFloat,
                  {-0.5f, 2.0f, 0.5f, 1.0f},
                  "8",
                  "out.png",
                  kU8,
                  {0, 255, 128, 255}},
        // 0.5 -> 16384 -> 32768; 2.0 -> 32768 -> 65535
        DepthCase{"exr_float_at_16",
                  "in.exr",
                  kFloat,
                  {-1.0f, 2.0f, 0.5f, 1.0f},
                  "16",
                  "out.png",
                  kU16,
                  {0, 65535, 32768, 65535}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Refusals: exit 2, nothing written, an existing output left as it was ------------

struct RefusalCase {
    const char* name;
    // Arguments given before the output path; IN, GARBAGE and MISSING are replaced by paths in the
    // test's directory.
    std::vector<std::string> options;
    const char* output;                  // in the test's directory
    std::vector<std::string> mentioned;  // parts of the message
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// Every refusal must exit with 2, name what was wrong in what it prints, leave the existing
// output's bytes alone, and add or remove no file.
TEST_P(Refusals, ExitWithTwoWritingNothingAndNamingWhatWasWrong) {
    const RefusalCase& c = GetParam();
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), kWidth, kHeight, 4, Picture(kWidth, kHeight)));
    { std::ofstream(directory.File("garbage.png")) << "not an image at all"; }
    // The output already exists, so a refusal that wrote to it or removed it would show.
    const std::string output = directory.File(c.output);
    { std::ofstream(output) << "the previous output"; }
    // The listing before the run, compared afterwards to catch any temporary left behind.
    const std::vector<std::string> before = directory.List();

    std::vector<std::string> arguments = c.options;
    // Paths exist only once the directory does, so the table's words are swapped for them here.
    for (std::string& argument : arguments) {
        if (argument == "IN") argument = directory.File("in.png");
        if (argument == "GARBAGE") argument = directory.File("garbage.png");
        if (argument == "MISSING") argument = directory.File("missing.png");
    }
    // The output comes last, after the case's arguments.
    arguments.push_back(output);
    const ProcessResult run = RunRenderer(arguments);
    EXPECT_EQ(run.status, 2) << run.printed;
    for (const std::string& part : c.mentioned) {
        EXPECT_NE(run.printed.find(part), std::string::npos)
            << "\"" << part << "\" in: " << run.printed;
    }
    EXPECT_EQ(ReadBytes(output), "the previous output");
    EXPECT_EQ(directory.List(), before);
}

// Ranges are checked at both ends and against junk: 0 and 10001 for Width, trailing text, NaN,
// infinity and empty for Threshold, and a value just past 100. Choice words must be spelled as
// listed, so "colour" is refused. Lossy and palette formats need --allow-lossy, and a format
// without alpha is refused. HEIC needs 64 pixels, and --downsample 2 makes the 64-wide picture 32.
// Inputs that are devices, missing, unreadable or directories are refused with their names.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        RefusalCase{"width_low", {"--width", "0", "IN"}, "out.png", {"Width", "1 to 10000"}},
        RefusalCase{"width_high", {"--width", "10001", "IN"}, "out.png", {"Width", "1 to 10000"}},
        RefusalCase{
            "width_trailing", {"--width", "12px", "IN"}, "out.png", {"Width", "1 to 10000"}},
        RefusalCase{"minimum_length",
                    {"--minimum-length", "1001", "IN"},
                    "out.png",
                    {"Minimum Length", "1 to 1000"}},
        RefusalCase{"edge_thickness",
                    {"--edge-thickness", "-3", "IN"},
                    "out.png",
                    {"Edge Thickness", "1 to 100"}},
        RefusalCase{"threshold_high",
                    {"--threshold", "100.00001", "IN"},
                    "out.png",
                    {"Threshold", "0.0 to 100.0"}},
        RefusalCase{"threshold_nan",
                    {"--threshold", "nan", "IN"},
                    "out.png",
                    {"Threshold", "0.0 to 100.0"}},
        RefusalCase{"threshold_inf",
                    {"--threshold", "inf", "IN"},
                    "out.png",
                    {"Threshold", "0.0 to 100.0"}},
        RefusalCase{
            "threshold_empty", {"--threshold", "", "IN"}, "out.png", {"Threshold", "0.0 to 100.0"}},
        RefusalCase{"edge_lightness_high",
                    {"--edge-lightness", "5.0001", "IN"},
                    "out.png",
                    {"Edge Lightness", "0.00 to 5.00"}},
        RefusalCase{"edge_lightness_negative",
                    {"--edge-lightness", "-0.01", "IN"},
                    "out.png",
                    {"Edge Lightness", "0.00 to 5.00"}},
        RefusalCase{"direction",
                    {"--direction", "diagonal", "IN"},
                    "out.png",
                    {"Direction", "horizontal, vertical"}},
        RefusalCase{"mode",
                    {"--mode", "", "IN"},
                    "out.png",
                    {"Mode", "rgb, luminance, hue, lightness, saturation"}},
        RefusalCase{"edge_mode",
                    {"--edge-mode", "colour", "IN"},
                    "out.png",
                    {"Edge Mode", "lightness, color"}},
        RefusalCase{
            "edge_color", {"--edge-color", "#12345", "IN"}, "out.png", {"Edge Color", "RRGGBB"}},
        RefusalCase{"unknown_option", {"--wdth", "3", "IN"}, "out.png", {"--wdth"}},
        RefusalCase{"depth", {"--depth", "24", "IN"}, "out.png", {"--depth", "8, 16 or 32"}},
        RefusalCase{"downsample", {"--downsample", "0", "IN"}, "out.png", {"--downsample"}},
        RefusalCase{"float_to_png", {"--depth", "32", "IN"}, "out.png", {"out.png", ".exr"}},
        // Refused before rendering, by format: the read-back after it would
        // refuse them too, with the first pixel that differs instead.
        RefusalCase{"lossy_jpeg",
                    {"IN"},
                    "out.jpg",
                    {"out.jpg", "jpeg format is lossy or keeps a palette", ".png", "--allow-lossy"}},
        RefusalCase{"palette_gif",
                    {"IN"},
                    "out.gif",
                    {"out.gif", "gif format is lossy or keeps a palette", "--allow-lossy"}},
        RefusalCase{"lossy_webp",
                    {"IN"},
                    "out.webp",
                    {"out.webp", "webp format is lossy or keeps a palette", "--allow-lossy"}},
        RefusalCase{"no_alpha_in_ppm", {"IN"}, "out.ppm", {"out.ppm", "alpha", ".png"}},
        // The HEIF writer would read rows of 64 pixels from a frame 32 wide.
        RefusalCase{"narrow_heic",
                    {"--allow-lossy", "--downsample", "2", "IN"},
                    "out.heic",
                    {"out.heic", "at least 64 pixels wide", "this one is 32"}},
        RefusalCase{"input_is_a_device", {"/dev/zero"}, "out.png", {"/dev/zero", "device"}},
        RefusalCase{"missing_input", {"MISSING"}, "out.png", {"missing.png", "No such file"}},
        RefusalCase{"unreadable_input", {"GARBAGE"}, "out.png", {"garbage.png"}},
        RefusalCase{"input_is_a_directory", {"/"}, "out.png", {"/", "directory"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderBinary, AFileClaimingAnEnormousFrameIsRefusedByTheBudgetBeforeAllocating) {
    // A valid PNG header for 60000 x 60000 pixels of 16-bit RGBA (29 GB of
    // pixels, within OpenImageIO's own limit) and no pixel data.
    TemporaryDirectory directory;
    // IHDR data starts with width and height as four-byte big-endian numbers, as PNG lays them
    // out.
    const std::string header =
        BigEndian(60000) + BigEndian(60000) + std::string("\x10\x06\0\0\0", 5);
    const std::string empty_deflate("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    {
        // Written in binary mode, so the bytes reach the file as built by PngChunk.
        std::ofstream(directory.File("huge.png"), std::ios::binary)
            << "\x89PNG\r\n\x1a\n"
            << PngChunk("IHDR", header) << PngChunk("IDAT", empty_deflate) << PngChunk("IEND", "");
    }
    // No --memory-limit is given, so the renderer's default budget decides.
    const ProcessResult run = RunRenderer({directory.File("huge.png"), directory.File("out.png")});
    EXPECT_EQ(run.status, 2) << run.printed;
    EXPECT_NE(run.printed.find("huge.png"), std::string::npos) << run.printed;
    EXPECT_NE(run.printed.find("60000x60000"), std::string::npos) << run.printed;
    EXPECT_NE(run.printed.find("too large"), std::string::npos) << run.printed;
    // Nothing but the input remains: no output and no temporary.
    EXPECT_EQ(directory.List(), std::vector<std::string>{"huge.png"});
}

// A write failure exits with 1, not the 2 of a refusal, and names the full output path.
TEST(RenderBinary, AnOutputThatCannotBeWrittenExitsWithOneNamingIt) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), kWidth, kHeight, 4, Picture(kWidth, kHeight)));
    const std::string output = directory.File("no/such/dir/out.png");
    const ProcessResult run = RunRenderer({directory.File("in.png"), output});
    EXPECT_EQ(run.status, 1) << run.printed;
    EXPECT_NE(run.printed.find(output), std::string::npos) << run.printed;
    // The missing directory is not created.
    EXPECT_EQ(directory.List(), std::vector<std::string>{"in.png"});
}

// A file that is not a module, given to --plugin, is refused with 2 and named, and nothing is
// written.
TEST(RenderBinary, AnEffectModuleThatCannotBeLoadedIsNamed) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), kWidth, kHeight, 4, Picture(kWidth, kHeight)));
    const ProcessResult run = RunRenderer({"--plugin", directory.File("in.png"),
                                           directory.File("in.png"), directory.File("out.png")});
    EXPECT_EQ(run.status, 2) << run.printed;
    // The message carries the path that was given to --plugin.
    EXPECT_NE(run.printed.find(directory.File("in.png")), std::string::npos) << run.printed;
    EXPECT_EQ(directory.List(), std::vector<std::string>{"in.png"});
    // The module named explicitly works as the default one does.
    EXPECT_EQ(RunRenderer({"--plugin", OSTREL_PLUGIN_MODULE, directory.File("in.png"),
                           directory.File("out.png")})
                  .status,
              0);
}

// ---- Another effect: its own controls, and errors ------------------------------------

TEST(AnotherEffect, OffersItsOwnControlsAndNoneOfTheRealEffects) {
    // The failing effect's listing shows its own controls and options.
    const ProcessResult listing = RunRenderer({"--plugin", OSTREL_FAILING_EFFECT, "--list-params"});
    ASSERT_EQ(listing.status, 0) << listing.printed;
    for (const char* part :
         {"--strip-size N", "Strip Size", "1 to 50", "--fail-at NAME", "pre-render|render"}) {
        EXPECT_NE(listing.printed.find(part), std::string::npos)
            << part << " in: " << listing.printed;
    }
    // None of the real effect's options appear.
    EXPECT_EQ(listing.printed.find("--width"), std::string::npos) << listing.printed;

    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), kWidth, kHeight, 4, Picture(kWidth, kHeight)));
    // --width belongs to the other effect, so it is an unknown option here.
    const ProcessResult width = RunRenderer({"--plugin", OSTREL_FAILING_EFFECT, "--width", "3",
                                             directory.File("in.png"), directory.File("out.png")});
    EXPECT_EQ(width.status, 2);
    EXPECT_NE(width.printed.find("--width"), std::string::npos) << width.printed;
    // 51 is one past Strip Size's range of 1 to 50.
    const ProcessResult size = RunRenderer({"--plugin", OSTREL_FAILING_EFFECT, "--strip-size", "51",
                                            directory.File("in.png"), directory.File("out.png")});
    EXPECT_EQ(size.status, 2);
    EXPECT_NE(size.printed.find("Strip Size"), std::string::npos) << size.printed;
    EXPECT_NE(size.printed.find("1 to 50"), std::string::npos) << size.printed;
    // Neither refused run wrote out.png.
    EXPECT_EQ(directory.List(), std::vector<std::string>{"in.png"});
}

// An error from the effect exits with 1. The message names the command, the error code and the
// output, and the previous output survives.
TEST(AnotherEffect, AnEffectErrorExitsWithOneNamingTheCommandAndCode) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> mentioned;
    };
    // With no --fail-at, the failing effect fails at smart pre-render with code 512; failing at
    // render gives 513 and the effect's own message.
    const Case cases[] = {
        {{}, {"smart pre-render", "512"}},
        {{"--fail-at", "render"}, {"smart render", "513", "the failing effect fails"}},
        // The frame renders, but the effect's set-down fails: the frame is
        // not committed, and the existing output stays as it was.
        {{"--fail-at", "set-down"}, {"set-down", "515", "unchanged"}},
    };
    // A fresh directory per case, holding the same input and an output with known text.
    for (const Case& c : cases) {
        TemporaryDirectory directory;
        ASSERT_TRUE(
            WriteImage(directory.File("in.png"), kWidth, kHeight, 4, Picture(kWidth, kHeight)));
        { std::ofstream(directory.File("out.png")) << "the previous output"; }
        std::vector<std::string> arguments = {"--plugin", OSTREL_FAILING_EFFECT};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(directory.File("in.png"));
        arguments.push_back(directory.File("out.png"));
        const ProcessResult run = RunRenderer(arguments);
        EXPECT_EQ(run.status, 1) << run.printed;
        for (const std::string& part : c.mentioned) {
            EXPECT_NE(run.printed.find(part), std::string::npos) << part << " in: " << run.printed;
        }
        EXPECT_NE(run.printed.find("out.png"), std::string::npos) << run.printed;
        EXPECT_EQ(ReadBytes(directory.File("out.png")), "the previous output");
        // Still exactly the two files: no temporary remains after the error.
        EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.png", "out.png"}));
    }
}

// --memory-limit holds for an effect's own blocks too, whichever form of new
// makes them: one past the budget is refused and the frame fails on the budget
// (exit 2, as for any frame too large for it), one within it is had and the
// frame renders.
TEST(AnotherEffect, ItsAllocationsPastTheBudgetAreRefusedThroughEveryFormOfNew) {
    // Each case runs the failing effect under a 64M budget, with one allocation requested through
    // the environment.
    struct Case {
        const char* allocation;  // OSTREL_FAILING_EFFECT_ALLOCATE
        int status;
    };
    // 268435456 bytes is 256 MiB, four times the budget; 1048576 is 1 MiB. Each size is tried both
    // with and without ",aligned".
    const Case cases[] = {
        {"268435456", 2},
        {"268435456,aligned", 2},
        {"1048576", 0},
        {"1048576,aligned", 0},
    };
    for (const Case& c : cases) {
        TemporaryDirectory directory;
        ASSERT_TRUE(
            WriteImage(directory.File("in.png"), kWidth, kHeight, 4, Picture(kWidth, kHeight)));
        { std::ofstream(directory.File("out.png")) << "the previous output"; }
        ostrel_test::ProcessOptions options;
        // The allocation reaches the effect through its environment.
        options.environment = {std::string("OSTREL_FAILING_EFFECT_ALLOCATE=") + c.allocation};
        const ProcessResult run = ostrel_test::RunProcess(
            {OSTREL_RENDER_BINARY, "--plugin", OSTREL_FAILING_EFFECT, "--memory-limit", "64M",
             directory.File("in.png"), directory.File("out.png")},
            options);
        EXPECT_EQ(run.status, c.status) << c.allocation << ": " << run.printed;
        if (c.status == 0) {
            // Within budget the frame renders, and out.png becomes a 64-wide image.
            EXPECT_EQ(ReadImage(directory.File("out.png")).width, kWidth) << c.allocation;
            continue;
        }
        // The message gives the request and the budget in MiB.
        EXPECT_NE(run.printed.find("rendering it asked for 256 MiB at once, more than the budget "
                                   "of 64 MiB"),
                  std::string::npos)
            << run.printed;
        EXPECT_EQ(ReadBytes(directory.File("out.png")), "the previous output") << c.allocation;
    }
}

// With --jobs each worker sets its own instance down. Here the second worker
// renders nothing (the fixture holds it back until the first is set down)
// and only its set-down fails: no frame is held back, so the exit status
// alone says so.
TEST(AnotherEffect, ASetDownFailingInAWorkerWithoutAFrameExitsWithOne) {
    // Two frames numbered 0001 and 0002, matched by the in.#.png pattern.
    TemporaryDirectory directory;
    for (const char* name : {"in.0001.png", "in.0002.png"}) {
        ASSERT_TRUE(WriteImage(directory.File(name), kWidth, kHeight, 4, Picture(kWidth, kHeight)));
    }
    ostrel_test::ProcessOptions options;
    options.environment = {"OSTREL_FAILING_EFFECT_ONE_WORKER=1"};
    const ProcessResult run = ostrel_test::RunProcess(
        {OSTREL_RENDER_BINARY, "--plugin", OSTREL_FAILING_EFFECT, "--fail-at", "set-down", "--jobs",
         "2", "--frames", "1-2", directory.File("in.#.png"), directory.File("out.#.png")},
        options);
    // Exit 1, with the set-down and its code named, even though both frames were written.
    EXPECT_EQ(run.status, 1) << run.printed;
    EXPECT_NE(run.printed.find("set-down"), std::string::npos) << run.printed;
    EXPECT_NE(run.printed.find("515"), std::string::npos) << run.printed;
    // The first worker's set-down succeeded: its frames are written.
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"in.0001.png", "in.0002.png",
                                                          "out.0001.png", "out.0002.png"}));
    // Frame 2's file holds a full 64-wide image.
    EXPECT_EQ(ReadImage(directory.File("out.0002.png")).width, kWidth);
}

// ---- Help and the controls' listing ------------------------------------------------------

TEST(RenderBinary, HelpExitsWithZeroAndListsTheRegisteredControls) {
    // Help exits with 0 and names the renderer's own options alongside the effect's controls.
    const ProcessResult run = RunRenderer({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* part :
         {"Usage: ostrel-render", "--width N", "--edge-color RRGGBB", "--frames", "--jobs",
          "--downsample", "--depth", "--memory-limit SIZE", "--allow-lossy", "143", "129"}) {
        EXPECT_NE(run.printed.find(part), std::string::npos) << part;
    }
    // Each control with the definition's hint, its words as filled into lines.
    std::string words;
    // Collapses the help into words joined by single spaces, so line wrapping cannot split a
    // phrase being searched for.
    std::istringstream stream(run.printed);
    for (std::string word; stream >> word;) words += word + " ";
    // Every control in effect_definition::kControls must appear as "Name: hint; ".
    for (const effect_definition::ControlDefinition& control : effect_definition::kControls) {
        std::string hint = control.hint;
        // The help starts each hint in lower case, so the test lowers the hint's first letter to
        // match.
        hint[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(hint[0])));
        EXPECT_NE(words.find(std::string(control.name) + ": " + hint + "; "), std::string::npos)
            << control.name << " in: " << run.printed;
    }
}

// --version answers before the effect is loaded (a broken install still says
// what it is), with the project's version and the commit checked out here.
TEST(RenderBinary, VersionNamesTheVersionAndTheCommitAndExitsWithZero) {
    // The commit the renderer names must be a prefix of git's HEAD for the source tree, so this
    // test needs git and a checkout.
    const ProcessResult head = ostrel_test::RunProcess(
        {"git", "-C", OSTREL_SOURCE_DIR, "rev-parse", "HEAD"});
    ASSERT_EQ(head.status, 0) << head.printed;
    // Three forms: --version alone, with a module that cannot load, and with --quiet and file
    // names. Each must answer with the version and exit 0.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"},
          std::vector<std::string>{"--plugin", "/nonexistent/OstrelStrata.so", "--version"},
          std::vector<std::string>{"--quiet", "--version", "in.png", "out.png"}}) {
        const ProcessResult run = RunRenderer(arguments);
        EXPECT_EQ(run.status, 0) << run.printed;
        const std::string expected = "ostrel-render " OSTREL_PROJECT_VERSION " (commit ";
        ASSERT_EQ(run.printed.compare(0, expected.size(), expected), 0) << run.printed;
        // The commit runs from just after "(commit " to the first ')'.
        const std::string commit =
            run.printed.substr(expected.size(), run.printed.find(')') - expected.size());
        // It must be at least 12 characters long, and git's full hash must start with it.
        EXPECT_GE(commit.size(), 12u) << run.printed;
        EXPECT_EQ(head.printed.compare(0, commit.size(), commit), 0)
            << run.printed << " is not " << head.printed;
    }
    // After "--" it is a file name.
    EXPECT_EQ(RunRenderer({"--", "--version"}).status, 2);
}

// The manual page is written at build time from the tables that --help prints;
// man renders it without a warning, and it describes every option and exit
// status that --help names.
TEST(RenderBinary, ManualPageRendersCleanlyWithEveryOptionAndExitStatusOfTheHelp) {
    // man renders the page with warnings on and its text discarded, so anything printed is a
    // warning; status 0 and empty output are required.
    ostrel_test::ProcessOptions terminal_width;
    terminal_width.environment = {"LC_ALL=C.UTF-8", "MANWIDTH=80"};
    const ProcessResult warnings = ostrel_test::RunProcess(
        {"sh", "-c", "man --warnings -l \"$1\" >/dev/null", "sh", OSTREL_MANUAL_PAGE},
        terminal_width);
    EXPECT_EQ(warnings.status, 0) << warnings.printed;
    EXPECT_EQ(warnings.printed, "");

    // Plain ASCII text: hyphens as hyphens.
    ostrel_test::ProcessOptions plain_text;
    // The C locale and 80 columns, so the text searched below has option names with plain hyphens.
    plain_text.environment = {"LC_ALL=C", "MANWIDTH=80"};
    const ProcessResult page =
        ostrel_test::RunProcess({"man", "-l", OSTREL_MANUAL_PAGE}, plain_text);
    ASSERT_EQ(page.status, 0) << page.printed;
    const ProcessResult help = RunRenderer({"--help"});
    ASSERT_EQ(help.status, 0) << help.printed;

    // Help lines starting with two spaces and "--" are options; the word up to the next space must
    // begin an indented line of the page, seven spaces in.
    std::istringstream help_lines(help.printed);
    std::string line;
    bool in_exit_statuses = false;
    int options = 0, statuses = 0;
    const size_t exit_section = page.printed.find("\nEXIT STATUS\n");
    ASSERT_NE(exit_section, std::string::npos) << page.printed;
    while (std::getline(help_lines, line)) {
        // Exit statuses are the lines after "Exit status:" whose third character is a digit; each
        // must appear after the page's EXIT STATUS heading.
        if (line == "Exit status:") in_exit_statuses = true;
        if (line.compare(0, 4, "  --") == 0) {
            const std::string option = line.substr(2, line.find(' ', 2) - 2);
            EXPECT_NE(page.printed.find("\n       " + option), std::string::npos) << option;
            ++options;
        } else if (in_exit_statuses && line.size() > 3 && line[2] >= '0' && line[2] <= '9') {
            const std::string status = line.substr(2, line.find(' ', 2) - 2);
            EXPECT_NE(page.printed.find("\n       " + status + " ", exit_section),
                      std::string::npos)
                << "exit status " << status;
            ++statuses;
        }
    }
    // The help was read: the effect's controls and the renderer's options.
    EXPECT_GE(options, 20);
    // Exactly six statuses are listed in the help.
    EXPECT_EQ(statuses, 6);
    // The page's FILES and EXAMPLES sections, and the paths and command they mention.
    for (const char* part : {"FILES", "EXAMPLES", "lib/frei0r-1/ostrelstrata.so",
                             "/OstrelStrata.so", "ostrel-render --list-params"}) {
        EXPECT_NE(page.printed.find(part), std::string::npos) << part;
    }
    // The controls' hints, as the page's source holds them.
    std::ifstream source(OSTREL_MANUAL_PAGE, std::ios::binary);
    std::ostringstream roff;
    roff << source.rdbuf();
    // Each hint, without its first letter (whose case the help changes) and followed by "; ", must
    // be in the page's roff source.
    for (const effect_definition::ControlDefinition& control : effect_definition::kControls) {
        EXPECT_NE(roff.str().find(std::string(control.hint).substr(1) + "; "), std::string::npos)
            << control.name;
    }
}

TEST(RenderBinary, ListParamsShowsTheDefinitionsAndTheGreyedOutState) {
    // --list-params prints one row per control; each row is found by its option between spaces.
    const ProcessResult defaults = RunRenderer({"--list-params"});
    ASSERT_EQ(defaults.status, 0) << defaults.printed;
    // One line per control as registered, in order; the effect's UI update
    // greys out the edge control that Edge Mode leaves unused.
    std::istringstream lines(defaults.printed);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    ASSERT_GE(rows.size(), 13u) << defaults.printed;
    // Returns the first row holding "  option ", or an empty string, which makes every later find
    // fail with the row shown. It captures rows by reference, so after rows is refilled it
    // searches the new listing.
    auto row_of = [&rows](const std::string& option) {
        for (const std::string& row : rows) {
            if (row.find("  " + option + " ") != std::string::npos) return row;
        }
        return std::string();
    };
    const std::string width = row_of("--width");
    // Width's row: its name, its type, two ranges, default 10, and enabled.
    for (const char* part : {"Width", "integer", "1 to 10000", "1 to 100", " 10 ", "enabled"}) {
        EXPECT_NE(width.find(part), std::string::npos) << part << " in: " << width;
    }
    const std::string threshold = row_of("--threshold");
    // Threshold in percent, with range 0.0 to 100.0 and default 10.0.
    for (const char* part : {"percent", "0.0 to 100.0", "10.0"}) {
        EXPECT_NE(threshold.find(part), std::string::npos) << part << " in: " << threshold;
    }
    const std::string lightness = row_of("--edge-lightness");
    // Edge Lightness shows two ranges and default 1.00, and is enabled under the default Edge
    // Mode.
    for (const char* part : {"0.00 to 5.00", "0.00 to 2.00", "1.00", "enabled"}) {
        EXPECT_NE(lightness.find(part), std::string::npos) << part << " in: " << lightness;
    }
    // Under the default Edge Mode, Edge Color is the greyed control.
    EXPECT_NE(row_of("--edge-color").find("greyed out"), std::string::npos);
    EXPECT_NE(row_of("--mode").find("rgb|luminance|hue|lightness|saturation"), std::string::npos);

    // With Edge Mode set to Color the other edge control is the greyed one.
    const ProcessResult color = RunRenderer({"--edge-mode", "color", "--list-params"});
    ASSERT_EQ(color.status, 0) << color.printed;
    // Rows are refilled from the second listing, which row_of then searches.
    rows.clear();
    std::istringstream color_lines(color.printed);
    while (std::getline(color_lines, line)) rows.push_back(line);
    // With Edge Mode set to color the greyed control switches: Edge Lightness is greyed out and
    // Edge Color enabled.
    EXPECT_NE(row_of("--edge-lightness").find("greyed out"), std::string::npos) << color.printed;
    EXPECT_NE(row_of("--edge-color").find("enabled"), std::string::npos) << color.printed;
}

// ---- Sequences ---------------------------------------------------------------------------

void WriteSequence(const TemporaryDirectory& directory, const std::vector<int>& frames) {
    // Frame numbers are padded to four digits, the form the # pattern matches here. Each frame's
    // picture uses its number as variant, so the frames differ.
    for (int frame : frames) {
        char name[32];
        std::snprintf(name, sizeof name, "in.%04d.png", frame);
        ASSERT_TRUE(
            WriteImage(directory.File(name), kWidth, kHeight, 4, Picture(kWidth, kHeight, frame)));
    }
}

// The same six frames, rendered with one job and with two, must give byte-identical files, and
// frame 1 must match the host render with Mode hue.
TEST(Sequences, OneAndTwoJobsWriteIdenticalFiles) {
    TemporaryDirectory directory;
    WriteSequence(directory, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(mkdir(directory.File("one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(directory.File("two").c_str(), 0755), 0);
    // The patterns #, %04d and @@@@, spread over the two runs, all name four-digit frames, as the
    // files read back show.
    const ProcessResult one =
        RunRenderer({"--frames", "1-6", "--jobs", "1", "--mode", "hue", directory.File("in.#.png"),
                     directory.File("one/out.#.png")});
    ASSERT_EQ(one.status, 0) << one.printed;
    const ProcessResult two =
        RunRenderer({"--frames", "1-6", "--jobs", "2", "--mode", "hue",
                     directory.File("in.%04d.png"), directory.File("two/out.@@@@.png")});
    ASSERT_EQ(two.status, 0) << two.printed;
    std::unique_ptr<host_arithmetic::World> first_expected =
        ReferenceRender(*FrameOf(Picture(kWidth, kHeight, 1), kWidth, kHeight), {Value("Mode", 3)});
    EXPECT_TRUE(SamePixels(*first_expected, ReadImage(directory.File("one/out.0001.png"))));
    for (int frame = 1; frame <= 6; ++frame) {
        // The name out.000N suits frames 1 to 9.
        const std::string name = "out.000" + std::to_string(frame) + ".png";
        const std::string single = ReadBytes(directory.File("one/" + name));
        EXPECT_FALSE(single.empty()) << name;
        // A byte comparison: the file itself, not just its pixels, must not depend on the job
        // count.
        EXPECT_EQ(single, ReadBytes(directory.File("two/" + name))) << name;
    }
    // Every frame of its own input, so identical files mean the right pairing.
    EXPECT_NE(ReadBytes(directory.File("one/out.0001.png")),
              ReadBytes(directory.File("one/out.0002.png")));
}

// Frame 3 is missing, so the sequence stops there with 2 and names in.0003.png. Frames 1 and 2 are
// kept, and frame 4 is not rendered.
TEST(Sequences, AMissingFrameIsNamedAndStopsTheSequenceKeepingWrittenFrames) {
    TemporaryDirectory directory;
    WriteSequence(directory, {1, 2, 4});
    const ProcessResult run =
        RunRenderer({"--frames", "1-4", directory.File("in.#.png"), directory.File("out.#.png")});
    EXPECT_EQ(run.status, 2) << run.printed;
    EXPECT_NE(run.printed.find(directory.File("in.0003.png")), std::string::npos) << run.printed;
    EXPECT_EQ(directory.List(),
              (std::vector<std::string>{"in.0001.png", "in.0002.png", "in.0004.png", "out.0001.png",
                                        "out.0002.png"}));
}

// With --skip-bad-frames the missing frame is named and frame 4 is rendered too, but the exit is
// still non-zero.
TEST(Sequences, SkipBadFramesGoesOnButStillFails) {
    TemporaryDirectory directory;
    WriteSequence(directory, {1, 2, 4});
    const ProcessResult run =
        RunRenderer({"--frames", "1-4", "--skip-bad-frames", "--jobs", "2",
                     directory.File("in.#.png"), directory.File("out.#.png")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.printed.find(directory.File("in.0003.png")), std::string::npos) << run.printed;
    EXPECT_EQ(directory.List(),
              (std::vector<std::string>{"in.0001.png", "in.0002.png", "in.0004.png", "out.0001.png",
                                        "out.0002.png", "out.0004.png"}));
}

// The renderer's word on each frame, which ostrel-farm counts on: written
// frames name the very file renamed into place, a failed one its message,
// any byte of a name kept.
TEST(Sequences, TheFrameRecordGivesEveryFramesEndAndTheFileWritten) {
    TemporaryDirectory directory;
    WriteSequence(directory, {1, 2, 4});
    // The folder name holds a newline, a tab and a backslash, so the record has to carry bytes
    // that end or split a line.
    const std::string folder = directory.File("new\nline\tand\\");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const std::string record = directory.File(std::string("record-") + jobs);
        // With --skip-bad-frames the run goes on past frame 3 and exits with 2.
        const ProcessResult run =
            RunRenderer({"--frames", "1-4", "--skip-bad-frames", "--jobs", jobs, "--frame-record",
                         record, directory.File("in.#.png"), folder + "/out.#.png"});
        EXPECT_EQ(run.status, 2) << run.printed;
        std::istringstream lines(ReadBytes(record));
        std::string line;
        std::map<int64_t, ostrel_render::FrameRecord> said;
        // Each line must parse as one frame's entry, and a frame named twice fails.
        while (std::getline(lines, line)) {
            ostrel_render::FrameRecord frame;
            ASSERT_TRUE(ostrel_render::ParseFrameRecordLine(line, &frame)) << line;
            EXPECT_EQ(said.count(frame.frame), 0u) << line;
            said[frame.frame] = frame;
        }
        // Four entries: one per frame asked for, the missing one included.
        ASSERT_EQ(said.size(), 4u);
        for (int frame : {1, 2, 4}) {
            const std::string output = folder + "/out.000" + std::to_string(frame) + ".png";
            struct stat status;
            ASSERT_EQ(stat(output.c_str(), &status), 0);
            EXPECT_EQ(said[frame].status, 0);
            // The written file is identified by inode, device, size and modification time in
            // nanoseconds, all matching stat of the file now in place.
            EXPECT_EQ(said[frame].output, output);
            EXPECT_EQ(said[frame].written.inode, status.st_ino);
            EXPECT_EQ(said[frame].written.device, status.st_dev);
            EXPECT_EQ(said[frame].written.size, status.st_size);
            EXPECT_EQ(said[frame].written.mtime_ns,
                      status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec);
        }
        // Frame 3 ended with 2 and wrote nothing, and its message names the missing input.
        EXPECT_EQ(said[3].status, 2);
        EXPECT_FALSE(said[3].written.exists);
        EXPECT_NE(said[3].message.find(directory.File("in.0003.png")), std::string::npos)
            << said[3].message;
    }
    // A record that cannot be kept is refused before anything is rendered.
    const ProcessResult refused =
        RunRenderer({"--frames", "1", "--frame-record", directory.File("none/record"),
                     directory.File("in.#.png"), directory.File("refused.#.png")});
    // A record path in a missing directory is refused with 2 and named after --frame-record, and
    // no frame is rendered.
    EXPECT_EQ(refused.status, 2) << refused.printed;
    EXPECT_NE(refused.printed.find("--frame-record " + directory.File("none/record")),
              std::string::npos)
        << refused.printed;
    EXPECT_FALSE(std::filesystem::exists(directory.File("refused.0001.png")));
}

// The image library reads "name?key=value" as options of its own and
// refuses other names holding '?'; to the renderer it is a character.
TEST(RenderBinary, ANameHoldingAQuestionMarkIsReadAsAnyOther) {
    // The reference output, from a name without '?'.
    TemporaryDirectory directory;
    ASSERT_TRUE(
        WriteImage(directory.File("a.png"), kWidth, kHeight, 4, Picture(kWidth, kHeight, 1)));
    const std::string expected = directory.File("a-out.png");
    ASSERT_EQ(RunRenderer({directory.File("a.png"), expected}).status, 0);
    // Names with '?' alone, with a key=value after it, and made of nothing but '?'.
    for (const char* name : {"what?.png", "in?x=1.png", "?"}) {
        SCOPED_TRACE(name);
        const std::string input = directory.File(name);
        // The test kit writes through the image library, so it writes a plain name and then
        // renames the file; only the renderer meets the '?'.
        ASSERT_TRUE(WriteImage(input + ".png", kWidth, kHeight, 4, Picture(kWidth, kHeight, 1)));
        std::filesystem::rename(input + ".png", input);
        const ProcessResult run = RunRenderer({input, input + "-out.png"});
        EXPECT_EQ(run.status, 0) << run.printed;
        // The output must be byte-identical to the plain name's output.
        EXPECT_EQ(ReadBytes(input + "-out.png"), ReadBytes(expected));
    }
}

// 1-5x2 takes every second frame from 1 to 5, then 7 is added, giving frames 1, 3, 5 and 7. One @
// writes the number unpadded.
TEST(Sequences, StepsAndListsPickTheFrames) {
    TemporaryDirectory directory;
    WriteSequence(directory, {1, 2, 3, 4, 5, 6, 7});
    const ProcessResult run =
        RunRenderer({"--frames", "1-5x2,7", "--quiet", directory.File("in.#.png"),
                     directory.File("out.@.png")});
    ASSERT_EQ(run.status, 0) << run.printed;
    const std::vector<std::string> names = directory.List();
    std::vector<std::string> outputs;
    for (const std::string& name : names) {
        if (name.rfind("out.", 0) == 0) outputs.push_back(name);
    }
    EXPECT_EQ(outputs,
              (std::vector<std::string>{"out.1.png", "out.3.png", "out.5.png", "out.7.png"}));
}

// ---- Progress and Ctrl-C -------------------------------------------------------------------

// Runs the renderer on a terminal (a pseudo-terminal), sends SIGINT once the
// progress bar shows the render under way, and collects what it printed.
ProcessResult InterruptOnTerminal(const std::vector<std::string>& arguments) {
    // Builds argv for execv: the binary, then the arguments, each a mutable char* into words
    // (which outlive the call), ended by null.
    std::vector<std::string> words = {OSTREL_RENDER_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int terminal = -1;
    // forkpty makes the child's standard streams a terminal, where the renderer draws its bar; the
    // child runs the renderer or exits with 127.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProcessResult run;
    // forkpty failed, so the function returns before anything is read.
    if (pid < 0) return run;
    bool interrupted = false;
    char buffer[4096];
    while (true) {
        pollfd poll_terminal{terminal, POLLIN, 0};
        // Waits without a timeout; poll and read both end once the child closes the terminal.
        if (poll(&poll_terminal, 1, -1) <= 0) break;
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // the renderer has gone
        run.printed.append(buffer, static_cast<size_t>(got));
        // The bar is drawn at the effect's first progress call.
        if (!interrupted && run.printed.find("%") != std::string::npos) {
            // Sent only once, at the first '%', so the signal arrives while the render runs.
            kill(pid, SIGINT);
            interrupted = true;
        }
    }
    close(terminal);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    // The test kit turns the wait status into the number the caller compares.
    run.status = ostrel_test::ExitStatusOf(wait_status);
    EXPECT_TRUE(interrupted) << "no progress bar was drawn: " << run.printed;
    return run;
}

TEST(CtrlC, StopsTheRenderThroughTheEffectsProgressCallAndWritesNothing) {
    TemporaryDirectory directory;
    // Threshold 0 and one-pixel strips make a run of every pixel: a render
    // long enough to be interrupted.
    constexpr int kSide = 1500;
    // A 1500×1500 RGBA picture from a fixed-seed linear congruential sequence, the same on every
    // run.
    std::vector<uint8_t> noise(static_cast<size_t>(kSide) * kSide * 4);
    uint32_t state = 12345;
    for (uint8_t& value : noise) {
        state = state * 1664525u + 1013904223u;
        // Takes the top eight bits of each state.
        value = static_cast<uint8_t>(state >> 24);
    }
    // Alpha, every fourth byte, is forced to 255.
    for (size_t i = 3; i < noise.size(); i += 4) noise[i] = 255;
    ASSERT_TRUE(WriteImage(directory.File("big.png"), kSide, kSide, 4, noise));
    { std::ofstream(directory.File("out.png")) << "the previous output"; }
    const ProcessResult run =
        InterruptOnTerminal({"--threshold", "0", "--width", "1", "--minimum-length", "1",
                             directory.File("big.png"), directory.File("out.png")});
    // Exit 130, the effect's cancel reported, and the previous output and the directory untouched.
    EXPECT_EQ(run.status, 130) << run.printed;
    EXPECT_NE(run.printed.find("the effect stopped at its progress call with the cancel code"),
              std::string::npos)
        << run.printed;
    EXPECT_EQ(ReadBytes(directory.File("out.png")), "the previous output");
    EXPECT_EQ(directory.List(), (std::vector<std::string>{"big.png", "out.png"}));
}

// On a terminal the bar reaches 100.0%; with --quiet nothing at all is printed there.
TEST(Progress, ABarOnATerminalUnlessQuiet) {
    TemporaryDirectory directory;
    ASSERT_TRUE(WriteImage(directory.File("in.png"), kWidth, kHeight, 4, Picture(kWidth, kHeight)));
    // Rendered on a terminal to the end: the bar reaches 100%.
    int terminal = -1;
    std::string in = directory.File("in.png"), out = directory.File("out.png");
    for (bool quiet : {false, true}) {
        std::vector<std::string> words = {OSTREL_RENDER_BINARY, in, out};
        // --quiet goes right after the binary's path.
        if (quiet) words.insert(words.begin() + 1, "--quiet");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        std::string shown;
        char buffer[4096];
        // The loop below reads until the child closes the terminal.
        ssize_t got;
        while ((got = read(terminal, buffer, sizeof buffer)) > 0) shown.append(buffer, got);
        close(terminal);
        int wait_status = 0;
        waitpid(pid, &wait_status, 0);
        EXPECT_EQ(ostrel_test::ExitStatusOf(wait_status), 0) << shown;
        if (quiet) {
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_NE(shown.find("100.0%"), std::string::npos) << shown;
        }
    }
}

}  // namespace
