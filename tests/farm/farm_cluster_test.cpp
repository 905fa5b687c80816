// ostrel-farm end to end on a real one-node Slurm: the built ostrel-farm
// and ostrel-render, jobs run by slurmd, outputs compared byte for byte with
// a local render.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "tests/farm/slurm_cluster.h"
#include "tests/support/image_files.h"
#include "tests/support/process.h"
#include "tests/support/real_part.h"
#include "tests/support/temporary_directory.h"

namespace ostrel_farm_test {
namespace {

using ostrel_test::ProcessResult;
using ostrel_test::ReadBytes;
using ostrel_test::WriteBytes;

// A program's standard output, its errors apart, run in `directory` (empty:
// this one).
ProcessResult RunApart(const std::vector<std::string>& command, const std::string& directory = "") {
    ostrel_test::ProcessOptions options;
    options.separate_errors = true;
    options.directory = directory;
    return ostrel_test::RunProcess(command, options);
}

SlurmCluster* cluster = nullptr;

class ClusterEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { cluster = new SlurmCluster(); }
    void TearDown() override {
        delete cluster;
        cluster = nullptr;
    }
};

// A frame whose pixels depend on `seed`, so that every frame renders
// differently; 8 or 16 bits, RGBA.
void WriteFrame(const std::string& path, int width, int height, int seed, bool sixteen_bits) {
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint16_t* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            const int band = (x / (7 + seed % 5) + y / 9 + seed) % 6;
            pixel[0] = static_cast<uint16_t>((band * 9000 + x * 13 + seed * 997) % 65536);
            pixel[1] = static_cast<uint16_t>((band * 5000 + y * 29 + seed * 3001) % 65536);
            pixel[2] = static_cast<uint16_t>(((x ^ y) * 97 + seed * 131) % 65536);
            pixel[3] = static_cast<uint16_t>(65535 - (band * 1000));
        }
    }
    if (sixteen_bits) {
        ASSERT_TRUE(ostrel_test::WriteImage(path, width, height, 4, pixels));
        return;
    }
    std::vector<uint8_t> narrow;
    for (uint16_t value : pixels) narrow.push_back(static_cast<uint8_t>(value >> 8));
    ASSERT_TRUE(ostrel_test::WriteImage(path, width, height, 4, narrow));
}

std::string FrameName(const std::string& folder, const std::string& stem, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, ".%04d.png", frame);
    return folder + "/" + stem + name;
}

// Every name in the folder, hidden ones too, but not inside .ostrel-farm.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Submitted {
    std::string array_job, check_job, report;
};

// Runs `ostrel-farm submit` in `directory` and reads the job ids it prints.
Submitted Submit(const std::vector<std::string>& arguments, const std::string& directory = "") {
    std::vector<std::string> command = {OSTREL_FARM_BINARY, "submit"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProcessResult run = RunApart(command, directory);
    EXPECT_EQ(run.status, 0) << run.errors;
    std::smatch match;
    Submitted submitted;
    if (std::regex_search(run.printed, match,
                          std::regex("job ([0-9]+): .*\ncheck job ([0-9]+): report in (.*)\n"))) {
        // The path on one line: its backslashes and line breaks escaped.
        std::string report;
        const std::string printed = match[3];
        for (size_t i = 0; i < printed.size(); ++i) {
            if (printed[i] == '\\' && i + 1 < printed.size()) {
                ++i;
                report += printed[i] == 'n' ? '\n' : printed[i];
            } else {
                report += printed[i];
            }
        }
        submitted = Submitted{match[1], match[2], report};
    }
    EXPECT_FALSE(submitted.array_job.empty()) << run.printed << run.errors;
    return submitted;
}

ProcessResult Farm(const std::string& command, const std::string& job) {
    return RunApart({OSTREL_FARM_BINARY, command, job});
}

class FarmOnSlurm : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!cluster->ready()) OSTREL_CANNOT_RUN() << "Slurm could not start here: " << cluster->why();
        folder_ = cluster->scratch() + "/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder_ + "/in");
        std::filesystem::create_directories(folder_ + "/local");
        std::filesystem::create_directories(folder_ + "/farm");
    }
    std::string folder_;
};

TEST_F(FarmOnSlurm, TwelveFramesInChunksOfThreeAreTheFramesOfOneLocalRun) {
    for (int frame = 1; frame <= 12; ++frame) {
        WriteFrame(FrameName(folder_ + "/in", "in", frame), 61, 37, frame, false);
    }
    const std::vector<std::string> controls = {"--width", "3", "--mode", "hue", "--threshold", "4"};
    std::vector<std::string> local = {OSTREL_RENDER_BINARY, "--quiet"};
    local.insert(local.end(), controls.begin(), controls.end());
    for (const char* word : {"in/in.#.png", "local/out.#.png", "--frames", "1-12"})
        local.push_back(word);
    std::vector<std::string> farm = {"--chunk", "3"};
    farm.insert(farm.end(), controls.begin(), controls.end());
    for (const char* word : {"in/in.#.png", "farm/out.#.png", "--frames", "1-12"})
        farm.push_back(word);

    // Relative names, as a user types them: the tasks start elsewhere.
    const ProcessResult rendered = RunApart(local, folder_);
    const Submitted job = Submit(farm, folder_);
    ASSERT_EQ(rendered.status, 0) << rendered.errors;
    ASSERT_FALSE(job.array_job.empty());

    ASSERT_TRUE(SlurmCluster::WaitUntilGone({job.array_job, job.check_job}, 60));
    EXPECT_EQ(SlurmCluster::ExitCodeOf(job.check_job), 0) << ReadBytes(job.report);
    EXPECT_NE(ReadBytes(job.report).find("12 of 12 frames written by this submission; all there"),
              std::string::npos)
        << ReadBytes(job.report);
    for (int frame = 1; frame <= 12; ++frame) {
        const std::string expected = ReadBytes(FrameName(folder_ + "/local", "out", frame));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ReadBytes(FrameName(folder_ + "/farm", "out", frame)), expected) << frame;
    }
    // Four tasks of three frames: each task's log holds its own chunk.
    const std::string submission = std::filesystem::path(job.report).parent_path();
    EXPECT_NE(ReadBytes(submission + "/logs/task-2.log").find("frames 7-9\n"), std::string::npos);
    std::vector<std::string> expected_names = {".ostrel-farm"};
    for (int frame = 1; frame <= 12; ++frame)
        expected_names.push_back(FrameName("", "out", frame).substr(1));
    EXPECT_EQ(Listing(folder_ + "/farm"), expected_names);

    const ProcessResult status = Farm("status", job.array_job);
    EXPECT_EQ(status.status, 0) << status.errors;
    EXPECT_NE(status.printed.find("done 12, failed 0, pending 0\n"), std::string::npos)
        << status.printed;
}

TEST_F(FarmOnSlurm, ADamagedFrameFailsAloneAfterItsRetriesAndTheReportNamesIt) {
    for (int frame = 1; frame <= 9; ++frame) {
        WriteFrame(FrameName(folder_ + "/in", "in", frame), 40, 30, frame, false);
    }
    // Frame 5 cut short, in the middle of its chunk (4-6); its output is
    // already there from before, which must not pass for this submission's.
    const std::string damaged = FrameName(folder_ + "/in", "in", 5);
    const std::string whole = ReadBytes(damaged);
    WriteBytes(damaged, whole.substr(0, whole.size() * 2 / 3));
    const std::string old_output = FrameName(folder_ + "/farm", "out", 5);
    WriteFrame(old_output, 40, 30, 99, false);
    const std::string old_bytes = ReadBytes(old_output);

    // No --skip-bad-frames: on the farm a bad frame fails alone anyway.
    const Submitted job = Submit({"--chunk", "3", "--retries", "1", folder_ + "/in/in.#.png",
                                  folder_ + "/farm/out.#.png", "--frames", "1-9"});
    ASSERT_FALSE(job.array_job.empty());
    ASSERT_TRUE(SlurmCluster::WaitUntilGone({job.array_job, job.check_job}, 60));

    EXPECT_EQ(SlurmCluster::ExitCodeOf(job.check_job), 1);
    const std::string report = ReadBytes(job.report);
    // The counts first, then the renderer's own message, which names the
    // damaged file.
    EXPECT_EQ(report.rfind("8 of 9 frames written by this submission; 1 missing or failed\n"
                           "frame 5 failed: cannot read " +
                               damaged + ": ",
                           0),
              0u)
        << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2) << report;
    EXPECT_EQ(ReadBytes(old_output), old_bytes);
    for (int frame : {4, 6}) {
        EXPECT_TRUE(std::filesystem::exists(FrameName(folder_ + "/farm", "out", frame))) << frame;
    }
    // Tried twice, the second time alone.
    const std::string log =
        ReadBytes(std::filesystem::path(job.report).parent_path().string() + "/logs/task-1.log");
    EXPECT_NE(log.find("== attempt 1: frames 4-6\n"), std::string::npos) << log;
    EXPECT_NE(log.find("== attempt 2: frames 5\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("== attempt 3"), std::string::npos) << log;

    const ProcessResult status = Farm("status", job.check_job);
    EXPECT_EQ(status.status, 1) << status.errors;
    EXPECT_NE(status.printed.find("done 8, failed 1, pending 0\n"), std::string::npos)
        << status.printed << status.errors;
    EXPECT_NE(status.printed.find("frame 5: cannot read " + damaged + ": "), std::string::npos)
        << status.printed;
}

TEST_F(FarmOnSlurm, ACancelledSubmissionLeavesEveryOutputWholeAndNoTemporaryFile) {
    // Frames large enough to take a while, so that the cancel comes while
    // the renderers are reading, rendering or writing.
    const std::string input = folder_ + "/in/big.png";
    WriteFrame(input, 4000, 2600, 3, true);
    const int frames = 6;
    for (int frame = 1; frame <= frames; ++frame) {
        std::filesystem::create_hard_link(input, FrameName(folder_ + "/in", "in", frame));
        WriteFrame(FrameName(folder_ + "/farm", "out", frame), 30, 20, frame, true);
    }
    std::vector<std::string> old_bytes;
    for (int frame = 1; frame <= frames; ++frame) {
        old_bytes.push_back(ReadBytes(FrameName(folder_ + "/farm", "out", frame)));
    }
    const ProcessResult rendered = RunApart(
        {OSTREL_RENDER_BINARY, "--quiet", "--width", "1", input, folder_ + "/local/big.png"});
    ASSERT_EQ(rendered.status, 0) << rendered.errors;
    const std::string new_bytes = ReadBytes(folder_ + "/local/big.png");

    const Submitted job =
        Submit({"--chunk", "1", "--width", "1", folder_ + "/in/in.#.png",
                folder_ + "/farm/out.#.png", "--frames", "1-" + std::to_string(frames)});
    ASSERT_FALSE(job.array_job.empty());
    const std::string submission = std::filesystem::path(job.report).parent_path();
    // Once a task's renderer is at work on one of these frames: the node is
    // this machine, so its process is to be seen here.
    const std::string output_prefix = folder_ + "/farm/out.";
    const auto rendering = [&output_prefix] {
        std::error_code error;  // processes come and go while /proc is read
        for (std::filesystem::directory_iterator entry("/proc", error), end;
             !error && entry != end; entry.increment(error)) {
            const std::string command = ReadBytes(entry->path().string() + "/cmdline");
            if (command.find(OSTREL_RENDER_BINARY) != std::string::npos &&
                command.find(output_prefix) != std::string::npos)
                return true;
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !rendering()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const ProcessResult cancelled = Farm("cancel", job.array_job);
    EXPECT_EQ(cancelled.status, 0) << cancelled.errors;
    // cancel returns once the tasks have stopped.
    EXPECT_TRUE(SlurmCluster::WaitUntilGone({job.array_job, job.check_job}, 0));

    std::vector<std::string> expected_names = {".ostrel-farm"};
    int kept = 0;
    for (int frame = 1; frame <= frames; ++frame) {
        expected_names.push_back(FrameName("", "out", frame).substr(1));
        const std::string bytes = ReadBytes(FrameName(folder_ + "/farm", "out", frame));
        EXPECT_TRUE(bytes == old_bytes[frame - 1] || bytes == new_bytes)
            << "frame " << frame << " is neither the old file nor a whole new one";
        kept += bytes == old_bytes[frame - 1];
    }
    EXPECT_GT(kept, 0) << "the cancel came too late to stop anything";
    EXPECT_EQ(Listing(folder_ + "/farm"), expected_names);
    // The renderers running then were stopped by the cancel's SIGTERM.
    std::string log;
    for (int task = 0; task < frames; ++task) {
        const std::string name = submission + "/logs/task-" + std::to_string(task) + ".log";
        if (std::filesystem::exists(name)) log += ReadBytes(name);
    }
    EXPECT_NE(log.find("with status 143\n"), std::string::npos) << log;

    const ProcessResult status = Farm("status", job.array_job);
    EXPECT_EQ(status.status, 1) << status.printed;
    EXPECT_NE(status.printed.find("cancelled"), std::string::npos) << status.printed;
    EXPECT_NE(status.printed.find("failed 0, pending 0"), std::string::npos) << status.printed;
}

// Waits until `condition` holds; false after `seconds`.
bool Eventually(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

std::string SubmissionOf(const Submitted& job) {
    return std::filesystem::path(job.report).parent_path().string();
}

// A frame fails in this submission (its input turns out damaged) while
// another writer puts a file at its output: the frame stays failed. A frame
// written and then replaced by another writer is no longer this
// submission's either.
TEST_F(FarmOnSlurm, AFrameIsDoneOnlyOnTheRenderersWordNotByWhatIsAtItsPath) {
    for (int frame : {4, 6})
        WriteFrame(FrameName(folder_ + "/in", "in", frame), 40, 30, frame, false);
    // Frame 5's input is a pipe: the renderer waits on it, and the test
    // knows when the renderer has come to that frame.
    const std::string pipe = FrameName(folder_ + "/in", "in", 5);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const Submitted job = Submit(
        {"--chunk", "3", folder_ + "/in/in.#.png", folder_ + "/farm/out.#.png", "--frames", "4-6"});
    ASSERT_FALSE(job.array_job.empty());
    int writer = -1;
    ASSERT_TRUE(
        Eventually([&] { return (writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 60));
    // Meanwhile another writer puts its own frame 5 in place.
    const std::string theirs = FrameName(folder_ + "/farm", "out", 5);
    WriteFrame(theirs, 40, 30, 77, false);
    const std::string their_bytes = ReadBytes(theirs);
    const std::string damaged = "\x89PNG\r\n\x1a\n not a picture";
    EXPECT_EQ(write(writer, damaged.data(), damaged.size()), static_cast<ssize_t>(damaged.size()));
    close(writer);
    ASSERT_TRUE(SlurmCluster::WaitUntilGone({job.array_job, job.check_job}, 60));

    EXPECT_EQ(SlurmCluster::ExitCodeOf(job.check_job), 1);
    const std::string report = ReadBytes(job.report);
    EXPECT_EQ(report.rfind("2 of 3 frames written by this submission; 1 missing or failed\n"
                           "frame 5 failed: cannot read " +
                               pipe + ": ",
                           0),
              0u)
        << report;
    EXPECT_EQ(ReadBytes(theirs), their_bytes);
    ProcessResult status = Farm("status", job.array_job);
    EXPECT_EQ(status.status, 1) << status.errors;
    EXPECT_NE(status.printed.find("done 2, failed 1, pending 0\n"), std::string::npos)
        << status.printed;

    // Frame 4 as written, then replaced by another file of the same bytes.
    const std::string written = FrameName(folder_ + "/farm", "out", 4);
    const std::string bytes = ReadBytes(written);
    std::filesystem::remove(written);
    WriteBytes(written, bytes);
    status = Farm("status", job.array_job);
    EXPECT_EQ(status.status, 1);
    EXPECT_NE(status.printed.find("done 1, failed 2, pending 0\n"), std::string::npos)
        << status.printed;
    EXPECT_NE(
        status.printed.find("frame 4: " + written + ": replaced after this submission wrote it"),
        std::string::npos)
        << status.printed;
}

// Any byte of a folder's name: Slurm's '%' patterns, a line break that the
// job index and the jobs' comment must keep, a '?' that the image library
// reads as options. Each renders as anywhere else; status finds it by id.
TEST_F(FarmOnSlurm, FoldersNamedWithAnyCharacterRenderAndAreFoundAgain) {
    const std::vector<std::string> names = {"My%20Shots", "%j %a %%", "line\nbreak", "what?",
                                            "tab\there \\ back"};
    std::vector<Submitted> jobs;
    for (const std::string& name : names) {
        const std::string folder = folder_ + "/" + name;
        std::filesystem::create_directories(folder);
        for (int frame = 1; frame <= 2; ++frame)
            WriteFrame(FrameName(folder, "in" + name, frame), 20, 10, frame, false);
        jobs.push_back(Submit({folder + "/in" + name + ".#.png", folder + "/out" + name + ".#.png",
                               "--frames", "1-2"}));
    }
    std::vector<std::string> ids;
    for (const Submitted& job : jobs) {
        ids.push_back(job.array_job);
        ids.push_back(job.check_job);
    }
    ASSERT_TRUE(SlurmCluster::WaitUntilGone(ids, 120));
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Submitted& job = jobs[i];
        if (job.array_job.empty()) continue;
        EXPECT_EQ(SlurmCluster::ExitCodeOf(job.check_job), 0);
        EXPECT_NE(ReadBytes(job.report).find("2 of 2 frames written by this submission; all there"),
                  std::string::npos)
            << ReadBytes(job.report) << ReadBytes(SubmissionOf(job) + "/logs/task-0.log");
        for (const std::string& id : {job.array_job, job.check_job}) {
            const ProcessResult status = Farm("status", id);
            EXPECT_EQ(status.status, 0) << status.printed << status.errors;
            EXPECT_NE(status.printed.find("done 2, failed 0, pending 0\n"), std::string::npos)
                << status.printed;
        }
        const ProcessResult cancelled = Farm("cancel", job.array_job);
        EXPECT_EQ(cancelled.status, 0) << cancelled.errors;
    }
}

// A submission that Slurm refuses, or that could never run, leaves no
// folder behind, and says why.
TEST_F(FarmOnSlurm, ARefusedSubmissionLeavesNothingBehind) {
    for (int frame = 1; frame <= 2; ++frame)
        WriteFrame(FrameName(folder_ + "/in", "in", frame), 20, 10, frame, false);
    // A controller that nobody runs: the configuration with another port.
    std::string config = ReadBytes(getenv("SLURM_CONF"));
    const std::string port_key = "SlurmctldPort=";
    const size_t port = config.find(port_key) + port_key.size();
    config.replace(port, config.find('\n', port) - port, "1");
    const std::string dead = folder_ + "/dead.conf";
    WriteBytes(dead, config);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> environment;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"no such partition", {"--partition", "nope"}, {}, 1, "sbatch: error: "},
        {"no sbatch", {}, {"PATH=" + folder_}, 1, "sbatch: "},
        {"the controller down", {}, {"SLURM_CONF=" + dead}, 1, "sbatch: error: "},
        {"more CPUs than a node has",
         {"--jobs", "3"},
         {},
         2,
         "--jobs 3: the largest node of the default partition has 2 CPUs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> command = {OSTREL_FARM_BINARY, "submit"};
        command.insert(command.end(), c.options.begin(), c.options.end());
        for (const char* word : {"in/in.#.png", "farm/out.#.png", "--frames", "1-2"})
            command.push_back(word);
        ostrel_test::ProcessOptions options;
        options.separate_errors = true;
        options.directory = folder_;
        options.environment = c.environment;
        const ProcessResult run = ostrel_test::RunProcess(command, options);
        EXPECT_EQ(run.status, c.status) << run.printed << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_TRUE(std::filesystem::is_empty(folder_ + "/farm")) << run.errors;
    }
}

// Many failed frames: the report gives the counts, the first failures and
// where the whole list is, not a line per frame.
TEST_F(FarmOnSlurm, TheReportOfManyFailedFramesIsBoundedAndNamesTheFullList) {
    const int frames = 60;
    const Submitted job = Submit({"--chunk", "60", folder_ + "/in/in.#.png",
                                  folder_ + "/farm/out.#.png", "--frames", "1-60"});
    ASSERT_FALSE(job.array_job.empty());
    ASSERT_TRUE(SlurmCluster::WaitUntilGone({job.array_job, job.check_job}, 60));
    EXPECT_EQ(SlurmCluster::ExitCodeOf(job.check_job), 1);
    const std::string report = ReadBytes(job.report);
    const std::string list = SubmissionOf(job) + "/failed-frames.txt";
    EXPECT_EQ(report.rfind("0 of 60 frames written by this submission; 60 missing or failed\n"
                           "frame 1 failed: cannot read " +
                               FrameName(folder_ + "/in", "in", 1),
                           0),
              0u)
        << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 22) << report;
    EXPECT_NE(report.find("\nand 40 more; every failed frame is listed in " + list + "\n"),
              std::string::npos)
        << report;
    const std::string all = ReadBytes(list);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), frames);
    EXPECT_NE(all.find("frame 60 failed: cannot read " + FrameName(folder_ + "/in", "in", 60)),
              std::string::npos);
    const ProcessResult status = Farm("status", job.array_job);
    EXPECT_EQ(status.status, 1);
    EXPECT_NE(status.printed.find("and 40 more failed frames\n"), std::string::npos)
        << status.printed;
}

// A submission waiting behind another user's job: status says so with
// Slurm's own reason and exits 3. Then its stored ids as if Slurm had given
// them to that other job (the cluster counting again): status does not take
// that job's tasks for the submission's, and cancel refuses to touch it.
TEST_F(FarmOnSlurm, StatusAndCancelLeaveAJobThatIsNotTheSubmissionsAlone) {
    WriteFrame(FrameName(folder_ + "/in", "in", 1), 20, 10, 1, false);
    const ProcessResult foreign =
        RunApart({"sbatch", "--parsable", "--job-name=someone-else", "--cpus-per-task=2",
                  "--output=/dev/null", "--wrap", "sleep 300"});
    ASSERT_EQ(foreign.status, 0) << foreign.errors;
    const std::string other = foreign.printed.substr(0, foreign.printed.find_first_of(";\n"));
    auto state_of = [](const std::string& job) {
        return RunApart({"squeue", "-h", "-j", job, "-o", "%T"}).printed;
    };
    ASSERT_TRUE(Eventually([&] { return state_of(other) == "RUNNING\n"; }, 30));
    const Submitted job =
        Submit({folder_ + "/in/in.#.png", folder_ + "/farm/out.#.png", "--frames", "1"});
    ASSERT_FALSE(job.array_job.empty());
    ASSERT_TRUE(Eventually(
        [&] {
            return RunApart({"squeue", "-h", "-j", job.array_job, "-o", "%r"}).printed != "None\n";
        },
        30));
    // Slurm's words, which may change while status asks.
    auto reason = [&] {
        return RunApart({"squeue", "-h", "-j", job.array_job, "-o", "%r"}).printed;
    };
    const std::string before = reason();
    ProcessResult status = Farm("status", job.array_job);
    const std::string after = reason();
    EXPECT_EQ(status.status, 3) << status.printed << status.errors;
    const std::string shown = "done 0, failed 0, pending 1\npending: Slurm says ";
    EXPECT_TRUE(status.printed.find(shown + before) != std::string::npos ||
                status.printed.find(shown + after) != std::string::npos)
        << status.printed << before << after;

    const std::string manifest = SubmissionOf(job) + "/manifest";
    const std::string kept = ReadBytes(manifest);
    std::string text = kept;
    for (const std::string& id : {job.array_job, job.check_job}) {
        const std::string line = "_job " + id + "\n";
        text.replace(text.find(line), line.size(), "_job " + other + "\n");
    }
    WriteBytes(manifest, text);
    status = Farm("status", SubmissionOf(job));
    EXPECT_EQ(status.status, 1) << status.printed << status.errors;
    EXPECT_NE(status.errors.find("is now another job's (\"someone-else\")"), std::string::npos)
        << status.errors;
    const ProcessResult cancelled = Farm("cancel", SubmissionOf(job));
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_NE(cancelled.errors.find("job " + other +
                                    " is not this submission's (Slurm names it "
                                    "\"someone-else\""),
              std::string::npos)
        << cancelled.errors;
    EXPECT_EQ(state_of(other), "RUNNING\n");
    EXPECT_EQ(state_of(job.array_job), "PENDING\n");
    EXPECT_FALSE(std::filesystem::exists(SubmissionOf(job) + "/cancelled"));

    // Its own ids again: once the other job is gone, it renders.
    WriteBytes(manifest, kept);
    RunApart({"scancel", other});
    ASSERT_TRUE(SlurmCluster::WaitUntilGone({job.array_job, job.check_job}, 60));
    status = Farm("status", job.check_job);
    EXPECT_EQ(status.status, 0) << status.printed << status.errors;
}

}  // namespace
}  // namespace ostrel_farm_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ostrel_farm_test::ClusterEnvironment);
    return RUN_ALL_TESTS();
}
