// ostrel-farm's command line refused before anything reaches a queue: the
// built binary, no cluster needed.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "farm/usage.h"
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

TEST(FarmCommandLine, VersionNamesTheVersionAndTheCommitAndExitsWithZero) {
    const ostrel_test::ProcessResult head =
        ostrel_test::RunProcess({"git", "-C", OSTREL_SOURCE_DIR, "rev-parse", "HEAD"});
    ASSERT_EQ(head.status, 0) << head.printed;
    const ostrel_test::ProcessResult run = ostrel_test::RunProcess({OSTREL_FARM_BINARY, "--version"});
    EXPECT_EQ(run.status, 0) << run.printed;
    const std::string expected = "ostrel-farm " OSTREL_PROJECT_VERSION " (commit ";
    ASSERT_EQ(run.printed.compare(0, expected.size(), expected), 0) << run.printed;
    const std::string commit =
        run.printed.substr(expected.size(), run.printed.find(')') - expected.size());
    EXPECT_GE(commit.size(), 12u) << run.printed;
    EXPECT_EQ(head.printed.compare(0, commit.size(), commit), 0) << run.printed;
}

// The manual page is written at build time from the tables that --help
// prints: man renders it without a warning, with every option and command.
TEST(FarmCommandLine, ManualPageRendersCleanlyWithEveryItemOfTheHelp) {
    ostrel_test::ProcessOptions terminal_width;
    terminal_width.environment = {"LC_ALL=C.UTF-8", "MANWIDTH=80"};
    const ostrel_test::ProcessResult warnings = ostrel_test::RunProcess(
        {"sh", "-c", "man --warnings -l \"$1\" >/dev/null", "sh", OSTREL_FARM_MANUAL_PAGE},
        terminal_width);
    EXPECT_EQ(warnings.status, 0) << warnings.printed;
    EXPECT_EQ(warnings.printed, "");

    ostrel_test::ProcessOptions plain_text;
    plain_text.environment = {"LC_ALL=C", "MANWIDTH=80"};
    const ostrel_test::ProcessResult page =
        ostrel_test::RunProcess({"man", "-l", OSTREL_FARM_MANUAL_PAGE}, plain_text);
    ASSERT_EQ(page.status, 0) << page.printed;
    const ostrel_test::ProcessResult help = ostrel_test::RunProcess({OSTREL_FARM_BINARY, "--help"});
    ASSERT_EQ(help.status, 0) << help.printed;
    std::istringstream help_lines(help.printed);
    std::string line;
    int items = 0;
    while (std::getline(help_lines, line)) {
        // "  --chunk N       frames per task..." and "  status JOB      ..."
        if (line.size() < 3 || line[0] != ' ' || line[1] != ' ' || line[2] == ' ') continue;
        const std::string item = line.substr(2, line.find("  ", 2) - 2);
        EXPECT_NE(page.printed.find("\n       " + item), std::string::npos) << item;
        ++items;
    }
    // Every item of the tables was found in the help.
    EXPECT_EQ(static_cast<size_t>(items), SubmitOptions().size() + JobCommands().size())
        << help.printed;
    for (const char* part : {"EXIT STATUS", "FILES", "EXAMPLES", "ostrel-render(1)"}) {
        EXPECT_NE(page.printed.find(part), std::string::npos) << part;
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
