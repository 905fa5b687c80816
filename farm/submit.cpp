// Submitting: the render's options checked here, with the effect's own
// controls, before anything reaches the queue.
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "farm/chunks.h"
#include "farm/commands.h"
#include "farm/process.h"
#include "farm/submission.h"
#include "renderer/cli/command_line.h"
#include "renderer/rendering/effect_session.h"
#include "renderer/frames/file_identity.h"
#include "renderer/safe_files/file_names.h"
#include "renderer/rendering/render_job.h"

namespace ostrel_farm {
namespace {

using ostrel_render::CommandLine;
using ostrel_render::DirectoryOf;

int Fail(const Outcome& outcome) {
    std::fprintf(stderr, "ostrel-farm: %s\n", outcome.message.c_str());
    return outcome.status;
}

struct FarmOptions {
    int64_t chunk = 0;  // 0: the default
    std::string partition;
    std::string time_limit;
    int retries = 0;
};

bool ParseCount(const std::string& text, int64_t low, int64_t high, int64_t* value) {
    if (text.empty() || text.size() > 12) return false;
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < low || number > high) return false;
    *value = number;
    return true;
}

// Takes ostrel-farm's own options out of the line; the rest is the renderer's.
Outcome TakeFarmOptions(const std::vector<std::string>& arguments, FarmOptions* farm,
                        std::vector<std::string>* render) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            render->insert(render->end(), arguments.begin() + static_cast<long>(i),
                           arguments.end());
            break;
        }
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (name != "--chunk" && name != "--partition" && name != "--time" && name != "--retries") {
            render->push_back(argument);
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return Outcome::Usage(name + " needs a value");
        }
        int64_t number = 0;
        if (name == "--chunk") {
            if (!ParseCount(value, 1, kMaxChunk, &farm->chunk)) {
                return Outcome::Usage("--chunk \"" + value +
                                      "\": --chunk takes frames per task, 1 to " +
                                      std::to_string(kMaxChunk));
            }
        } else if (name == "--retries") {
            if (!ParseCount(value, 0, 100, &number)) {
                return Outcome::Usage("--retries \"" + value + "\": --retries takes 0 to 100");
            }
            farm->retries = static_cast<int>(number);
        } else if (value.empty() || value[0] == '-') {
            return Outcome::Usage(name + " needs a value");
        } else if (name == "--partition") {
            farm->partition = value;
        } else {
            farm->time_limit = value;
        }
    }
    return Outcome::Ok();
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char directory[4096];
    if (getcwd(directory, sizeof directory) == nullptr) return path;
    return std::string(directory) + "/" + path;
}

// The renderer's line for the tasks, from what the renderer's parser read:
// --frames left out (each task has its own), the files and the effect
// module named by absolute paths, since the tasks start elsewhere.
std::vector<std::string> TaskArguments(const CommandLine& line) {
    std::vector<std::string> task;
    for (const CommandLine::GivenOption& option : line.options) {
        if (option.name == "--frames") continue;
        if (option.name == "--plugin") {
            // A bare name is a file in this directory, as for the renderer.
            task.push_back("--plugin=" + Absolute(option.value));
        } else {
            task.push_back(option.flag ? option.name : option.name + "=" + option.value);
        }
    }
    task.insert(task.end(), {"--", Absolute(line.input), Absolute(line.output)});
    return task;
}

// The largest array that the cluster takes, from its configuration.
int64_t MaxArrayTasks() {
    const ProcessResult config = RunCaptured({"scontrol", "show", "config"});
    const std::string key = "MaxArraySize";
    const size_t at = config.output.find(key);
    if (config.started && config.status == 0 && at != std::string::npos) {
        const size_t equals = config.output.find('=', at);
        int64_t size = 0;
        std::string digits;
        for (size_t i = equals + 1; i < config.output.size(); ++i) {
            const char c = config.output[i];
            if (c == ' ' && digits.empty()) continue;
            if (c < '0' || c > '9') break;
            digits += c;
        }
        if (ParseCount(digits, 1, 100000000, &size)) return size;
    }
    return 1001;  // Slurm's default
}


std::string NewSubmissionName(int64_t now_ns) {
    std::random_device entropy;
    char name[64];
    const time_t seconds = static_cast<time_t>(now_ns / 1000000000);
    struct tm local;
    localtime_r(&seconds, &local);
    const size_t used = strftime(name, sizeof name, "%Y%m%d-%H%M%S", &local);
    std::snprintf(name + used, sizeof name - used, "-%d-%04x", static_cast<int>(getpid()),
                  entropy() & 0xffffu);
    return name;
}

// The most CPUs that a node of the partition has (the cluster's default
// partition when none is named); 0 when Slurm does not say.
int64_t LargestNodeCpus(const std::string& partition) {
    std::vector<std::string> asked = {"sinfo", "-h", "-N", "-o", "%P %c"};
    if (!partition.empty()) asked.push_back("--partition=" + partition);
    const ProcessResult info = RunCaptured(asked);
    if (!info.started || info.status != 0) return 0;
    int64_t largest = 0;
    size_t at = 0;
    while (at < info.output.size()) {
        size_t end = info.output.find('\n', at);
        if (end == std::string::npos) end = info.output.size();
        const std::string line = info.output.substr(at, end - at);
        at = end + 1;
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        // The default partition is marked with '*'.
        if (partition.empty() && line[space - 1] != '*') continue;
        int64_t cpus = 0;
        if (ParseCount(line.substr(space + 1), 1, 1000000, &cpus))
            largest = std::max(largest, cpus);
    }
    return largest;
}

// A refused submission leaves nothing: its folder goes, and the folder of
// submissions too if it holds no other.
int Abandon(const std::string& folder, const Outcome& outcome) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    rmdir(DirectoryOf(folder).c_str());
    return Fail(outcome);
}

// sbatch's job id from --parsable's "id" or "id;cluster".
std::string JobIdOf(const std::string& output) {
    std::string id;
    for (char c : output) {
        if (c < '0' || c > '9') break;
        id += c;
    }
    return id;
}

}  // namespace

int Submit(const std::vector<std::string>& arguments) {
    FarmOptions farm;
    std::vector<std::string> render_line;
    Outcome outcome = TakeFarmOptions(arguments, &farm, &render_line);
    if (!outcome.ok()) return Fail(outcome);

    // The render's line, checked by the renderer's own parser against the
    // effect's controls: a mistake is refused here, not in every task.
    const std::string own_folder = DirectoryOf(OwnPath());
    std::string plugin = ostrel_render::FindPluginOption(render_line);
    if (plugin.empty()) plugin = standin::DefaultPluginPath();
    std::unique_ptr<standin::PluginModule> module;
    outcome = ostrel_render::LoadEffect(plugin, &module);
    std::unique_ptr<ostrel_render::EffectSession> session;
    std::atomic<bool> never{false};
    if (outcome.ok()) outcome = ostrel_render::EffectSession::Start(*module, &never, &session);
    if (!outcome.ok()) return Fail(outcome);
    CommandLine line;
    outcome = ostrel_render::ParseCommandLine(render_line, session->Controls(), &line);
    if (outcome.ok()) outcome = session->Apply(line.controls);
    if (outcome.ok() && (line.help || line.list_params)) {
        outcome = Outcome::Usage("--help and --list-params are ostrel-render's; run it for them");
    }
    if (outcome.ok() && !line.sequence) {
        outcome =
            Outcome::Usage("give the frames to render with --frames (a farm renders sequences)");
    }
    if (!outcome.ok()) return Fail(outcome);

    const int64_t frames = line.frames.Count();
    const int64_t max_tasks = MaxArrayTasks();
    const int64_t chunk = farm.chunk != 0 ? farm.chunk : DefaultChunkFor(frames, max_tasks);
    const int64_t tasks = ChunkCount(frames, chunk);
    if (tasks > max_tasks) {
        return Fail(Outcome::Usage(
            "--chunk " + std::to_string(chunk) + ": " + std::to_string(frames) + " frames need " +
            std::to_string(tasks) + " tasks, more than the cluster's largest array (" +
            std::to_string(max_tasks) + "); give at least --chunk " +
            std::to_string(ChunkCount(frames, max_tasks))));
    }

    // The whole list checked as the renderer checks it, by its own code.
    // The tasks run at once, as the renderer's --jobs do: any frame's output
    // may be written before another task reads its input.
    CommandLine plan = line;
    if (tasks > 1) plan.jobs = std::max(plan.jobs, 2);
    outcome = ostrel_render::RefuseOverwrittenInputs(plan);
    if (!outcome.ok()) return Fail(outcome);

    // A task asking for more CPUs than any node has would wait for ever.
    const int64_t cpus = LargestNodeCpus(farm.partition);
    if (cpus > 0 && line.jobs > cpus) {
        return Fail(Outcome::Usage(
            "--jobs " + std::to_string(line.jobs) + ": the largest node of " +
            (farm.partition.empty() ? std::string("the default partition")
                                    : "partition " + farm.partition) +
            " has " + std::to_string(cpus) + " CPUs, and a task would wait for one with " +
            std::to_string(line.jobs) + " for ever; give --jobs " + std::to_string(cpus) +
            " or less"));
    }

    Submission submission;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    submission.submitted_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
    submission.renderer = own_folder + "/ostrel-render";
    submission.render_arguments = TaskArguments(line);
    submission.input = Absolute(line.input);
    submission.output = Absolute(line.output);
    submission.chunk = chunk;
    submission.tasks = tasks;
    submission.retries = farm.retries;
    submission.frames = line.frames_text;
    // Beside the outputs, on the storage that every node shares with them.
    ostrel_render::FramePattern output_pattern;
    ostrel_render::ParseFramePattern(submission.output, &output_pattern);
    submission.folder = DirectoryOf(output_pattern.prefix + "x") + "/.ostrel-farm/" +
                        NewSubmissionName(submission.submitted_ns);
    for (const char* sub : {"/logs", "/tasks"}) {
        outcome = MakeDirectories(submission.folder + sub);
        if (!outcome.ok()) return Abandon(submission.folder, outcome);
    }
    // The jobs' script only hands its arguments on: no user text is ever
    // read by a shell. It sends what the job prints to the file its first
    // argument names (a task's number added): Slurm's own --output would
    // read the folder's name as a pattern ('%', '\\').
    const std::string script = submission.folder + "/run.sh";
    outcome = WriteFileDurably(script,
                               "#!/bin/sh\n"
                               "out=$1\n"
                               "shift\n"
                               "if [ -n \"$SLURM_ARRAY_TASK_ID\" ]; then "
                               "out=\"$out-$SLURM_ARRAY_TASK_ID.out\"; fi\n"
                               "exec \"$@\" >\"$out\" 2>&1\n",
                               0755);
    if (outcome.ok()) outcome = SaveManifest(submission);
    if (!outcome.ok()) return Abandon(submission.folder, outcome);

    // Submitted from inside another array's task, the jobs would inherit
    // its number, which tells the script a task from the check job.
    unsetenv("SLURM_ARRAY_TASK_ID");
    // Every path is absolute; a folder that every node has to start in. The
    // comment finds the folder from another machine; on one line.
    std::vector<std::string> common = {"sbatch", "--parsable", "--chdir=/tmp", "--output=/dev/null",
                                       "--comment=" + EscapeLine(submission.folder)};
    if (!farm.partition.empty()) common.push_back("--partition=" + farm.partition);
    if (!farm.time_limit.empty()) common.push_back("--time=" + farm.time_limit);

    std::vector<std::string> array = common;
    array.push_back("--job-name=" + submission.ArrayJobName());
    array.push_back("--array=0-" + std::to_string(tasks - 1));
    if (line.jobs > 1) array.push_back("--cpus-per-task=" + std::to_string(line.jobs));
    for (const std::string& word : {script, submission.folder + "/logs/slurm", OwnPath(),
                                    std::string("task"), submission.folder}) {
        array.push_back(word);
    }
    const ProcessResult submitted = RunCaptured(array);
    submission.array_job = JobIdOf(submitted.output);
    if (!submitted.started || submitted.status != 0 || submission.array_job.empty()) {
        return Abandon(submission.folder, Outcome::Failed("sbatch: " + FirstLine(submitted.error) +
                                                          "; nothing submitted"));
    }

    std::vector<std::string> check = common;
    check.push_back("--job-name=" + submission.CheckJobName());
    check.push_back("--dependency=afterany:" + submission.array_job);
    for (const std::string& word :
         {script, submission.ReportPath(), OwnPath(), std::string("check"), submission.folder}) {
        check.push_back(word);
    }
    const ProcessResult checking = RunCaptured(check);
    submission.check_job = JobIdOf(checking.output);
    if (!checking.started || checking.status != 0 || submission.check_job.empty()) {
        // Its tasks may have started: they stop before the folder goes.
        RunCaptured({"scancel", "--name=" + submission.ArrayJobName(), submission.array_job});
        for (int waited = 0; waited < 600; ++waited) {
            const ProcessResult queue =
                RunCaptured({"squeue", "-h", "-j", submission.array_job, "-o", "%T"});
            if (!queue.started || queue.output.find_first_not_of(" \n") == std::string::npos) break;
            usleep(100000);
        }
        return Abandon(submission.folder,
                       Outcome::Failed("sbatch (the check job): " + FirstLine(checking.error) +
                                       "; job " + submission.array_job + " cancelled"));
    }

    outcome = SaveManifest(submission);
    for (const std::string& job : {submission.array_job, submission.check_job}) {
        if (outcome.ok()) outcome = IndexJob(job, submission.folder);
    }
    if (!outcome.ok()) {
        std::fprintf(stderr, "ostrel-farm: warning: %s\n", outcome.message.c_str());
    }
    std::printf("job %s: %lld frames in %lld tasks of %lld\n", submission.array_job.c_str(),
                static_cast<long long>(frames), static_cast<long long>(tasks),
                static_cast<long long>(chunk));
    std::printf("check job %s: report in %s\n", submission.check_job.c_str(),
                EscapeLine(submission.ReportPath()).c_str());
    return 0;
}

}  // namespace ostrel_farm
