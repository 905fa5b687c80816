// ostrel:strata through the gegl command line, as a user runs it: a test
// picture at 8 bits (PNG saved with bitdepth=8), 16 bits (PNG) and float
// (TIFF), each control set through the operation's properties, compared bit
// for bit with ostrel-render at the same depth with the same controls. gegl
// exits 0 even for an operation or property it does not know, passing the
// image through, so the operation's presence is checked with --exists and the
// pixels are checked to be the effect's, not the input's.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/gegl/support.h"
#include "tests/support/process.h"
#include "tests/support/temporary_directory.h"

namespace {

using ostrel_gegl_test::Depth;
using ostrel_gegl_test::RunRender;
using ostrel_test::ProcessOptions;
using ostrel_test::ProcessResult;
using ostrel_test::RunProcess;
using ostrel_test::TemporaryDirectory;

constexpr int kWidth = 83;
constexpr int kHeight = 57;

// gegl finds the operation in the build, and its own loaders and savers.
ProcessOptions WithOperation() {
    ProcessOptions options;
    options.environment = {ostrel_gegl_test::kGeglPath};
    return options;
}

struct ControlCase {
    const char* name;
    std::vector<std::string> properties;      // for gegl
    std::vector<std::string> render_options;  // the same controls for ostrel-render
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

const ControlCase kCases[] = {
    {"defaults", {}, {}},
    {"vertical", {"direction=vertical", "width=6"}, {"--direction", "vertical", "--width", "6"}},
    {"horizontal",
     {"direction=horizontal", "width=7"},
     {"--direction", "horizontal", "--width", "7"}},
    {"invert", {"invert=true", "width=5"}, {"--invert", "--width", "5"}},
    {"mode_rgb", {"mode=rgb", "threshold=4"}, {"--mode", "rgb", "--threshold", "4"}},
    {"mode_luminance",
     {"mode=luminance", "threshold=3"},
     {"--mode", "luminance", "--threshold", "3"}},
    {"mode_hue", {"mode=hue", "threshold=2.5"}, {"--mode", "hue", "--threshold", "2.5"}},
    {"mode_lightness", {"mode=lightness"}, {"--mode", "lightness"}},
    {"mode_saturation", {"mode=saturation"}, {"--mode", "saturation"}},
    {"edge_lightness_mode",
     {"edge-mode=lightness", "edge-lightness=0.37", "edge-thickness=2"},
     {"--edge-mode", "lightness", "--edge-lightness", "0.37", "--edge-thickness", "2"}},
    {"edge_color",
     {"edge-mode=color", "edge-color=#1a1a2e", "edge-thickness=2"},
     {"--edge-mode", "color", "--edge-color", "1a1a2e", "--edge-thickness", "2"}},
    {"color_invert",
     {"color-invert=true", "edge-thickness=3", "width=12"},
     {"--color-invert", "--edge-thickness", "3", "--width", "12"}},
    {"smallest",
     {"width=1", "minimum-length=1", "threshold=0", "edge-thickness=1", "edge-lightness=0"},
     {"--width", "1", "--minimum-length", "1", "--threshold", "0", "--edge-thickness", "1",
      "--edge-lightness", "0"}},
    {"largest",
     {"width=10000", "minimum-length=1000", "threshold=100", "edge-thickness=100",
      "edge-lightness=5"},
     {"--width", "10000", "--minimum-length", "1000", "--threshold", "100", "--edge-thickness",
      "100", "--edge-lightness", "5"}},
    {"long_runs",
     {"width=20", "minimum-length=40", "threshold=100", "edge-lightness=5"},
     {"--width", "20", "--minimum-length", "40", "--threshold", "100", "--edge-lightness", "5"}},
};

// The saver that keeps the depth: PNG at 8 or 16 bits, TIFF for float.
std::vector<std::string> Saver(Depth depth, const std::string& path) {
    switch (depth) {
        case Depth::k8:
            return {"gegl:png-save", "path=" + path, "bitdepth=8"};
        case Depth::k16:
            return {"gegl:png-save", "path=" + path, "bitdepth=16"};
        case Depth::kFloat:
            break;
    }
    return {"gegl:tiff-save", "path=" + path};
}

ProcessResult RunGegl(const std::string& input, const std::vector<std::string>& properties,
                      Depth depth, const std::string& output) {
    std::vector<std::string> command = {"gegl", "--", "gegl:load", "path=" + input,
                                        "ostrel:strata"};
    command.insert(command.end(), properties.begin(), properties.end());
    const std::vector<std::string> saver = Saver(depth, output);
    command.insert(command.end(), saver.begin(), saver.end());
    return RunProcess(command, WithOperation());
}

TEST(GeglTools, FindsTheOperation) {
    const ProcessResult found = RunProcess({"gegl", "--exists", "ostrel:strata"}, WithOperation());
    EXPECT_EQ(found.status, 0) << found.printed;
    // The check itself can fail: without the build's folder there is none.
    ProcessOptions without;
    without.environment = {"GEGL_PATH=" OSTREL_GEGL_SYSTEM_DIR};
    EXPECT_NE(RunProcess({"gegl", "--exists", "ostrel:strata"}, without).status, 0);
}

class AgainstRenderer : public ::testing::TestWithParam<std::tuple<ControlCase, Depth>> {};

TEST_P(AgainstRenderer, SameStoredValues) {
    const ControlCase& c = std::get<0>(GetParam());
    const Depth depth = std::get<1>(GetParam());
    TemporaryDirectory directory;
    const std::string extension = ostrel_gegl_test::Extension(depth);
    const std::string input = directory.File("in" + extension);
    ASSERT_TRUE(ostrel_gegl_test::WritePicture(input, kWidth, kHeight, depth));

    const std::string by_gegl = directory.File("gegl" + extension);
    const ProcessResult gegl = RunGegl(input, c.properties, depth, by_gegl);
    ASSERT_EQ(gegl.status, 0) << gegl.printed;
    // A property gegl does not take is only a warning: there must be none.
    EXPECT_EQ(gegl.printed.find("WARNING"), std::string::npos) << gegl.printed;
    EXPECT_EQ(gegl.printed.find("rror"), std::string::npos) << gegl.printed;

    const std::string by_render = directory.File("render" + extension);
    const ProcessResult render = RunRender(input, c.render_options, depth, by_render);
    ASSERT_EQ(render.status, 0) << render.printed;

    const ostrel_gegl_test::Stored expected = ostrel_gegl_test::ReadStored(by_render);
    const ostrel_gegl_test::Stored actual = ostrel_gegl_test::ReadStored(by_gegl);
    EXPECT_TRUE(ostrel_gegl_test::SameStored(expected, actual, depth));
    // The effect changed the picture: not a pass-through.
    const ostrel_gegl_test::Stored original = ostrel_gegl_test::ReadStored(input);
    EXPECT_FALSE(ostrel_gegl_test::SameStored(original, actual, depth));
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<ControlCase, Depth>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" +
           ostrel_gegl_test::DepthName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Controls, AgainstRenderer,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Depth::k8, Depth::k16,
                                                              Depth::kFloat)),
                         CaseName);

// A value outside a property's range is clamped to the range's end, as the
// property's rules say, rather than refused and left at the default.
TEST(GeglTools, OutOfRangeIsClamped) {
    TemporaryDirectory directory;
    const std::string input = directory.File("in.png");
    ASSERT_TRUE(ostrel_gegl_test::WritePicture(input, kWidth, kHeight, Depth::k8));
    const ProcessResult beyond = RunGegl(input, {"width=0", "threshold=250", "edge-thickness=1000"},
                                         Depth::k8, directory.File("beyond.png"));
    ASSERT_EQ(beyond.status, 0) << beyond.printed;
    const ProcessResult ends =
        RunRender(input, {"--width", "1", "--threshold", "100", "--edge-thickness", "100"},
                  Depth::k8, directory.File("ends.png"));
    ASSERT_EQ(ends.status, 0) << ends.printed;
    EXPECT_TRUE(ostrel_gegl_test::SameStored(
        ostrel_gegl_test::ReadStored(directory.File("ends.png")),
        ostrel_gegl_test::ReadStored(directory.File("beyond.png")), Depth::k8));
}

// A property that is not a number takes its default, with a warning that
// names it: GEGL gives an operation no way to refuse a value, and NaN passes
// GObject's range check. The other properties keep the values given.
struct NanCase {
    const char* name;
    std::vector<std::string> properties;
    std::vector<std::string> render_options;  // what the render must equal
    std::vector<std::string> warned;          // the properties named in warnings
};

void PrintTo(const NanCase& c, std::ostream* os) { *os << c.name; }

const NanCase kNanCases[] = {
    {"threshold",
     {"threshold=nan", "edge-lightness=0.37"},
     {"--edge-lightness", "0.37"},
     {"threshold"}},
    {"edge_lightness",
     {"edge-lightness=nan", "threshold=4"},
     {"--threshold", "4"},
     {"edge-lightness"}},
    {"negative_nan", {"threshold=-nan", "mode=hue"}, {"--mode", "hue"}, {"threshold"}},
    {"both",
     {"threshold=nan", "edge-lightness=nan", "width=6"},
     {"--width", "6"},
     {"threshold", "edge-lightness"}},
};

class NotANumber : public ::testing::TestWithParam<NanCase> {};

TEST_P(NotANumber, TakesTheDefaultWithAWarning) {
    const NanCase& c = GetParam();
    TemporaryDirectory directory;
    const std::string input = directory.File("in.png");
    ASSERT_TRUE(ostrel_gegl_test::WritePicture(input, kWidth, kHeight, Depth::k8));
    const ProcessResult gegl = RunGegl(input, c.properties, Depth::k8, directory.File("gegl.png"));
    ASSERT_EQ(gegl.status, 0) << gegl.printed;
    for (const std::string& property : c.warned) {
        EXPECT_NE(gegl.printed.find("ostrel:strata: " + property + " is not a number: the default"),
                  std::string::npos)
            << gegl.printed;
    }
    const ProcessResult render =
        RunRender(input, c.render_options, Depth::k8, directory.File("render.png"));
    ASSERT_EQ(render.status, 0) << render.printed;
    EXPECT_TRUE(ostrel_gegl_test::SameStored(
        ostrel_gegl_test::ReadStored(directory.File("render.png")),
        ostrel_gegl_test::ReadStored(directory.File("gegl.png")), Depth::k8));
}

INSTANTIATE_TEST_SUITE_P(Properties, NotANumber, ::testing::ValuesIn(kNanCases),
                         [](const ::testing::TestParamInfo<NanCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
