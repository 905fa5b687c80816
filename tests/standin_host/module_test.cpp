// Loading effect modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/standin_host/fixture.h"
#include "tests/support/temporary_directory.h"

namespace {

using standin::PluginModule;

// Load must return a module whose entry point is found and whose path() echoes the string it was
// given unchanged.
TEST(PluginModule, LoadsAModuleAndFindsItsEntryPoint) {
    std::string error;
    std::unique_ptr<PluginModule> module = PluginModule::Load(STANDIN_FIXTURE_EFFECT, &error);
    ASSERT_TRUE(module) << error;
    EXPECT_NE(module->entry_point(), nullptr);
    EXPECT_EQ(module->path(), STANDIN_FIXTURE_EFFECT);
}

// A failed Load returns null and must put the offending path into the error text, so a user can
// see which file was at fault.
TEST(PluginModule, NamesThePathThatCannotBeLoaded) {
    const std::string missing = "/nonexistent/directory/NoSuchEffect.so";
    std::string error;
    EXPECT_FALSE(PluginModule::Load(missing, &error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;

    // An empty path must also fail, and it must still leave a non-empty message.
    EXPECT_FALSE(PluginModule::Load("", &error));
    EXPECT_FALSE(error.empty());
    // Load has to accept a null error pointer and still report failure by its null result.
    EXPECT_FALSE(PluginModule::Load(missing, nullptr));  // no error text wanted
}

TEST(PluginModule, RefusesAFileThatIsNoModule) {
    const std::string path = testing::TempDir() + "not_a_module.so";
    // A text file given a module's suffix must be refused, and the message must still name its
    // path.
    std::ofstream(path) << "plain text, not a module";
    std::string error;
    EXPECT_FALSE(PluginModule::Load(path, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(PluginModule, RefusesAModuleWithoutEntryPoint) {
    // The sanitizer runtime or the C library: loadable, but no effect.
    std::string error;
    // A bare library name loads through the system search path, but it has no entry point, so the
    // error must name the missing symbol.
    EXPECT_FALSE(PluginModule::Load("libm.so.6", &error));
    EXPECT_NE(error.find("EntryPointFunc"), std::string::npos) << error;
}

TEST(PluginModule, DefaultPathIsTheEffectBesideTheExecutable) {
    const std::string directory = standin::ExecutableDirectory();
    ASSERT_FALSE(directory.empty());
    // The directory ends in '/', so the default path is the directory and the file name joined
    // with nothing between them.
    EXPECT_EQ(directory.back(), '/');
    EXPECT_EQ(standin::DefaultPluginPath(), directory + standin::PluginFileName());
    EXPECT_STREQ(standin::PluginFileName(), "OstrelStrata.so");
}

TEST(PluginModule, FindsTheModuleBesideTheProgramFirstThenInTheInstalledFolder) {
    // An installation's layout: PREFIX/bin and the private folder that the
    // build names relative to it, "../lib/ostrelstrata/" or the like.
    std::string relative = standin::InstalledModuleDirectory();
    // The installed folder is given relative to PREFIX/bin. Stripping the leading "../" turns,
    // say, "../lib/ostrelstrata/" into "lib/ostrelstrata/", which is the same folder named under
    // the prefix.
    ASSERT_EQ(relative.compare(0, 3, "../"), 0) << relative;
    relative.erase(0, 3);
    ostrel_test::TemporaryDirectory prefix;
    const std::string bin = prefix.File("bin/");
    const std::string installed = prefix.File(relative);
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(installed);
    const std::string name = standin::PluginFileName();

    struct Case {
        bool beside, in_installed_folder;
        std::string expected;
    };
    // The file beside the program wins whenever it exists. The installed folder is used only when
    // that file is absent, and with neither present the beside path is still returned.
    for (const Case& c : {Case{true, true, bin + name}, Case{true, false, bin + name},
                          Case{false, true, installed + name},
                          // Neither: the error will name the build's own place.
                          Case{false, false, bin + name}}) {
        // Files from the previous case are removed first, so each case sees only its own. remove
        // on an absent file returns false and does not throw.
        std::filesystem::remove(bin + name);
        std::filesystem::remove(installed + name);
        // The contents are not a module, so the test checks only which path is chosen.
        if (c.beside) std::ofstream(bin + name) << "module";
        if (c.in_installed_folder) std::ofstream(installed + name) << "module";
        EXPECT_EQ(standin::PluginPathFor(bin), c.expected)
            << "beside " << c.beside << ", installed " << c.in_installed_folder;
    }
}

}  // namespace
