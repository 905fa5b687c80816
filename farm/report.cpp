// What became of a submission's frames: the check job's report, and
// `status` while it runs. Both walk the list a chunk at a time.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "farm/chunks.h"
#include "farm/commands.h"
#include "farm/process.h"
#include "farm/submission.h"
#include "renderer/frame_sequence.h"

namespace ostrel_farm {
namespace {

enum class FrameState { kDone, kFailed, kPending, kCancelled };

struct FrameVerdict {
    int frame = 0;
    FrameState state = FrameState::kPending;
    std::string reason;  // for a frame not done
};

class SubmissionWalk {
  public:
    Outcome Start(const std::string& folder) {
        Outcome outcome = LoadManifest(folder, &submission_);
        if (outcome.ok()) outcome = ostrel_render::ParseFrameList(submission_.frames, &list_);
        if (outcome.ok()) outcome = ostrel_render::ParseFramePattern(submission_.input, &input_);
        if (outcome.ok()) outcome = ostrel_render::ParseFramePattern(submission_.output, &output_);
        return outcome;
    }
    const Submission& submission() const { return submission_; }

    // Every frame in order, with what its task says of it. `queued`: the
    // tasks that Slurm still holds (pending or running); `final`: nothing
    // more will run.
    template <typename Visit>
    void Walk(const std::set<int64_t>& queued, bool final, Visit visit) const {
        const bool cancelled = access(submission_.CancelledPath().c_str(), F_OK) == 0;
        ChunkCursor chunks(list_, submission_.chunk);
        std::vector<int> frames;
        for (int64_t task = 0; chunks.Next(&frames); ++task) {
            const TaskRecord record = ReadRecord(submission_.RecordPath(task));
            const bool waiting = !final && !record.finished && queued.count(task) != 0;
            for (int frame : frames) visit(Judge(task, frame, record, waiting, cancelled));
        }
    }

  private:
    FrameVerdict Judge(int64_t task, int frame, const TaskRecord& record, bool waiting,
                       bool cancelled) const {
        FrameVerdict verdict;
        verdict.frame = frame;
        const std::string output = output_.NameOf(frame);
        const auto written = record.written.find(frame);
        if (written != record.written.end()) {
            const FileIdentity now = IdentityOf(output);
            if (now == written->second) {
                verdict.state = FrameState::kDone;
            } else {
                verdict.state = FrameState::kFailed;
                verdict.reason = output + (now.exists ? ": replaced" : ": removed") +
                                 " after this submission wrote it";
            }
            return verdict;
        }
        const std::string log = submission_.LogPath(task);
        if (waiting) {
            verdict.state = FrameState::kPending;
            return verdict;
        }
        if (record.finished && IsStoppedStatus(record.status)) {
            verdict.state = FrameState::kCancelled;
            verdict.reason = output + ": not written, task " + std::to_string(task) +
                             " was stopped (status " + std::to_string(record.status) + ")";
            return verdict;
        }
        if (!record.finished && cancelled) {
            verdict.state = FrameState::kCancelled;
            verdict.reason = output + ": not written, cancelled";
            return verdict;
        }
        verdict.state = FrameState::kFailed;
        const std::vector<std::string> messages = MessagesAbout(log, input_.NameOf(frame), output);
        if (!messages.empty()) {
            for (const std::string& message : messages) {
                verdict.reason += (verdict.reason.empty() ? "" : "; ") + message;
            }
        } else if (record.finished) {
            verdict.reason = output + ": not written; task " + std::to_string(task) +
                             " ended with status " + std::to_string(record.status) +
                             " before rendering it (see " + log + ")";
        } else {
            verdict.reason = output + ": not written; task " + std::to_string(task) +
                             (record.exists ? " ended without finishing" : " never ran") +
                             " (see " + submission_.folder + "/logs/slurm-" + std::to_string(task) +
                             ".out)";
        }
        return verdict;
    }

    Submission submission_;
    ostrel_render::FrameList list_;
    ostrel_render::FramePattern input_, output_;
};

int Fail(const Outcome& outcome) {
    std::fprintf(stderr, "ostrel-farm: %s\n", outcome.message.c_str());
    return outcome.status;
}

// The array's tasks that Slurm still holds, pending or running; false when
// it cannot be asked (a job it no longer knows holds nothing).
bool QueuedTasks(const std::string& array_job, std::set<int64_t>* tasks, std::string* error) {
    const ProcessResult queue = RunCaptured({"squeue", "-h", "-r", "-j", array_job, "-o", "%K %T"});
    if (!queue.started ||
        (queue.status != 0 && queue.error.find("Invalid job id") == std::string::npos)) {
        *error = FirstLine(queue.error);
        return false;
    }
    size_t at = 0;
    while (at < queue.output.size()) {
        size_t end = queue.output.find('\n', at);
        if (end == std::string::npos) end = queue.output.size();
        const std::string line = queue.output.substr(at, end - at);
        at = end + 1;
        const size_t space = line.find(' ');
        const std::string state = line.substr(space + 1);
        if (space == std::string::npos || state == "COMPLETED" || state == "CANCELLED" ||
            state == "FAILED" || state == "TIMEOUT" || state == "NODE_FAIL" ||
            state == "OUT_OF_MEMORY" || state == "BOOT_FAIL" || state == "DEADLINE" ||
            state == "PREEMPTED") {
            continue;
        }
        tasks->insert(std::atoll(line.substr(0, space).c_str()));
    }
    return true;
}

}  // namespace

int Check(const std::string& folder) {
    SubmissionWalk walk;
    const Outcome started = walk.Start(folder);
    if (!started.ok()) return Fail(started);
    int64_t done = 0, missing = 0;
    walk.Walk({}, true, [&](const FrameVerdict& verdict) {
        if (verdict.state == FrameState::kDone) {
            ++done;
            return;
        }
        ++missing;
        std::printf("frame %d failed: %s\n", verdict.frame, verdict.reason.c_str());
    });
    std::printf("%lld of %lld frames written by this submission", static_cast<long long>(done),
                static_cast<long long>(done + missing));
    std::printf(missing == 0 ? "; all there\n" : "; %lld missing or failed\n",
                static_cast<long long>(missing));
    std::fflush(stdout);
    return missing == 0 ? 0 : 1;
}

int Status(const std::string& job) {
    std::string folder;
    Outcome outcome = FindSubmission(job, &folder);
    SubmissionWalk walk;
    if (outcome.ok()) outcome = walk.Start(folder);
    if (!outcome.ok()) return Fail(outcome);
    const Submission& submission = walk.submission();
    std::set<int64_t> queued;
    std::string error;
    if (!QueuedTasks(submission.array_job, &queued, &error)) {
        // Unknown is not failed: such tasks count as pending.
        std::fprintf(stderr, "ostrel-farm: warning: squeue: %s\n", error.c_str());
        for (int64_t task = 0; task < submission.tasks; ++task) queued.insert(task);
    }
    int64_t counts[4] = {0, 0, 0, 0};
    std::vector<std::string> failures;
    walk.Walk(queued, false, [&](const FrameVerdict& verdict) {
        ++counts[static_cast<int>(verdict.state)];
        if (verdict.state == FrameState::kFailed && failures.size() < 20) {
            failures.push_back("frame " + std::to_string(verdict.frame) + ": " + verdict.reason);
        }
    });
    std::printf("job %s (check job %s), %s\n", submission.array_job.c_str(),
                submission.check_job.c_str(), submission.folder.c_str());
    std::printf("done %lld, failed %lld, pending %lld", static_cast<long long>(counts[0]),
                static_cast<long long>(counts[1]), static_cast<long long>(counts[2]));
    if (counts[3] > 0) std::printf(", cancelled %lld", static_cast<long long>(counts[3]));
    std::printf("\n");
    for (const std::string& failure : failures) std::printf("%s\n", failure.c_str());
    if (counts[1] > static_cast<int64_t>(failures.size())) {
        std::printf("and %lld more failed frames\n",
                    static_cast<long long>(counts[1] - static_cast<int64_t>(failures.size())));
    }
    return 0;
}

int Cancel(const std::string& job) {
    std::string folder;
    Submission submission;
    Outcome outcome = FindSubmission(job, &folder);
    if (outcome.ok()) outcome = LoadManifest(folder, &submission);
    if (!outcome.ok()) return Fail(outcome);
    // First, so that a task starting now renders nothing.
    outcome = WriteFileDurably(submission.CancelledPath(), "cancelled\n");
    if (!outcome.ok()) return Fail(outcome);
    const ProcessResult cancelled =
        RunCaptured({"scancel", submission.array_job, submission.check_job});
    if (!cancelled.started || cancelled.status != 0) {
        return Fail(Outcome::Failed("scancel: " + FirstLine(cancelled.error)));
    }
    // Returns once the tasks have stopped: the renderers have removed their
    // temporary files and the records say what was written.
    for (int waited = 0; waited < 1200; ++waited) {
        const ProcessResult queue = RunCaptured(
            {"squeue", "-h", "-j", submission.array_job + "," + submission.check_job, "-o", "%T"});
        if (!queue.started || queue.output.find_first_not_of(" \n") == std::string::npos) break;
        usleep(100000);
    }
    std::printf("cancelled job %s and check job %s\n", submission.array_job.c_str(),
                submission.check_job.c_str());
    return 0;
}

}  // namespace ostrel_farm
