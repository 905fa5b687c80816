// One array task: its chunk rendered by ostrel-render, which records its
// word on every frame (--frame-record); the frames it did not write are
// tried again, alone.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "farm/chunks.h"
#include "farm/commands.h"
#include "farm/process.h"
#include "farm/submission.h"
#include "renderer/frames/frame_record.h"
#include "renderer/frames/frame_sequence.h"

namespace ostrel_farm {
namespace {

volatile sig_atomic_t stopping_signal = 0;

extern "C" void OnStop(int signal_number) { stopping_signal = signal_number; }

// Slurm signals every process of the task when it is cancelled, the
// renderer included, which stops cleanly on its own. The task only
// remembers it, waits for the renderer, and records what was written.
void CatchStoppingSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnStop;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

// Appends whole lines, each flushed to the disk before the task goes on.
class Appender {
  public:
    explicit Appender(const std::string& path)
        : path_(path), fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
    ~Appender() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool Append(const std::string& text) {
        if (fd_ < 0) return false;
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t wrote = write(fd_, text.data() + done, text.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return false;
            done += static_cast<size_t>(wrote);
        }
        return fsync(fd_) == 0 || errno == EINVAL;
    }

  private:
    std::string path_;
    int fd_;
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "ostrel-farm task: %s\n", message.c_str());
    return 1;
}

}  // namespace

int RunTask(const std::string& folder) {
    CatchStoppingSignals();
    Submission submission;
    Outcome outcome = LoadManifest(folder, &submission);
    if (!outcome.ok()) return Fail(outcome.message);
    const char* task_text = std::getenv("SLURM_ARRAY_TASK_ID");
    char* end = nullptr;
    const long long task = task_text != nullptr ? std::strtoll(task_text, &end, 10) : -1;
    if (task_text == nullptr || *end != '\0' || task < 0 || task >= submission.tasks) {
        return Fail("SLURM_ARRAY_TASK_ID is not a task of this submission");
    }

    ostrel_render::FrameList list;
    ostrel_render::FramePattern output_pattern;
    outcome = ostrel_render::ParseFrameList(submission.frames, &list);
    if (outcome.ok())
        outcome = ostrel_render::ParseFramePattern(submission.output, &output_pattern);
    if (!outcome.ok()) return Fail(outcome.message);
    std::vector<int> frames;
    if (!ChunkCursor(list, submission.chunk, task).Next(&frames))
        return Fail("no frames to render");

    // Left from an earlier run of this task, if Slurm requeued it: frames
    // that the renderer wrote then, still there as written, are not
    // rendered again.
    const TaskRecord earlier = ReadRecord(submission.RecordPath(task));
    Appender record(submission.RecordPath(task));
    Appender log(submission.LogPath(task));
    if (!record.ok()) return Fail(submission.RecordPath(task) + ": " + std::strerror(errno));
    if (!log.ok()) return Fail(submission.LogPath(task) + ": " + std::strerror(errno));
    const std::string frames_path = submission.FramesPath(task);

    std::vector<int> remaining;
    {
        const auto said = ReadFrameRecords(frames_path);
        for (int frame : frames) {
            const auto word = said.find(frame);
            if (word == said.end() || word->second.status != 0 ||
                !ostrel_render::SameFileOnAnyClient(
                    word->second.written, ostrel_render::StampOf(output_pattern.NameOf(frame)))) {
                remaining.push_back(frame);
            }
        }
    }

    int attempt = earlier.attempts;
    int status = 0;
    const bool cancelled = access(submission.CancelledPath().c_str(), F_OK) == 0;
    while (!remaining.empty() && !cancelled && stopping_signal == 0 &&
           attempt < earlier.attempts + 1 + submission.retries) {
        ++attempt;
        const std::string frames_text = FrameListText(remaining);
        std::vector<std::string> command = {submission.renderer, "--frames", frames_text};
        command.insert(command.end(), submission.render_arguments.begin(),
                       submission.render_arguments.end());
        // Last, so that they win: a bad frame fails alone, and every frame's
        // end is the renderer's word. (Options only: they go before any "--".)
        const auto files = std::find(command.begin(), command.end(), "--");
        command.insert(files, {"--skip-bad-frames", "--frame-record=" + frames_path});
        record.Append(AttemptLine(attempt));
        log.Append("== attempt " + std::to_string(attempt) + ": frames " + frames_text + "\n");
        const int pid = StartLogged(command, log.fd());
        if (pid < 0) {
            log.Append(submission.renderer + ": " + std::strerror(errno) + "\n");
            status = 1;
        } else {
            status = WaitFor(pid);
        }
        // Done only on the renderer's word; a frame it never spoke of (it
        // stopped first, or crashed) is tried again like a failed one.
        const auto said = ReadFrameRecords(frames_path);
        std::vector<int> failed;
        for (int frame : remaining) {
            const auto word = said.find(frame);
            if (word == said.end() || word->second.status != 0) failed.push_back(frame);
        }
        remaining.swap(failed);
        log.Append("== ended attempt " + std::to_string(attempt) + " with status " +
                   std::to_string(status) + "\n");
        if (IsStoppedStatus(status)) break;
    }
    int finished = 0;
    if (!remaining.empty()) {
        if (stopping_signal != 0) {
            finished = 128 + stopping_signal;
        } else if (cancelled) {
            finished = 128 + SIGTERM;
        } else {
            finished = status != 0 ? status : 1;
        }
    }
    record.Append(FinishedLine(finished));
    return finished;
}

}  // namespace ostrel_farm
