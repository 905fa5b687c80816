// The filter end to end through the real tools: a few frames of an RGBA PNG
// through `ffmpeg -vf frei0r` and through `melt -filter frei0r.ostrelstrata`,
// each output frame compared bit for bit with `ostrel-render --depth 8` on the
// same frames with the same controls. ffmpeg pads its rows to 64 bytes and
// frei0r has no row stride, so ffmpeg is run at a width that is a multiple of
// 16 pixels; melt passes rows as they are and is run at an odd size.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/frei0r/support.h"
#include "tests/support/process.h"
#include "tests/support/temporary_directory.h"

namespace {

using ostrel_frei0r_test::Frei0rModule;
using ostrel_frei0r_test::ReadPng;
using ostrel_frei0r_test::RunMelt;
using ostrel_frei0r_test::Rgba;
using ostrel_frei0r_test::SameRgba;
using ostrel_frei0r_test::TestPicture;
using ostrel_frei0r_test::WithFilterPath;
using ostrel_frei0r_test::WritePng;
using ostrel_test::ProcessResult;
using ostrel_test::RunProcess;
using ostrel_test::TemporaryDirectory;

constexpr int kFrames = 3;

// One parameter as a user writes it for either tool.
struct Param {
    std::string name;
    enum Kind { kNumber, kCheckbox, kEntry, kColor } kind;
    double number;     // kNumber and kCheckbox, in frei0r's [0, 1]
    std::string text;  // kEntry: the entry's name; kColor: RRGGBB
};

Param Number(const std::string& name, double v) { return {name, Param::kNumber, v, ""}; }
Param Checkbox(const std::string& name, bool on) {
    return {name, Param::kCheckbox, on ? 1.0 : 0.0, ""};
}
Param Entry(const std::string& name, const std::string& entry) {
    return {name, Param::kEntry, 0, entry};
}
Param Color(const std::string& name, const std::string& hex) {
    return {name, Param::kColor, 0, hex};
}

struct ToolCase {
    const char* name;
    std::vector<Param> params;
    std::vector<std::string> render_options;  // the same controls for ostrel-render
};

// gtest names a case by this, not by its bytes.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

std::string NumberText(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// ffmpeg: "y"/"n" for a checkbox, a colour as #RRGGBB.
std::string FfmpegText(const Param& param) {
    switch (param.kind) {
        case Param::kNumber:
            return NumberText(param.number);
        case Param::kCheckbox:
            return param.number >= 0.5 ? "y" : "n";
        case Param::kEntry:
            return param.text;
        case Param::kColor:
            return "#" + param.text;
    }
    return "";
}

std::string MeltText(const Param& param) {
    switch (param.kind) {
        case Param::kNumber:
        case Param::kCheckbox:
            return NumberText(param.number);
        case Param::kEntry:
            return param.text;
        case Param::kColor:
            return "#" + param.text;
    }
    return "";
}

class ThroughTools : public ::testing::TestWithParam<ToolCase> {
  protected:
    // ffmpeg takes every parameter in order: those a case leaves alone get
    // the values the filter reports for a fresh instance.
    std::string FfmpegParams(const std::vector<Param>& params) {
        f0r_plugin_info_t info{};
        module_.get_plugin_info(&info);
        f0r_instance_t instance = module_.construct(16, 16);
        std::string list;
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t param_info{};
            module_.get_param_info(&param_info, i);
            std::string text;
            for (const Param& param : params) {
                if (param.name == param_info.name) text = FfmpegText(param);
            }
            if (text.empty()) {
                if (param_info.type == F0R_PARAM_STRING) {
                    char* entry = nullptr;
                    module_.get_param_value(instance, &entry, i);
                    text = entry;
                } else if (param_info.type == F0R_PARAM_COLOR) {
                    f0r_param_color_t color{};
                    module_.get_param_value(instance, &color, i);
                    text =
                        NumberText(color.r) + "/" + NumberText(color.g) + "/" + NumberText(color.b);
                } else {
                    double v = 0.0;
                    module_.get_param_value(instance, &v, i);
                    text =
                        param_info.type == F0R_PARAM_BOOL ? (v >= 0.5 ? "y" : "n") : NumberText(v);
                }
            }
            list += (i == 0 ? "" : "|") + text;
        }
        module_.destruct(instance);
        return list;
    }

    // The reference: ostrel-render on frames in0001.png... of `directory`,
    // read back as frames.
    std::vector<Rgba> Reference(const TemporaryDirectory& directory, const std::string& input,
                                const std::vector<std::string>& options) {
        std::vector<std::string> command = {
            OSTREL_RENDER_BINARY,          "--quiet", "--depth", "8", "--frames",
            "1-" + std::to_string(kFrames)};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(directory.File(input + "#.png"));
        command.push_back(directory.File("reference#.png"));
        const ProcessResult run = RunProcess(command);
        EXPECT_EQ(run.status, 0) << run.printed;
        return ReadFrames(directory, "reference");
    }

    std::vector<Rgba> ReadFrames(const TemporaryDirectory& directory, const std::string& stem) {
        std::vector<Rgba> frames;
        for (int frame = 1; frame <= kFrames; ++frame) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%04d.png", stem.c_str(), frame);
            frames.push_back(ReadPng(directory.File(name)));
        }
        return frames;
    }

    void WriteFrames(const TemporaryDirectory& directory, int width, int height) {
        for (int frame = 1; frame <= kFrames; ++frame) {
            char name[32];
            std::snprintf(name, sizeof name, "in%04d.png", frame);
            ASSERT_TRUE(WritePng(directory.File(name), TestPicture(width, height, frame)));
        }
    }

    std::vector<Rgba> ThroughFfmpeg(const TemporaryDirectory& directory, const std::string& input,
                                    const std::vector<Param>& params) {
        const ProcessResult run = RunProcess(
            {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", directory.File(input), "-vf",
             "frei0r=filter_name=ostrelstrata:filter_params=" + FfmpegParams(params), "-pix_fmt",
             "rgba", directory.File("ffmpeg%04d.png")},
            WithFilterPath());
        EXPECT_EQ(run.status, 0) << run.printed;
        return ReadFrames(directory, "ffmpeg");
    }

    // melt renders at its profile's size: one of the frames' own size.
    std::string MeltProfile(const TemporaryDirectory& directory, int width, int height) {
        const std::string path = directory.File("profile");
        FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) {
            ADD_FAILURE() << "cannot write " << path;
            return path;
        }
        std::fprintf(file,
                     "description=frames\nframe_rate_num=25\nframe_rate_den=1\nwidth=%d\n"
                     "height=%d\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                     "display_aspect_num=%d\ndisplay_aspect_den=%d\ncolorspace=709\n",
                     width, height, width, height);
        std::fclose(file);
        return path;
    }

    // `inputs` are melt's producer arguments; with no params, no filter.
    std::vector<Rgba> ThroughMelt(const TemporaryDirectory& directory, int width, int height,
                                  const std::vector<std::string>& inputs,
                                  const std::vector<Param>* params, const std::string& stem) {
        // The producers are named (avformat:FILE): left to choose, melt may
        // try one that needs a display.
        std::vector<std::string> command = {"melt", "-profile",
                                            MeltProfile(directory, width, height)};
        command.insert(command.end(), inputs.begin(), inputs.end());
        if (params != nullptr) {
            command.push_back("-filter");
            command.push_back("frei0r.ostrelstrata");
            for (const Param& param : *params)
                command.push_back(param.name + "=" + MeltText(param));
        }
        command.push_back("-consumer");
        command.push_back("avformat:" + directory.File(stem + "%04d.png"));
        command.push_back("vcodec=png");
        command.push_back("pix_fmt=rgba");
        // Every frame rendered, none dropped to keep up with a clock.
        command.push_back("real_time=0");
        // melt 7.12 now and then ends at once without rendering anything, or
        // never ends: such a run is repeated. Frames it does write are
        // compared as they are.
        const std::string first_frame = directory.File(stem + "0001.png");
        const ProcessResult run = RunMelt(command, WithFilterPath(), first_frame);
        EXPECT_EQ(run.status, 0) << run.printed;
        EXPECT_TRUE(std::ifstream(first_frame).good()) << "melt wrote no frames:\n" << run.printed;
        return ReadFrames(directory, stem);
    }

    std::vector<std::string> MeltStills() {
        std::vector<std::string> inputs;
        for (int frame = 1; frame <= kFrames; ++frame) {
            char name[32];
            std::snprintf(name, sizeof name, "in%04d.png", frame);
            inputs.push_back("avformat:" + directory_.File(name));
            inputs.push_back("out=0");
        }
        return inputs;
    }

    Frei0rModule module_;
    TemporaryDirectory directory_;
};

TEST_P(ThroughTools, FfmpegMatchesTheHostPlugin) {
    ASSERT_TRUE(module_.loaded());
    const ToolCase& c = GetParam();
    WriteFrames(directory_, 80, 48);
    const std::vector<Rgba> expected = Reference(directory_, "in", c.render_options);
    const std::vector<Rgba> actual = ThroughFfmpeg(directory_, "in%04d.png", c.params);
    for (int i = 0; i < kFrames; ++i)
        EXPECT_TRUE(SameRgba(expected[i], actual[i])) << "frame " << i + 1;
}

TEST_P(ThroughTools, MeltMatchesTheHostPlugin) {
    ASSERT_TRUE(module_.loaded());
    const ToolCase& c = GetParam();
    WriteFrames(directory_, 61, 37);
    const std::vector<Rgba> expected = Reference(directory_, "in", c.render_options);
    const std::vector<Rgba> actual =
        ThroughMelt(directory_, 61, 37, MeltStills(), &c.params, "melt");
    for (int i = 0; i < kFrames; ++i)
        EXPECT_TRUE(SameRgba(expected[i], actual[i])) << "frame " << i + 1;
}

const ToolCase kCases[] = {
    {"Defaults", {}, {}},
    {"WorkedExample",
     {Number("Width", 0.0012), Number("Threshold", 0.375)},
     {"--width", "12", "--threshold", "37.5"}},
    {"Vertical", {Entry("Direction", "vertical")}, {"--direction", "vertical"}},
    {"HorizontalByName",
     {Entry("Direction", "Horizontal"), Number("Width", 0.0006)},
     {"--direction", "horizontal", "--width", "6"}},
    {"ModeRgb",
     {Entry("Mode", "rgb"), Number("Threshold", 0.2)},
     {"--mode", "rgb", "--threshold", "20"}},
    {"ModeLuminance", {Entry("Mode", "luminance")}, {"--mode", "luminance"}},
    {"ModeHue",
     {Entry("Mode", "HUE"), Number("Threshold", 0.03)},
     {"--mode", "hue", "--threshold", "3"}},
    {"ModeLightness", {Entry("Mode", "lightness")}, {"--mode", "lightness"}},
    {"ModeSaturation", {Entry("Mode", "saturation")}, {"--mode", "saturation"}},
    {"EdgeModeLightness",
     {Entry("Edge Mode", "lightness"), Number("Edge Lightness", 0.1)},
     {"--edge-mode", "lightness", "--edge-lightness", "0.5"}},
    {"EdgeModeColor",
     {Entry("Edge Mode", "color"), Color("Edge Color", "1a1a2e"), Number("Edge Thickness", 0.03)},
     {"--edge-mode", "color", "--edge-color", "1a1a2e", "--edge-thickness", "3"}},
    {"Invert",
     {Checkbox("Invert", true), Number("Minimum Length", 0.004)},
     {"--invert", "--minimum-length", "4"}},
    {"ColorInvert", {Checkbox("Color Invert", true)}, {"--color-invert"}},
    {"ValuesAtZero",
     {Number("Width", 0), Number("Minimum Length", 0), Number("Threshold", 0),
      Number("Edge Thickness", 0), Number("Edge Lightness", 0)},
     {"--width", "1", "--minimum-length", "1", "--threshold", "0", "--edge-thickness", "1",
      "--edge-lightness", "0"}},
    // One-pixel strips read every line, in each mode.
    {"Width1Rgb",
     {Number("Width", 0), Number("Edge Thickness", 0.02)},
     {"--width", "1", "--edge-thickness", "2"}},
    {"Width1Luminance",
     {Number("Width", 0), Entry("Mode", "luminance"), Entry("Direction", "vertical")},
     {"--width", "1", "--mode", "luminance", "--direction", "vertical"}},
    {"Width1Hue",
     {Number("Width", 0), Entry("Mode", "hue"), Number("Threshold", 0.03)},
     {"--width", "1", "--mode", "hue", "--threshold", "3"}},
    {"Width1Lightness",
     {Number("Width", 0), Entry("Mode", "lightness"), Checkbox("Invert", true)},
     {"--width", "1", "--mode", "lightness", "--invert"}},
    {"Width1Saturation",
     {Number("Width", 0), Entry("Mode", "saturation"), Entry("Edge Mode", "color"),
      Checkbox("Color Invert", true)},
     {"--width", "1", "--mode", "saturation", "--edge-mode", "color", "--color-invert"}},
    {"ValuesAtOne",
     {Number("Width", 1), Number("Minimum Length", 1), Number("Threshold", 1),
      Number("Edge Thickness", 1), Number("Edge Lightness", 1)},
     {"--width", "10000", "--minimum-length", "1000", "--threshold", "100", "--edge-thickness",
      "100", "--edge-lightness", "5"}},
    {"ValuesAtOneButWidth",
     {Number("Width", 0.002), Number("Minimum Length", 1), Number("Threshold", 1),
      Number("Edge Lightness", 1)},
     {"--width", "20", "--minimum-length", "1000", "--threshold", "100", "--edge-lightness", "5"}},
};

INSTANTIATE_TEST_SUITE_P(Controls, ThroughTools, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ToolCase>& info) {
                             return std::string(info.param.name);
                         });

// Transparent areas stay transparent, with the colour the effect gives them.
TEST(ThroughToolsAlpha, TransparentAreasAreKept) {
    TemporaryDirectory directory;
    const Rgba picture = TestPicture(64, 32, 1);
    ASSERT_TRUE(WritePng(directory.File("in0001.png"), picture));
    const ProcessResult run = RunProcess(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", directory.File("in0001.png"), "-vf",
         "frei0r=ostrelstrata", "-pix_fmt", "rgba", directory.File("out0001.png")},
        WithFilterPath());
    ASSERT_EQ(run.status, 0) << run.printed;
    const Rgba output = ReadPng(directory.File("out0001.png"));
    ASSERT_EQ(output.bytes.size(), picture.bytes.size());
    // The input's top right corner, 12 columns by 11 rows, is transparent.
    // The first strip's middle line (row 5) crosses it, so no run starts
    // there: only the last run from the left, at least Minimum Length (10)
    // long, reaches in. The last two columns of the strip stay clear.
    for (int y = 0; y < 10; ++y) {
        for (int x = 62; x < 64; ++x) {
            const size_t at = (static_cast<size_t>(y) * 64 + x) * 4;
            EXPECT_EQ(output.bytes[at + 3], 0) << x << "," << y;
        }
    }
    // Elsewhere the frame is painted, opaque where the input is.
    EXPECT_EQ(output.bytes[(static_cast<size_t>(20) * 64 + 30) * 4 + 3], 255);
}

// A video without alpha: the tools hand the filter opaque frames, and the
// result is the host plug-in's render of the frames as the tool decodes them.
class YuvVideo : public ThroughTools {};

TEST_F(YuvVideo, FfmpegGivesOpaqueFramesRenderedAsExpected) {
    ASSERT_TRUE(module_.loaded());
    WriteFrames(directory_, 80, 48);
    ProcessResult run =
        RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", directory_.File("in%04d.png"),
                    "-pix_fmt", "yuv444p", "-c:v", "ffv1", directory_.File("clip.mkv")});
    ASSERT_EQ(run.status, 0) << run.printed;
    // The frames as ffmpeg decodes them, without the filter.
    run = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", directory_.File("clip.mkv"),
                      "-pix_fmt", "rgba", directory_.File("decoded%04d.png")});
    ASSERT_EQ(run.status, 0) << run.printed;
    const std::vector<Param> params = {Entry("Mode", "hue"), Number("Threshold", 0.05)};
    const std::vector<Rgba> expected =
        Reference(directory_, "decoded", {"--mode", "hue", "--threshold", "5"});
    const std::vector<Rgba> actual = ThroughFfmpeg(directory_, "clip.mkv", params);
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_TRUE(SameRgba(expected[i], actual[i])) << "frame " << i + 1;
        for (size_t at = 3; at < actual[i].bytes.size(); at += 4) {
            ASSERT_EQ(actual[i].bytes[at], 255) << "frame " << i + 1 << " byte " << at;
        }
    }
}

TEST_F(YuvVideo, MeltGivesOpaqueFramesRenderedAsExpected) {
    ASSERT_TRUE(module_.loaded());
    WriteFrames(directory_, 62, 38);
    ProcessResult run =
        RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", directory_.File("in%04d.png"),
                    "-pix_fmt", "yuv444p", "-c:v", "ffv1", directory_.File("clip.mkv")});
    ASSERT_EQ(run.status, 0) << run.printed;
    const std::vector<std::string> clip = {"avformat:" + directory_.File("clip.mkv"),
                                           "out=" + std::to_string(kFrames - 1)};
    // The frames as melt decodes them, without the filter.
    ThroughMelt(directory_, 62, 38, clip, nullptr, "decoded");
    const std::vector<Param> params = {Entry("Direction", "vertical"), Checkbox("Invert", true)};
    const std::vector<Rgba> expected =
        Reference(directory_, "decoded", {"--direction", "vertical", "--invert"});
    const std::vector<Rgba> actual = ThroughMelt(directory_, 62, 38, clip, &params, "melt");
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_TRUE(SameRgba(expected[i], actual[i])) << "frame " << i + 1;
        for (size_t at = 3; at < actual[i].bytes.size(); at += 4) {
            ASSERT_EQ(actual[i].bytes[at], 255) << "frame " << i + 1 << " byte " << at;
        }
    }
}

}  // namespace
