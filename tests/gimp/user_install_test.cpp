// scripts/install-user.sh in a scratch home folder whose GIMP profile does not
// exist yet, as on a new user's machine: the operation and the plug-in land
// where GEGL and GIMP look for a user's, GIMP then applies the effect with no
// GEGL_PATH or GIMP2_DIRECTORY, its profile is whole (no "Failed to save
// data" at exit), the build folder's configuration is unchanged, and the
// uninstall removes both and leaves the profile whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/gegl/support.h"
#include "tests/support/process.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using ostrel_gegl_test::Depth;
using ostrel_test::ProcessResult;
using ostrel_test::TemporaryDirectory;

// A program run as a user whose home is `home`, with nothing of ours or of
// the test's environment telling GEGL or GIMP where to look.
ProcessResult RunAsUser(const std::string& home, const std::vector<std::string>& command,
                        int seconds = 600) {
    std::vector<std::string> full = {"env",           "-u", "GIMP2_DIRECTORY", "-u",
                                     "XDG_CONFIG_HOME", "-u", "XDG_DATA_HOME",  "-u",
                                     "GEGL_PATH",       "-u", "DBUS_SESSION_BUS_ADDRESS",
                                     "HOME=" + home};
    full.insert(full.end(), command.begin(), command.end());
    return ostrel_test::RunProcess(full, ostrel_test::ProcessOptions(),
                                   std::chrono::seconds(seconds));
}

// GIMP in batch mode: loads `input`, applies plug-in-ostrelstrata with
// Width 6, Hue and a dark fixed edge, saves `output` as TIFF.
ProcessResult GimpApplies(const std::string& home, const std::string& input,
                          const std::string& output) {
    const std::string script =
        "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"" + input + "\" \"" + input +
        "\"))) (layer (car (gimp-image-get-active-drawable image)))) "
        "(plug-in-ostrelstrata RUN-NONINTERACTIVE image layer 6 10 2 0 3.0 3 1 2 1.0 "
        "'(26 26 46) 0) "
        "(gimp-file-save RUN-NONINTERACTIVE image layer \"" + output + "\" \"" + output + "\"))";
    return RunAsUser(home, {"dbus-run-session", "--", "gimp", "-i", "-d", "-f", "-b", script,
                            "-b", "(gimp-quit 0)"});
}

std::string FileText(const std::string& path) { return ostrel_test::ReadBytes(path); }

TEST(UserInstall, InstallsWhereGimpAndGeglLookAndUninstallsLeavingTheProfileWhole) {
    TemporaryDirectory directory;
    const std::string home = directory.File("home");
    fs::create_directories(home);
    const fs::path profile = fs::path(home) / ".config/GIMP/2.10";
    const fs::path operation = fs::path(home) / ".local/share/gegl-0.4/plug-ins/ostrelstrata.so";
    const fs::path plugin = profile / "plug-ins/ostrelstrata/ostrelstrata";
    const std::string cache = OSTREL_BUILD_DIR "/CMakeCache.txt";
    const std::string cache_before = FileText(cache);

    const ProcessResult installed =
        RunAsUser(home, {OSTREL_SOURCE_DIR "/scripts/install-user.sh", OSTREL_BUILD_DIR});
    ASSERT_EQ(installed.status, 0) << installed.printed;
    EXPECT_TRUE(fs::is_regular_file(operation)) << installed.printed;
    EXPECT_TRUE(fs::is_regular_file(plugin)) << installed.printed;
    // GIMP made its profile itself, data folders and all.
    for (const char* folder : {"gradients", "brushes", "palettes", "patterns", "tool-presets"}) {
        EXPECT_TRUE(fs::is_directory(profile / folder)) << folder;
    }
    EXPECT_EQ(FileText(cache), cache_before) << "the build folder's configuration changed";

    const std::string input = directory.File("in.png");
    ASSERT_TRUE(ostrel_gegl_test::WritePicture(input, 53, 31, Depth::k8));
    const std::string output = directory.File("gimp.tif");
    const ProcessResult applied = GimpApplies(home, input, output);
    EXPECT_EQ(applied.status, 0) << applied.printed;
    EXPECT_EQ(applied.printed.find("execution error"), std::string::npos) << applied.printed;
    EXPECT_EQ(applied.printed.find("Failed to save data"), std::string::npos) << applied.printed;
    const std::string reference = directory.File("render.tif");
    const ProcessResult rendered = ostrel_gegl_test::RunRender(
        input,
        {"--width", "6", "--direction", "vertical", "--threshold", "3", "--mode", "hue",
         "--edge-mode", "color", "--edge-color", "1a1a2e"},
        Depth::k8, reference);
    ASSERT_EQ(rendered.status, 0) << rendered.printed;
    EXPECT_TRUE(ostrel_gegl_test::SameStored(ostrel_gegl_test::ReadStored(reference),
                                             ostrel_gegl_test::ReadStored(output), Depth::k8));
    // gegl finds the operation too, from the user's folder alone.
    EXPECT_EQ(RunAsUser(home, {"gegl", "--exists", "ostrel:strata"}).status, 0);

    const ProcessResult removed = RunAsUser(
        home, {OSTREL_SOURCE_DIR "/scripts/install-user.sh", "--uninstall", OSTREL_BUILD_DIR});
    ASSERT_EQ(removed.status, 0) << removed.printed;
    EXPECT_FALSE(fs::exists(operation));
    EXPECT_FALSE(fs::exists(plugin.parent_path()));
    EXPECT_TRUE(fs::is_directory(profile / "gradients"));
    EXPECT_NE(RunAsUser(home, {"gegl", "--exists", "ostrel:strata"}).status, 0);
    // GIMP no longer has the procedure, and still saves its data.
    const ProcessResult after = GimpApplies(home, input, directory.File("after.tif"));
    EXPECT_NE(after.printed.find("execution error"), std::string::npos) << after.printed;
    EXPECT_EQ(after.printed.find("Failed to save data"), std::string::npos) << after.printed;
}

}  // namespace
