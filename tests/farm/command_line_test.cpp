// ostrel-farm's command line refused before anything reaches a queue: the
// built binary, no cluster needed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temporary_directory.h"

namespace ostrel_farm {
namespace {

TEST(FarmCommandLine, MistakesAreRefusedWithStatusTwoAndNothingWritten) {
    const ostrel_test::TemporaryDirectory directory;
    const std::string folder = directory.path();
    const std::string input = folder + "/in.#.png", output = folder + "/out.#.png";
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"submit", "--width", "0", input, output, "--frames", "1-3"},
         "--width \"0\": out of range; Width takes an integer from 1 to 10000"},
        {{"submit", input, output}, "give the frames to render with --frames"},
        {{"submit", folder + "/in.png", folder + "/out.png"},
         "give the frames to render with --frames"},
        {{"submit", input, output, "--frames", "5-1"}, "runs backwards"},
        {{"submit", "--chunk", "0", input, output, "--frames", "1-3"},
         "--chunk takes frames per task"},
        {{"submit", "--retries", "-1", input, output, "--frames", "1-3"},
         "--retries takes 0 to 100"},
        {{"submit", input, output, "--frames", "1-3", "--partition"}, "--partition needs a value"},
        {{"submit", "--time", "--width", "3", input, output, "--frames", "1-3"},
         "--time needs a value"},
        // More tasks than any cluster's array may hold.
        {{"submit", "--chunk", "1", input, output, "--frames", "1-5000000"},
         "5000000 frames need 5000000 tasks"},
        {{"status", "12x"}, "\"12x\" is not a job id"},
        {{"cancel", folder + "/nothing"}, "/nothing/manifest: No such file or directory"},
        {{"submit-all"}, "Usage: ostrel-farm submit"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command = {OSTREL_FARM_BINARY};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        ostrel_test::ProcessOptions options;
        options.separate_errors = true;
        const ostrel_test::ProcessResult run = ostrel_test::RunProcess(command, options);
        EXPECT_EQ(run.status, 2) << c.arguments[1];
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.arguments[1];
    }
}

// The whole list is checked by the renderer's own code before anything is
// submitted: the same status and message as ostrel-render's, and the input
// untouched. Tasks run at once, so the farm's plan is judged as the
// renderer judges several --jobs.
TEST(FarmCommandLine, APlanThatWouldOverwriteAnInputIsRefusedAsTheRendererRefusesIt) {
    const ostrel_test::TemporaryDirectory directory;
    const std::string folder = directory.path();
    for (const char* name : {"/x0005.png", "/x10005.png"}) {
        ostrel_test::WriteBytes(folder + name, ostrel_test::ReadBytes(OSTREL_SAMPLE_IMAGE));
    }
    const std::string kept = ostrel_test::ReadBytes(folder + "/x10005.png");
    struct Case {
        std::vector<std::string> farm;      // after "submit"
        std::vector<std::string> renderer;  // the same plan for ostrel-render
    };
    const Case cases[] = {
        // Frame 5 writes x10005.png, which frame 10005 reads later.
        {{"--frames", "5,10005", "x#.png", "x1#.png"},
         {"--frames", "5,10005", "x#.png", "x1#.png"}},
        // In this order one renderer reads it first; two tasks at once may not.
        {{"--chunk", "1", "--frames", "10005,5", "x#.png", "x1#.png"},
         {"--jobs", "2", "--frames", "10005,5", "x#.png", "x1#.png"}},
    };
    for (const Case& c : cases) {
        ostrel_test::ProcessOptions options;
        options.separate_errors = true;
        options.directory = folder;
        std::vector<std::string> farm = {OSTREL_FARM_BINARY, "submit"};
        farm.insert(farm.end(), c.farm.begin(), c.farm.end());
        std::vector<std::string> render = {OSTREL_RENDER_BINARY, "--quiet"};
        render.insert(render.end(), c.renderer.begin(), c.renderer.end());
        const ostrel_test::ProcessResult refused = ostrel_test::RunProcess(farm, options);
        const ostrel_test::ProcessResult rendered = ostrel_test::RunProcess(render, options);
        EXPECT_EQ(rendered.status, 2) << rendered.errors;
        EXPECT_EQ(refused.status, rendered.status) << refused.errors;
        const std::string prefix = "ostrel-render: ";
        ASSERT_EQ(rendered.errors.rfind(prefix, 0), 0u) << rendered.errors;
        EXPECT_EQ(refused.errors, "ostrel-farm: " + rendered.errors.substr(prefix.size()));
        EXPECT_EQ(ostrel_test::ReadBytes(folder + "/x10005.png"), kept);
        EXPECT_FALSE(std::filesystem::exists(folder + "/.ostrel-farm"));
    }
}

}  // namespace
}  // namespace ostrel_farm
