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

}  // namespace
}  // namespace ostrel_farm
