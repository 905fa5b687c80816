// A submission's folder beside its outputs, on storage that every node
// shares: what to render (the manifest), and what each task did (a record
// per task, appended to as it goes, and its log). The tasks, the check job,
// `status` and `cancel` all read it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "renderer/frames/frame_record.h"
#include "renderer/outcome.h"

namespace ostrel_farm {

using ostrel_render::Outcome;

struct Submission {
    std::string folder;    // absolute
    std::string renderer;  // ostrel-render, absolute
    // The renderer's options and files, paths absolute; --frames is added
    // per task.
    std::vector<std::string> render_arguments;
    std::string frames;         // the whole list, as given
    std::string input, output;  // absolute, with their frame patterns
    int64_t chunk = 0;
    int64_t tasks = 0;
    int retries = 0;
    int64_t submitted_ns = 0;  // wall clock, for people reading the folder
    std::string array_job;     // Slurm's ids, once submitted
    std::string check_job;

    std::string ManifestPath() const { return folder + "/manifest"; }
    std::string RecordPath(int64_t task) const;
    std::string FramesPath(int64_t task) const { return RecordPath(task) + ".frames"; }
    std::string LogPath(int64_t task) const;
    std::string CancelledPath() const { return folder + "/cancelled"; }
    std::string ReportPath() const { return folder + "/report.txt"; }
    std::string FailuresPath() const { return folder + "/failed-frames.txt"; }
    // The submission's own name (its folder's), which its jobs' names carry:
    // a job id alone may name another job once the cluster counts again.
    std::string Id() const { return folder.substr(folder.rfind('/') + 1); }
    std::string ArrayJobName() const { return "ostrel-farm-" + Id(); }
    std::string CheckJobName() const { return "ostrel-farm-check-" + Id(); }
};

Outcome SaveManifest(const Submission& submission);
Outcome LoadManifest(const std::string& folder, Submission* submission);

// A task's record: lines appended by the task as it goes, so that a task
// that Slurm requeues carries on where it was. What became of each frame is
// the renderer's own record beside it (FramesPath), never the task's guess.
struct TaskRecord {
    bool exists = false;
    int attempts = 0;
    bool finished = false;
    int status = 0;  // when finished: 0 every frame written
};
TaskRecord ReadRecord(const std::string& path);
// Lines of a record, as the task appends them.
std::string AttemptLine(int attempt);
std::string FinishedLine(int status);

// The renderer's records of a task's frames (its --frame-record file): the
// last word on each frame, over all attempts.
std::map<int64_t, ostrel_render::FrameRecord> ReadFrameRecords(const std::string& path);

// A stopping signal's exit status (ostrel-render's 129, 130, 143).
bool IsStoppedStatus(int status);

// What Slurm says of a job: whether it knows it, and whether its name is
// `name`, the submission's; false when Slurm cannot be asked.
struct JobOwner {
    bool known = false;  // Slurm holds a job of that id
    bool ours = false;   // and it is the submission's
    std::string name;    // the name Slurm gives it
};
bool AskJobOwner(const std::string& job, const std::string& name, JobOwner* owner,
                 std::string* error);

// A value on one line: backslashes and line breaks escaped.
std::string EscapeLine(const std::string& text);
std::string UnescapeLine(const std::string& text);

// Where `status` and `cancel` find a submission from its job ids.
std::string JobIndexFolder();
Outcome IndexJob(const std::string& job, const std::string& folder);
// A job id (array or check job) or a submission folder; the folder.
Outcome FindSubmission(const std::string& job, std::string* folder);

// Writes the text to a new file, flushed to the disk.
Outcome WriteFileDurably(const std::string& path, const std::string& text, int mode = 0644);
Outcome MakeDirectories(const std::string& path);

}  // namespace ostrel_farm
