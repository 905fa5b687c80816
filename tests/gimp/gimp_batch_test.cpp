// The GIMP plug-in in GIMP's batch mode, as a script uses it: GIMP 2.10 with
// a scratch profile (GIMP2_DIRECTORY) whose plug-in folder holds the built
// plug-in, and GEGL_PATH naming the build's operation, so that nothing of the
// user's is read or changed. One GIMP session loads an 8-bit PNG, a 16-bit
// PNG and a float TIFF, calls plug-in-ostrelstrata on each with the defaults,
// with every control changed and again with the last values, and exports
// TIFF at the image's precision (whose writer, unlike GIMP's PNG export,
// keeps the colour of transparent pixels); each file is compared bit for bit
// with ostrel-render at the same depth with the same controls. Another
// session tries what the procedure refuses, and a render that cannot fit in
// memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/gegl/support.h"
#include "tests/support/process.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/virtual_display.h"

namespace {

using ostrel_gegl_test::Depth;
using ostrel_test::ProcessOptions;
using ostrel_test::ProcessResult;
using ostrel_test::RunProcess;
using ostrel_test::TemporaryDirectory;

constexpr int kWidth = 71;
constexpr int kHeight = 45;

constexpr const char* kDefaultArguments = "10 10 1 0 10.0 1 1 1 1.0 '(255 255 255) 0";

struct ControlSet {
    const char* name;
    const char* run_mode;
    // The procedure's arguments after the drawable, in Script-Fu.
    const char* arguments;
    std::vector<std::string> render_options;
};

// Filters > Repeat runs with the last values, whatever arguments it is given:
// "repeat" follows "changed" and must render as it did.
const std::vector<std::string> kChangedOptions = {"--width",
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
                                                  "--color-invert"};

const ControlSet kSets[] = {
    {"defaults", "RUN-NONINTERACTIVE", kDefaultArguments, {}},
    {"changed", "RUN-NONINTERACTIVE", "6 3 2 1 2.5 3 2 2 0.5 '(26 26 46) 1", kChangedOptions},
    {"repeat", "RUN-WITH-LAST-VALS", kDefaultArguments, kChangedOptions},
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
            command.push_back("(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE " +
                              Quoted(input) + " " + Quoted(input) +
                              "))) (drawable (car (gimp-image-get-active-drawable image)))) "
                              "(plug-in-ostrelstrata " +
                              set.run_mode + " image drawable " + set.arguments +
                              ") (gimp-file-save RUN-NONINTERACTIVE image drawable " +
                              Quoted(output) + " " + Quoted(output) +
                              ") (gimp-image-delete image))");
        }
    }
    command.push_back("-b");
    command.push_back("(gimp-quit 0)");

    ProcessOptions options;
    options.environment = {"GIMP2_DIRECTORY=" + profile, ostrel_gegl_test::kGeglPath};
    const ProcessResult gimp = RunProcess(command, options, std::chrono::seconds(480));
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

// What the procedure refuses, and a render that fails: each must be an
// execution error with the reason, and leave the image as it was (not dirty:
// no undo step; a painted pixel unchanged). Each case binds `image`, the
// drawable `target` and a layer `painted` whose pixel (5, 5) was painted.
struct FailureCase {
    const char* name;
    const char* setup;  // Script-Fu bindings for let*, after `image`
    const char* image;  // how `image` is made
    const char* arguments;
    const char* reason;  // in the error
};

constexpr const char* kSmallImage = "(car (gimp-image-new 40 30 RGB))";

const FailureCase kFailures[] = {
    {"layer_group", "(group (car (gimp-layer-group-new image))) (target group)", kSmallImage,
     kDefaultArguments,
     "Procedure execution of plug-in-ostrelstrata failed: OstrelStrata cannot work on a layer "
     "group: choose one of its layers"},
    {"layer_mask", "(target (car (gimp-layer-create-mask painted ADD-MASK-WHITE)))", kSmallImage,
     kDefaultArguments,
     "Procedure execution of plug-in-ostrelstrata failed: OstrelStrata cannot work on a layer "
     "mask: choose the layer"},
    {"channel", "(target (car (gimp-channel-new image 40 30 \"c\" 50 '(0 0 0))))", kSmallImage,
     kDefaultArguments,
     "Procedure execution of plug-in-ostrelstrata failed: OstrelStrata cannot work on a channel: "
     "choose a layer"},
    {"indexed", "(target painted)", kSmallImage, kDefaultArguments,
     "Procedure execution of plug-in-ostrelstrata failed: OstrelStrata cannot work on an indexed "
     "image: convert it to RGB first (Image > Mode > RGB)"},
    // Both frames of a float render of this layer are 320 GB: refused
    // before anything is allocated, and GIMP's buffers of it stay sparse.
    {"too_large_for_memory", "(target painted)",
     "(car (gimp-image-new-with-precision 100000 100000 RGB PRECISION-FLOAT-LINEAR))",
     kDefaultArguments,
     "Procedure execution of plug-in-ostrelstrata failed: OstrelStrata: a 100000x100000 image "
     "is too large to render whole in memory; the layer is left as it was"},
    // GIMP checks a float argument's range itself, and NaN is in none: the
    // plug-in is not even started.
    {"threshold_not_a_number", "(target painted)", kSmallImage,
     "10 10 1 0 (sqrt -1) 1 1 1 1.0 '(255 255 255) 0",
     "for argument 'threshold' (#8, type gdouble). This value is out of range."},
    {"edge_lightness_not_a_number", "(target painted)", kSmallImage,
     "10 10 1 0 10.0 1 1 1 (sqrt -1) '(255 255 255) 0",
     "for argument 'edge-lightness' (#12, type gdouble). This value is out of range."},
};

// One Script-Fu command for a case: make the image, paint a corner of
// `painted`, put `target` in the image, mark the image clean, call the
// procedure keeping the error's text, and say what became of the image as
// "case NAME: REASON | dirty D | same S".
std::string FailureScript(const FailureCase& c) {
    const std::string name = c.name;
    std::string placing;
    if (name == "layer_group") {
        placing =
            "(gimp-image-insert-layer image group 0 0) "
            "(gimp-image-insert-layer image painted group 0) ";
    } else if (name == "layer_mask") {
        placing =
            "(gimp-image-insert-layer image painted 0 0) (gimp-layer-add-mask painted target) ";
    } else if (name == "channel") {
        placing =
            "(gimp-image-insert-layer image painted 0 0) "
            "(gimp-image-insert-channel image target 0 0) ";
    } else {
        placing = "(gimp-image-insert-layer image painted 0 0) ";
    }
    const std::string convert =
        name == "indexed"
            ? "(gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 16 "
              "FALSE FALSE \"\") "
            : "";
    return "(let* ((image " + std::string(c.image) +
           ") (painted (car (gimp-layer-new image (car (gimp-image-width image)) "
           "(car (gimp-image-height image)) RGBA-IMAGE \"l\" 100 LAYER-MODE-NORMAL))) " +
           c.setup + " (hook *error-hook*) (reason \"none\")) " + placing +
           "(gimp-image-select-rectangle image CHANNEL-OP-REPLACE 0 0 16 16) "
           "(gimp-context-set-foreground '(200 30 40)) "
           "(gimp-drawable-edit-fill painted FILL-FOREGROUND) (gimp-selection-none image) " +
           convert +
           "(gimp-image-clean-all image) "
           "(let ((before (gimp-drawable-get-pixel painted 5 5))) "
           "(set! *error-hook* (lambda args (set! reason (car args)) (apply hook args))) "
           "(catch #f (plug-in-ostrelstrata RUN-NONINTERACTIVE image target " +
           c.arguments +
           ")) (set! *error-hook* hook) "
           "(gimp-message (string-append \"case " +
           name +
           ": \" reason \" | dirty \" (number->string (car (gimp-image-is-dirty image))) "
           "\" | same \" (if (equal? before (gimp-drawable-get-pixel painted 5 5)) \"yes\" "
           "\"no\")))) (gimp-image-delete image))";
}

// GIMP's words for one case, from "case NAME: " to the end of its line.
std::string CaseReport(const std::string& printed, const std::string& name) {
    const size_t start = printed.find("case " + name + ": ");
    if (start == std::string::npos) return "";
    return printed.substr(start, printed.find('\n', start) - start);
}

TEST(GimpBatch, FailuresAreErrorsThatLeaveTheImageAsItWas) {
    TemporaryDirectory directory;
    const std::string profile = directory.File("profile");
    const std::filesystem::path plugins =
        std::filesystem::path(profile) / "plug-ins" / "ostrelstrata";
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file(OSTREL_GIMP_PLUGIN, plugins / "ostrelstrata");

    std::vector<std::string> command = {"dbus-run-session", "--", "gimp", "-i", "-d", "-f"};
    for (const FailureCase& c : kFailures) {
        command.push_back("-b");
        command.push_back(FailureScript(c));
    }
    command.push_back("-b");
    command.push_back("(gimp-quit 0)");

    ProcessOptions options;
    options.environment = {"GIMP2_DIRECTORY=" + profile, ostrel_gegl_test::kGeglPath};
    const ProcessResult gimp = RunProcess(command, options, std::chrono::seconds(480));
    ASSERT_EQ(gimp.status, 0) << gimp.printed;
    EXPECT_EQ(gimp.printed.find("leaked"), std::string::npos) << gimp.printed;
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        const std::string report = CaseReport(gimp.printed, c.name);
        ASSERT_FALSE(report.empty()) << gimp.printed;
        EXPECT_NE(report.find(c.reason), std::string::npos) << report;
        EXPECT_NE(report.find(" | dirty 0 | same yes"), std::string::npos) << report;
    }
}

// Filters > Artistic > OstrelStrata… as a user meets it, in GIMP with its
// windows on a display of the test's own: the dialog opens with the last
// run's values (here those of a run on a scratch image) and OK applies them
// to the layer, which must then equal ostrel-render's picture with them.
TEST(GimpDialog, OpensWithTheLastValuesAndOkApplies) {
    ostrel_test::VirtualDisplay display;
    ASSERT_TRUE(display.running());
    TemporaryDirectory directory;
    const std::string profile = directory.File("profile");
    const std::filesystem::path plugins =
        std::filesystem::path(profile) / "plug-ins" / "ostrelstrata";
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file(OSTREL_GIMP_PLUGIN, plugins / "ostrelstrata");
    const std::string input = directory.File("in.png");
    ASSERT_TRUE(ostrel_gegl_test::WritePicture(input, kWidth, kHeight, Depth::k8));
    const std::string output = directory.File("gimp.tif");

    const std::vector<std::string> command = {
        "dbus-run-session", "--", "gimp", "--no-splash", "-d", "-f", input, "-b",
        "(let* ((scratch (car (gimp-image-new 8 8 RGB))) (layer (car (gimp-layer-new scratch 8 8 "
        "RGBA-IMAGE \"l\" 100 LAYER-MODE-NORMAL)))) (gimp-image-insert-layer scratch layer 0 0) "
        "(plug-in-ostrelstrata RUN-NONINTERACTIVE scratch layer 6 3 2 1 2.5 3 2 2 0.5 "
        "'(26 26 46) 1) (gimp-image-delete scratch))",
        "-b",
        "(let* ((image (vector-ref (cadr (gimp-image-list)) 0)) (layer (car "
        "(gimp-image-get-active-drawable image)))) (plug-in-ostrelstrata RUN-INTERACTIVE image "
        "layer " +
            std::string(kDefaultArguments) + ") (gimp-file-save RUN-NONINTERACTIVE image layer " +
            Quoted(output) + " " + Quoted(output) + "))",
        // Without asking about the image, which was exported, not saved.
        "-b", "(gimp-quit 1)"};
    ProcessOptions options;
    options.environment = {"GIMP2_DIRECTORY=" + profile, ostrel_gegl_test::kGeglPath,
                           display.Environment()};
    options.ends_with_test = true;
    const ostrel_test::RunningProcess gimp =
        ostrel_test::StartProcess(command, directory.File("gimp.log"), options);

    // The dialog, once shown; then OK, its default button, from the keyboard
    // (there is no window manager: the focus is given to it directly).
    ProcessOptions on_display;
    on_display.environment = {display.Environment()};
    const ProcessResult found =
        RunProcess({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^OstrelStrata$"},
                   on_display, std::chrono::seconds(300));
    ASSERT_EQ(found.status, 0) << found.printed;
    const std::string window = found.printed.substr(0, found.printed.find('\n'));
    const ProcessResult pressed =
        RunProcess({"xdotool", "sleep", "6", "windowfocus", window, "sleep", "1", "key", "Return"},
                   on_display);
    ASSERT_EQ(pressed.status, 0) << pressed.printed;

    const ProcessResult ended = ostrel_test::WaitForProcess(gimp, std::chrono::seconds(300));
    ASSERT_EQ(ended.status, 0) << ended.printed;
    EXPECT_EQ(ended.printed.find("execution error"), std::string::npos) << ended.printed;
    const std::string reference = directory.File("render.tif");
    const ProcessResult rendered =
        ostrel_gegl_test::RunRender(input, kChangedOptions, Depth::k8, reference);
    ASSERT_EQ(rendered.status, 0) << rendered.printed;
    EXPECT_TRUE(ostrel_gegl_test::SameStored(ostrel_gegl_test::ReadStored(reference),
                                             ostrel_gegl_test::ReadStored(output), Depth::k8));
}

}  // namespace
