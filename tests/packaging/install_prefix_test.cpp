// `cmake --install BUILD --prefix P` into a scratch prefix, as a user installs
// into /opt or a home folder: every file lands under P, and the settings that
// the install step prints (GEGL_PATH, GIMP's plug-in-path, FREI0R_PATH) are
// enough for gegl, GIMP in batch mode and Shotcut's filter list to find the
// operation, the plug-in and the filter there.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/gegl/support.h"
#include "tests/support/process.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using ostrel_gegl_test::Depth;
using ostrel_test::ProcessOptions;
using ostrel_test::ProcessResult;
using ostrel_test::ReadBytes;
using ostrel_test::RunProcess;
using ostrel_test::TemporaryDirectory;

// The value after "export NAME=" in the install step's messages.
std::string Exported(const std::string& printed, const std::string& name) {
    // Captures the non-blank run after "export NAME="; an absent name yields an empty string,
    // which the GEGL and Shotcut tests then reject.
    std::smatch match;
    if (!std::regex_search(printed, match, std::regex("export " + name + "=([^\\s]+)")))
        return "";
    return match[1];
}

class InstallPrefix : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own fixture, and so its own scratch directory and a fresh install; a
        // failure here stops the test and shows the install's printed output.
        install_ = RunProcess({OSTREL_CMAKE, "--install", OSTREL_BUILD_DIR, "--prefix", prefix_});
        ASSERT_EQ(install_.status, 0) << install_.printed;
    }

    TemporaryDirectory directory_;
    // Declared after directory_, so that member is already built when the prefix path is taken
    // from it.
    const std::string prefix_ = directory_.File("prefix");
    ProcessResult install_;
};

TEST_F(InstallPrefix, WritesEveryFileUnderThePrefix) {
    // CMake's install step writes this manifest in the build directory, one installed path per
    // line.
    const std::string manifest = ReadBytes(OSTREL_BUILD_DIR "/install_manifest.txt");
    std::istringstream lines(manifest);
    int files = 0;
    for (std::string line; std::getline(lines, line);) {
        // Comparing against the prefix plus a slash keeps a sibling path such as "prefix2" from
        // passing.
        EXPECT_EQ(line.compare(0, prefix_.size() + 1, prefix_ + "/"), 0) << line;
        ++files;
    }
    for (const char* file :
         {"bin/ostrel-render", "bin/ostrel-farm", "lib/ostrelstrata/OstrelStrata.so",
          "lib/frei0r-1/ostrelstrata.so", "lib/x86_64-linux-gnu/gegl-0.4/ostrelstrata.so",
          "lib/gimp/2.0/plug-ins/ostrelstrata/ostrelstrata",
          "share/kdenlive/effects/frei0r_ostrelstrata.xml",
          "share/shotcut/qml/filters/ostrelstrata/ui.qml", "share/man/man1/ostrel-farm.1.gz"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::path(prefix_) / file)) << file;
    }
    // Only what a plain install wants: no Debian files.
    EXPECT_FALSE(fs::exists(fs::path(prefix_) / "share/lintian"));
    // Nine files are named above, so the manifest must list at least three more.
    EXPECT_GE(files, 12);
}

TEST_F(InstallPrefix, GeglFindsTheOperationThroughThePrintedGeglPath) {
    const std::string gegl_path = Exported(install_.printed, "GEGL_PATH");
    // The printed GEGL_PATH must lie under the prefix, or finding the operation would not show
    // that the install put it there.
    ASSERT_EQ(gegl_path.compare(0, prefix_.size(), prefix_), 0) << install_.printed;
    ProcessOptions without;
    without.environment = {"GEGL_PATH=" OSTREL_GEGL_SYSTEM_DIR};
    // The run against the system directory alone comes first, so a pass below can only come from
    // the printed path.
    EXPECT_NE(RunProcess({"gegl", "--exists", "ostrel:strata"}, without).status, 0)
        << "the operation is found without the prefix: the test shows nothing";
    ProcessOptions with;
    with.environment = {"GEGL_PATH=" + gegl_path};
    EXPECT_EQ(RunProcess({"gegl", "--exists", "ostrel:strata"}, with).status, 0) << gegl_path;
}

// GIMP with a profile of its own making and the printed plug-in-path in the
// gimprc it is given; the result is ostrel-render's.
TEST_F(InstallPrefix, GimpAppliesThePluginThroughThePrintedPluginPath) {
    std::smatch match;
    // Takes the whole printed (plug-in-path "...") form, which is then written as the new gimprc's
    // only line.
    ASSERT_TRUE(std::regex_search(install_.printed, match, std::regex(R"(\(plug-in-path "[^"]*"\))")))
        << install_.printed;
    const std::string gimprc = directory_.File("gimprc");
    std::ofstream(gimprc) << match[0] << "\n";
    const std::string input = directory_.File("in.png");
    const std::string output = directory_.File("gimp.tif");
    ASSERT_TRUE(ostrel_gegl_test::WritePicture(input, 37, 23, Depth::k8));
    ProcessOptions options;
    // GIMP's profile directory is a scratch folder, and GEGL_PATH is the printed one.
    options.environment = {"GIMP2_DIRECTORY=" + directory_.File("profile"),
                           "GEGL_PATH=" + Exported(install_.printed, "GEGL_PATH")};
    // Script-Fu batch: load the input, apply the plug-in to its active drawable with fixed
    // arguments, save as TIFF, then a second batch command quits.
    const ProcessResult gimp = RunProcess(
        {"dbus-run-session", "--", "gimp", "-i", "-d", "-f", "--gimprc", gimprc, "-b",
         "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"" + input + "\" \"" + input +
             "\"))) (layer (car (gimp-image-get-active-drawable image)))) "
             "(plug-in-ostrelstrata RUN-NONINTERACTIVE image layer 6 10 2 0 3.0 3 1 1 1.0 "
             "'(255 255 255) 0) (gimp-file-save RUN-NONINTERACTIVE image layer \"" +
             output + "\" \"" + output + "\"))",
         "-b", "(gimp-quit 0)"},
        options, std::chrono::seconds(600));
    EXPECT_EQ(gimp.status, 0) << gimp.printed;
    // The exit status is not the only check: the printed text must also be free of an execution
    // error.
    EXPECT_EQ(gimp.printed.find("execution error"), std::string::npos) << gimp.printed;
    const std::string reference = directory_.File("render.tif");
    // The reference is ostrel-render's result for the same input, compared with GIMP's file as
    // stored at 8 bits.
    const ProcessResult rendered = ostrel_gegl_test::RunRender(
        input, {"--width", "6", "--direction", "vertical", "--threshold", "3", "--mode", "hue"},
        Depth::k8, reference);
    ASSERT_EQ(rendered.status, 0) << rendered.printed;
    EXPECT_TRUE(ostrel_gegl_test::SameStored(ostrel_gegl_test::ReadStored(reference),
                                             ostrel_gegl_test::ReadStored(output), Depth::k8));
}

// Shotcut reads filters only beside its own program: a copy of Debian's in
// the prefix, with Shotcut's own files linked in, lists ours, found through
// the printed FREI0R_PATH.
TEST_F(InstallPrefix, ShotcutListsTheFilterFromThePrefix) {
    const fs::path share = "/usr/share/shotcut";
    const fs::path root = prefix_;
    fs::copy_file("/usr/bin/shotcut", root / "bin/shotcut");
    // The three loops mirror the system share folder one level at a time, skipping qml and then
    // filters, which the install already created, so the installed filter sits among linked system
    // filters.
    for (const fs::directory_entry& entry : fs::directory_iterator(share)) {
        if (entry.path().filename() != "qml")
            fs::create_symlink(entry.path(), root / "share/shotcut" / entry.path().filename());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(share / "qml")) {
        if (entry.path().filename() != "filters")
            fs::create_symlink(entry.path(), root / "share/shotcut/qml" / entry.path().filename());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(share / "qml/filters"))
        fs::create_symlink(entry.path(), root / "share/shotcut/qml/filters" / entry.path().filename());

    const std::string frei0r_path = Exported(install_.printed, "FREI0R_PATH");
    // Must be exactly the prefix's frei0r folder, not merely somewhere under the prefix.
    ASSERT_EQ(frei0r_path, prefix_ + "/lib/frei0r-1") << install_.printed;
    ostrel_test::VirtualDisplay display;
    ASSERT_TRUE(display.running());
    const std::string home = directory_.File("home");
    fs::create_directories(home);
    ProcessOptions options;
    // HOME and the XDG folders point into the scratch directory rather than a real home.
    options.environment = {display.Environment(), "HOME=" + home, "XDG_RUNTIME_DIR=" + home,
                           "XDG_CONFIG_HOME=" + home + "/.config",
                           "XDG_DATA_HOME=" + home + "/.local/share", "FREI0R_PATH=" + frei0r_path};
    const ostrel_test::RunningProcess process = ostrel_test::StartProcess(
        {(root / "bin/shotcut").string()}, directory_.File("shotcut.log"), options);
    ASSERT_GT(process.pid, 0);
    const std::string added = "added filter \"OstrelStrata\"";
    // Polls the log every 200 ms until the line appears or 90 seconds pass; a timeout still falls
    // through to the stop and the check below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline &&
           ReadBytes(process.log).find(added) == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The program is asked to stop whether or not the line appeared, and is given 10 seconds to
    // exit.
    kill(process.pid, SIGTERM);
    const ProcessResult result = ostrel_test::WaitForProcess(process, std::chrono::seconds(10));
    EXPECT_NE(result.printed.find(added), std::string::npos) << result.printed;
}

}  // namespace
