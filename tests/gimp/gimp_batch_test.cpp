// The GIMP plug-in in GIMP's batch mode, as a script uses it: GIMP 2.10 with
// a scratch profile (GIMP2_DIRECTORY) whose plug-in folder holds the built
// plug-in, and GEGL_PATH naming the build's operation, so that nothing of the
// user's is read or changed. One GIMP session loads an 8-bit PNG, a 16-bit
// PNG and a float TIFF, calls plug-in-ostrelstrata on each with the defaults
// and with every control changed, and exports TIFF at the image's precision
// (whose writer, unlike GIMP's PNG export, keeps the colour of transparent
// pixels); each file is compared bit for bit with ostrel-render at the same
// depth with the same controls.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/gegl/support.h"
#include "tests/support/process.h"
#include "tests/support/temporary_directory.h"

namespace {

using ostrel_gegl_test::Depth;
using ostrel_test::ProcessOptions;
using ostrel_test::ProcessResult;
using ostrel_test::RunProcess;
using ostrel_test::TemporaryDirectory;

constexpr int kWidth = 71;
constexpr int kHeight = 45;

struct ControlSet {
    const char* name;
    // The procedure's arguments after the drawable, in Script-Fu.
    const char* arguments;
    std::vector<std::string> render_options;
};

const ControlSet kSets[] = {
    {"defaults", "10 10 1 0 10.0 1 1 1 1.0 '(255 255 255) 0", {}},
    {"changed",
     "6 3 2 1 2.5 3 2 2 0.5 '(26 26 46) 1",
     {"--width",
      "6",
      "--minimum-length",
      "3",
      "--direction",
      "vertical",
      "--invert",
      "--threshold",
      "2.5",
      "--mode",
      "hue",
      "--edge-thickness",
      "2",
      "--edge-mode",
      "color",
      "--edge-lightness",
      "0.5",
      "--edge-color",
      "1a1a2e",
      "--color-invert"}},
};

const Depth kDepths[] = {Depth::k8, Depth::k16, Depth::kFloat};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

TEST(GimpBatch, PluginRendersAsTheRenderer) {
    TemporaryDirectory directory;
    const std::string profile = directory.File("profile");
    const std::filesystem::path plugins =
        std::filesystem::path(profile) / "plug-ins" / "ostrelstrata";
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file(OSTREL_GIMP_PLUGIN, plugins / "ostrelstrata");

    std::vector<std::string> command = {"dbus-run-session", "--", "gimp", "-i", "-d", "-f"};
    for (Depth depth : kDepths) {
        const std::string input =
            directory.File(std::string("in_") + ostrel_gegl_test::DepthName(depth) +
                           ostrel_gegl_test::Extension(depth));
        ASSERT_TRUE(ostrel_gegl_test::WritePicture(input, kWidth, kHeight, depth));
        for (const ControlSet& set : kSets) {
            const std::string output =
                directory.File(std::string("gimp_") + ostrel_gegl_test::DepthName(depth) + "_" +
                               set.name + ".tif");
            command.push_back("-b");
            command.push_back(
                "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE " + Quoted(input) + " " +
                Quoted(input) +
                "))) (drawable (car (gimp-image-get-active-drawable image)))) "
                "(plug-in-ostrelstrata RUN-NONINTERACTIVE image drawable " +
                set.arguments + ") (gimp-file-save RUN-NONINTERACTIVE image drawable " +
                Quoted(output) + " " + Quoted(output) + ") (gimp-image-delete image))");
        }
    }
    command.push_back("-b");
    command.push_back("(gimp-quit 0)");

    ProcessOptions options;
    options.environment = {"GIMP2_DIRECTORY=" + profile,
                           ostrel_gegl_test::kGeglPath};
    const ProcessResult gimp = RunProcess(command, options, std::chrono::seconds(240));
    ASSERT_EQ(gimp.status, 0) << gimp.printed;
    EXPECT_EQ(gimp.printed.find("execution error"), std::string::npos) << gimp.printed;
    // GIMP counts at its end the buffers that a plug-in left it holding.
    EXPECT_EQ(gimp.printed.find("leaked"), std::string::npos) << gimp.printed;

    for (Depth depth : kDepths) {
        const std::string input =
            directory.File(std::string("in_") + ostrel_gegl_test::DepthName(depth) +
                           ostrel_gegl_test::Extension(depth));
        for (const ControlSet& set : kSets) {
            SCOPED_TRACE(std::string(ostrel_gegl_test::DepthName(depth)) + " " + set.name);
            const std::string stem =
                std::string(ostrel_gegl_test::DepthName(depth)) + "_" + set.name;
            const std::string reference = directory.File("render_" + stem + ".tif");
            const ProcessResult rendered =
                ostrel_gegl_test::RunRender(input, set.render_options, depth, reference);
            ASSERT_EQ(rendered.status, 0) << rendered.printed;
            EXPECT_TRUE(ostrel_gegl_test::SameStored(
                ostrel_gegl_test::ReadStored(reference),
                ostrel_gegl_test::ReadStored(directory.File("gimp_" + stem + ".tif")), depth));
        }
    }
}

}  // namespace
