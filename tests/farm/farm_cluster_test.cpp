// ostrel-farm end to end on a real one-node Slurm: the built ostrel-farm
// and ostrel-render, jobs run by slurmd, outputs compared byte for byte with
// a local render.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
        submitted = Submitted{match[1], match[2], match[3]};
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

    const Submitted job =
        Submit({"--chunk", "3", "--retries", "1", "--skip-bad-frames", folder_ + "/in/in.#.png",
                folder_ + "/farm/out.#.png", "--frames", "1-9"});
    ASSERT_FALSE(job.array_job.empty());
    ASSERT_TRUE(SlurmCluster::WaitUntilGone({job.array_job, job.check_job}, 60));

    EXPECT_EQ(SlurmCluster::ExitCodeOf(job.check_job), 1);
    const std::string report = ReadBytes(job.report);
    // The renderer's own message, which names the damaged file.
    EXPECT_NE(report.find("frame 5 failed: ostrel-render: cannot read " + damaged + ": "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("8 of 9 frames written by this submission; 1 missing or failed"),
              std::string::npos)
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
    EXPECT_NE(status.printed.find("done 8, failed 1, pending 0\n"), std::string::npos)
        << status.printed << status.errors;
    EXPECT_NE(status.printed.find("frame 5: ostrel-render: cannot read " + damaged + ": "),
              std::string::npos)
        << status.printed;
}

TEST_F(FarmOnSlurm, ACancelledSubmissionLeavesEveryOutputWholeAndNoTemporaryFile) {
    // Frames large enough to take a while, so that the cancel comes while
    // the renderers are reading, rendering or writing.
    const std::string input = folder_ + "/in/big.png";
    WriteFrame(input, 1800, 1200, 3, true);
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
    // Once the first two tasks have started their renderers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           !(std::filesystem::exists(submission + "/logs/task-0.log") &&
             std::filesystem::exists(submission + "/logs/task-1.log"))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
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
    // The renderers themselves were stopped by the cancel's SIGTERM.
    const std::string log =
        ReadBytes(submission + "/logs/task-0.log") + ReadBytes(submission + "/logs/task-1.log");
    EXPECT_NE(log.find("with status 143\n"), std::string::npos) << log;

    const ProcessResult status = Farm("status", job.array_job);
    EXPECT_NE(status.printed.find("cancelled"), std::string::npos) << status.printed;
    EXPECT_NE(status.printed.find("failed 0, pending 0"), std::string::npos) << status.printed;
}

}  // namespace
}  // namespace ostrel_farm_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ostrel_farm_test::ClusterEnvironment);
    return RUN_ALL_TESTS();
}
