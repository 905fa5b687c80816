// A submission's folder beside its outputs, on storage that every node
// shares: what to render (the manifest), and what each task did (a record
// per task, appended to as it goes, and its log). The tasks, the check job,
// `status` and `cancel` all read it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
    std::string LogPath(int64_t task) const;
    std::string CancelledPath() const { return folder + "/cancelled"; }
    std::string ReportPath() const { return folder + "/report.txt"; }
};

Outcome SaveManifest(const Submission& submission);
Outcome LoadManifest(const std::string& folder, Submission* submission);

// Who a file is: a new inode for every file that the renderer renames into
// place, so a frame written by a task is told from one that was there
// before. The device is left out: it differs from node to node on NFS.
struct FileIdentity {
    bool exists = false;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileIdentity& other) const {
        return exists == other.exists && inode == other.inode && size == other.size &&
               mtime_ns == other.mtime_ns;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};
FileIdentity IdentityOf(const std::string& path);

// A task's record: lines appended by the task as it goes, so that a task
// that Slurm requeues carries on where it was.
struct TaskRecord {
    bool exists = false;
    int attempts = 0;
    std::map<int, FileIdentity> written;  // frame: its output as written
    bool finished = false;
    int status = 0;  // when finished: 0 every frame written
};
TaskRecord ReadRecord(const std::string& path);
// Lines of a record, as the task appends them.
std::string AttemptLine(int attempt);
std::string WrittenLine(int frame, const FileIdentity& identity);
std::string FinishedLine(int status);

// A stopping signal's exit status (ostrel-render's 129, 130, 143).
bool IsStoppedStatus(int status);

// The lines of a task's log, from its last attempt ("== attempt N: ..."), that name `input` or
// `output`: the renderer names the file in each message.
std::vector<std::string> MessagesAbout(const std::string& log_path, const std::string& input,
                                       const std::string& output);

// Where `status` and `cancel` find a submission from its job ids.
std::string JobIndexFolder();
Outcome IndexJob(const std::string& job, const std::string& folder);
// A job id (array or check job) or a submission folder; the folder.
Outcome FindSubmission(const std::string& job, std::string* folder);

// Writes the text to a new file, flushed to the disk.
Outcome WriteFileDurably(const std::string& path, const std::string& text, int mode = 0644);
Outcome MakeDirectories(const std::string& path);

}  // namespace ostrel_farm
