// What became of a submission's frames: the check job's report, and
// `status` while it runs. Both walk the list a chunk at a time.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "farm/chunks.h"
#include "farm/commands.h"
#include "farm/process.h"
#include "farm/submission.h"
#include "renderer/frames/frame_sequence.h"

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
            const auto said = ReadFrameRecords(submission_.FramesPath(task));
            const bool waiting = !final && !record.finished && queued.count(task) != 0;
            for (int frame : frames) visit(Judge(task, frame, record, said, waiting, cancelled));
        }
    }

  private:
    // The renderer's word decides: done only when it wrote the frame and the
    // file there is still the one it wrote; failed when it said so, whatever
    // is at the path since.
    FrameVerdict Judge(int64_t task, int frame, const TaskRecord& record,
                       const std::map<int64_t, ostrel_render::FrameRecord>& said, bool waiting,
                       bool cancelled) const {
        FrameVerdict verdict;
        verdict.frame = frame;
        const std::string output = output_.NameOf(frame);
        const auto word = said.find(frame);
        if (word != said.end() && word->second.status == 0) {
            const ostrel_render::FileStamp now = ostrel_render::StampOf(output);
            if (ostrel_render::SameFileOnAnyClient(now, word->second.written)) {
                verdict.state = FrameState::kDone;
            } else {
                verdict.state = FrameState::kFailed;
                verdict.reason = output + (now.exists ? ": replaced" : ": removed") +
                                 " after this submission wrote it";
            }
            return verdict;
        }
        // A retry may still come.
        if (waiting) {
            verdict.state = FrameState::kPending;
            return verdict;
        }
        if (word != said.end()) {
            verdict.state =
                IsStoppedStatus(word->second.status) ? FrameState::kCancelled : FrameState::kFailed;
            verdict.reason = word->second.message;
            return verdict;
        }
        const std::string log = submission_.LogPath(task);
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
        if (record.finished) {
            verdict.reason = output + ": not rendered; task " + std::to_string(task) +
                             " ended with status " + std::to_string(record.status) +
                             " before the renderer spoke of it (see " + log + ")";
        } else {
            verdict.reason = output + ": not rendered; task " + std::to_string(task) +
                             (record.exists ? " ended without finishing" : " never ran") +
                             " (see " + submission_.folder + "/logs/slurm-" + std::to_string(task) +
                             ".out)";
        }
        return verdict;
    }

    Submission submission_;
    ostrel_render::FrameList list_;
    ostrel_render::FramePattern output_;
};

int Fail(const Outcome& outcome) {
    std::fprintf(stderr, "ostrel-farm: %s\n", outcome.message.c_str());
    return outcome.status;
}

// Failed frames shown in a report or by status; the rest are counted, and
// the check job writes them all to a file of their own.
constexpr size_t kFailuresShown = 20;

// What Slurm still holds of the array: the tasks pending or running, and
// why the pending ones wait, in Slurm's words. False when Slurm cannot be
// asked; a job that it no longer knows holds nothing, and neither does one
// of that id that is not the submission's.
struct Queue {
    std::set<int64_t> tasks;
    std::string pending_reason;
    bool foreign = false;  // the id is another job's now
    std::string foreign_name;
};

bool AskQueue(const Submission& submission, Queue* queue, std::string* error) {
    const ProcessResult asked =
        RunCaptured({"squeue", "-h", "-r", "-j", submission.array_job, "-o", "%K|%T|%j|%r"});
    if (!asked.started ||
        (asked.status != 0 && asked.error.find("Invalid job id") == std::string::npos)) {
        *error = FirstLine(asked.error);
        return false;
    }
    size_t at = 0;
    while (at < asked.output.size()) {
        size_t end = asked.output.find('\n', at);
        if (end == std::string::npos) end = asked.output.size();
        const std::string line = asked.output.substr(at, end - at);
        at = end + 1;
        // Task, state and reason have no '|'; the name is ours or not.
        const size_t first = line.find('|');
        const size_t second = line.find('|', first + 1);
        const size_t last = line.rfind('|');
        if (first == std::string::npos || second == std::string::npos || last <= second) continue;
        const std::string state = line.substr(first + 1, second - first - 1);
        const std::string name = line.substr(second + 1, last - second - 1);
        if (name != submission.ArrayJobName()) {
            queue->foreign = true;
            queue->foreign_name = name;
            continue;
        }
        if (state != "PENDING" && state != "RUNNING" && state != "CONFIGURING" &&
            state != "COMPLETING" && state != "SUSPENDED" && state != "REQUEUED" &&
            state != "RESIZING" && state != "STOPPED") {
            continue;
        }
        queue->tasks.insert(std::atoll(line.substr(0, first).c_str()));
        if (state == "PENDING" && queue->pending_reason.empty())
            queue->pending_reason = line.substr(last + 1);
    }
    return true;
}

}  // namespace

int Check(const std::string& folder) {
    SubmissionWalk walk;
    const Outcome started = walk.Start(folder);
    if (!started.ok()) return Fail(started);
    const Submission& submission = walk.submission();
    // Every failure goes to the file; the report shows the first ones.
    FILE* all = std::fopen(submission.FailuresPath().c_str(), "w");
    int64_t done = 0, missing = 0;
    std::vector<std::string> shown;
    walk.Walk({}, true, [&](const FrameVerdict& verdict) {
        if (verdict.state == FrameState::kDone) {
            ++done;
            return;
        }
        ++missing;
        const std::string line =
            "frame " + std::to_string(verdict.frame) + " failed: " + verdict.reason;
        // One line each, whatever bytes the names hold.
        if (shown.size() < kFailuresShown) shown.push_back(EscapeLine(line));
        if (all != nullptr) std::fprintf(all, "%s\n", EscapeLine(line).c_str());
    });
    bool listed = all != nullptr && std::fflush(all) == 0 && fsync(fileno(all)) == 0;
    if (all != nullptr && std::fclose(all) != 0) listed = false;
    std::printf("%lld of %lld frames written by this submission", static_cast<long long>(done),
                static_cast<long long>(done + missing));
    std::printf(missing == 0 ? "; all there\n" : "; %lld missing or failed\n",
                static_cast<long long>(missing));
    for (const std::string& line : shown) std::printf("%s\n", line.c_str());
    if (missing > static_cast<int64_t>(shown.size())) {
        std::printf("and %lld more; ",
                    static_cast<long long>(missing) - static_cast<long long>(shown.size()));
        if (listed) {
            std::printf("every failed frame is listed in %s\n",
                        EscapeLine(submission.FailuresPath()).c_str());
        } else {
            std::printf("the full list could not be written to %s\n",
                        EscapeLine(submission.FailuresPath()).c_str());
        }
    }
    if (missing == 0) unlink(submission.FailuresPath().c_str());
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
    if (job.find('/') == std::string::npos && job != submission.array_job &&
        job != submission.check_job) {
        return Fail(Outcome::Usage("job " + job + ": not a job of the submission in " + folder));
    }
    Queue queue;
    std::string error;
    if (!AskQueue(submission, &queue, &error)) {
        // Unknown is not failed: such tasks count as pending.
        std::fprintf(stderr, "ostrel-farm: warning: squeue: %s\n", error.c_str());
        for (int64_t task = 0; task < submission.tasks; ++task) queue.tasks.insert(task);
    }
    if (queue.foreign) {
        std::fprintf(stderr,
                     "ostrel-farm: warning: job %s is now another job's (\"%s\"), not this "
                     "submission's; its tasks are judged as ended\n",
                     submission.array_job.c_str(), queue.foreign_name.c_str());
    }
    int64_t counts[4] = {0, 0, 0, 0};
    std::vector<std::string> failures;
    walk.Walk(queue.tasks, false, [&](const FrameVerdict& verdict) {
        ++counts[static_cast<int>(verdict.state)];
        if (verdict.state == FrameState::kFailed && failures.size() < kFailuresShown) {
            failures.push_back(
                EscapeLine("frame " + std::to_string(verdict.frame) + ": " + verdict.reason));
        }
    });
    std::printf("job %s (check job %s), %s\n", submission.array_job.c_str(),
                submission.check_job.c_str(), EscapeLine(submission.folder).c_str());
    std::printf("done %lld, failed %lld, pending %lld", static_cast<long long>(counts[0]),
                static_cast<long long>(counts[1]), static_cast<long long>(counts[2]));
    if (counts[3] > 0) std::printf(", cancelled %lld", static_cast<long long>(counts[3]));
    std::printf("\n");
    if (counts[2] > 0 && !queue.pending_reason.empty())
        std::printf("pending: Slurm says %s\n", queue.pending_reason.c_str());
    for (const std::string& failure : failures) std::printf("%s\n", failure.c_str());
    if (counts[1] > static_cast<int64_t>(failures.size())) {
        std::printf("and %lld more failed frames\n",
                    static_cast<long long>(counts[1] - static_cast<int64_t>(failures.size())));
    }
    // 0 only when every frame is there as this submission wrote it.
    if (counts[1] > 0 || counts[3] > 0) return 1;
    return counts[2] > 0 ? kStillPending : 0;
}

int Cancel(const std::string& job) {
    std::string folder;
    Submission submission;
    Outcome outcome = FindSubmission(job, &folder);
    if (outcome.ok()) outcome = LoadManifest(folder, &submission);
    if (!outcome.ok()) return Fail(outcome);
    if (job.find('/') == std::string::npos && job != submission.array_job &&
        job != submission.check_job) {
        return Fail(Outcome::Usage("job " + job + ": not a job of the submission in " + folder));
    }
    // Only jobs that carry the submission's name: a stored id may be
    // another's job once the cluster counts again.
    struct Ours {
        std::string job, name;
    };
    std::vector<Ours> ours;
    for (const Ours& candidate : {Ours{submission.array_job, submission.ArrayJobName()},
                                  Ours{submission.check_job, submission.CheckJobName()}}) {
        JobOwner owner;
        std::string error;
        if (!AskJobOwner(candidate.job, candidate.name, &owner, &error))
            return Fail(Outcome::Failed("squeue: " + error + "; nothing cancelled"));
        if (owner.known && !owner.ours) {
            return Fail(Outcome::Failed("job " + candidate.job +
                                        " is not this submission's (Slurm "
                                        "names it \"" +
                                        owner.name + "\", not \"" + candidate.name +
                                        "\"); nothing cancelled"));
        }
        if (owner.known) ours.push_back(candidate);
    }
    // First, so that a task starting now renders nothing.
    outcome = WriteFileDurably(submission.CancelledPath(), "cancelled\n");
    if (!outcome.ok()) return Fail(outcome);
    std::string jobs;
    for (const Ours& one : ours) {
        // By name as well as id: Slurm itself refuses a job of another name.
        const ProcessResult cancelled = RunCaptured({"scancel", "--name=" + one.name, one.job});
        if (!cancelled.started || cancelled.status != 0) {
            return Fail(Outcome::Failed("scancel: " + FirstLine(cancelled.error)));
        }
        jobs += (jobs.empty() ? "" : ",") + one.job;
    }
    // Returns once the tasks have stopped: the renderers have removed their
    // temporary files and recorded what they wrote.
    for (int waited = 0; !jobs.empty() && waited < 1200; ++waited) {
        const ProcessResult queue = RunCaptured({"squeue", "-h", "-j", jobs, "-o", "%T"});
        if (!queue.started || queue.output.find_first_not_of(" \n") == std::string::npos) break;
        bool active = false;
        for (const char* state : {"PENDING", "RUNNING", "COMPLETING", "CONFIGURING", "SUSPENDED"})
            active = active || queue.output.find(state) != std::string::npos;
        if (!active) break;
        usleep(100000);
    }
    std::printf("cancelled job %s and check job %s\n", submission.array_job.c_str(),
                submission.check_job.c_str());
    return 0;
}

}  // namespace ostrel_farm
