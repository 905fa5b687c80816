/*
 * Reads and writes the files of a submission's folder and the per-user index that leads to it. The
 * manifest is one "key value" line per field, with string values escaped so that any path fits on
 * one line. Task records and the renderer's frame records are read line by line, with later lines
 * overriding earlier ones. Every file is written to a ".new" sibling, synced, then renamed into
 * place. A bare job id is turned into a folder through the index first and then through the job's
 * Slurm comment, and squeue's job name tells whether an id is still the submission's.
 */
#include "farm/submission.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "farm/process.h"

namespace ostrel_farm {

// Backslashes are doubled before anything else so that escapes stay unambiguous: a newline becomes
// backslash-n, while a literal backslash followed by 'n' becomes three characters, which
// UnescapeLine reads back as backslash then 'n'.
std::string EscapeLine(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// A backslash followed by any character yields that character, except 'n', which yields a newline.
// A lone trailing backslash is kept as it is.
std::string UnescapeLine(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            plain += text[i] == 'n' ? '\n' : text[i];
        } else {
            plain += text[i];
        }
    }
    return plain;
}

namespace {

// The empty check is needed because strtoll on "" leaves `end` at the terminator and would accept
// 0. ERANGE rejects overflow, and any trailing character rejects the whole text.
bool ParseInt64(const std::string& text, int64_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *value = number;
    return true;
}

std::string SystemError(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

std::string Submission::RecordPath(int64_t task) const {
    return folder + "/tasks/" + std::to_string(task);
}

std::string Submission::LogPath(int64_t task) const {
    return folder + "/logs/task-" + std::to_string(task) + ".log";
}

// Readers see either the old file or the whole new one, never a partial write, because the text
// goes to path + ".new" and is renamed only after fsync. A zero-byte write counts as failure so
// the loop cannot spin, and every failure path removes the temporary.
Outcome WriteFileDurably(const std::string& path, const std::string& text, int mode) {
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return Outcome::Failed(SystemError(temporary));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const Outcome failed = Outcome::Failed(SystemError(temporary));
            close(fd);
            unlink(temporary.c_str());
            return failed;
        }
        done += static_cast<size_t>(wrote);
    }
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        const Outcome failed = Outcome::Failed(SystemError(path));
        unlink(temporary.c_str());
        return failed;
    }
    return Outcome::Ok();
}

// Creates each prefix that ends before a slash, then the whole path; the search starts at index 1
// so "/" itself is never made. For example, "/a/b" makes "/a" then "/a/b". Directories that
// already exist are accepted.
Outcome MakeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return Outcome::Failed(SystemError(part));
        }
        if (slash == std::string::npos) return Outcome::Ok();
    }
}

// Job ids are written only once known, so the save made before sbatch has none and the later save
// adds them. Numbers are written plain and every string is escaped.
Outcome SaveManifest(const Submission& s) {
    std::string text = "renderer " + EscapeLine(s.renderer) + "\n";
    for (const std::string& argument : s.render_arguments)
        text += "argument " + EscapeLine(argument) + "\n";
    text += "frames " + EscapeLine(s.frames) + "\n";
    text += "input " + EscapeLine(s.input) + "\n";
    text += "output " + EscapeLine(s.output) + "\n";
    text += "chunk " + std::to_string(s.chunk) + "\n";
    text += "tasks " + std::to_string(s.tasks) + "\n";
    text += "retries " + std::to_string(s.retries) + "\n";
    text += "submitted_ns " + std::to_string(s.submitted_ns) + "\n";
    if (!s.array_job.empty()) text += "array_job " + EscapeLine(s.array_job) + "\n";
    if (!s.check_job.empty()) text += "check_job " + EscapeLine(s.check_job) + "\n";
    return WriteFileDurably(s.ManifestPath(), text);
}

// The submission is reset first so that nothing from an earlier load survives. Unknown keys and
// unparsable numbers are skipped, and a repeated key overwrites, except "argument", which appends
// in file order. The file counts as a manifest only with a parsable submitted_ns, a chunk of at
// least 1 and a renderer.
Outcome LoadManifest(const std::string& folder, Submission* s) {
    *s = Submission{};
    s->folder = folder;
    std::ifstream file(s->ManifestPath());
    if (!file) return Outcome::Usage(SystemError(s->ManifestPath()));
    std::string line;
    bool complete = false;
    while (std::getline(file, line)) {
        // A line with no space is all key and gets an empty value.
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value =
            space == std::string::npos ? "" : UnescapeLine(line.substr(space + 1));
        int64_t number = 0;
        if (key == "renderer") {
            s->renderer = value;
        } else if (key == "argument") {
            s->render_arguments.push_back(value);
        } else if (key == "frames") {
            s->frames = value;
        } else if (key == "input") {
            s->input = value;
        } else if (key == "output") {
            s->output = value;
        } else if (key == "chunk" && ParseInt64(value, &number)) {
            s->chunk = number;
        } else if (key == "tasks" && ParseInt64(value, &number)) {
            s->tasks = number;
        } else if (key == "retries" && ParseInt64(value, &number)) {
            s->retries = static_cast<int>(number);
        } else if (key == "submitted_ns" && ParseInt64(value, &number)) {
            s->submitted_ns = number;
            complete = true;
        } else if (key == "array_job") {
            s->array_job = value;
        } else if (key == "check_job") {
            s->check_job = value;
        }
    }
    if (!complete || s->chunk < 1 || s->renderer.empty()) {
        return Outcome::Usage(s->ManifestPath() + ": not a submission's manifest");
    }
    return Outcome::Ok();
}

std::string AttemptLine(int attempt) { return "attempt " + std::to_string(attempt) + "\n"; }

std::string FinishedLine(int status) { return "finished " + std::to_string(status) + "\n"; }

// A missing file gives a record with every field at its default. Lines are applied in order:
// "finished 143" followed by "attempt 2" reads as unfinished after 2 attempts, and the last
// "finished" seen sets the status.
TaskRecord ReadRecord(const std::string& path) {
    TaskRecord record;
    std::ifstream file(path);
    if (!file) return record;
    record.exists = true;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "attempt") {
            int attempt = 0;
            if (words >> attempt) record.attempts = attempt;
            // A requeued task starts again.
            record.finished = false;
        } else if (key == "finished") {
            int status = 0;
            if (words >> status) {
                record.finished = true;
                record.status = status;
            }
        }
    }
    return record;
}

// Under the 128 + N rule these are signals 1, 2 and 15 (hang-up, interrupt, terminate).
bool IsStoppedStatus(int status) { return status == 129 || status == 130 || status == 143; }

// Later lines for a frame replace earlier ones, so the last attempt's word wins. A file that
// cannot be opened yields an empty map.
std::map<int64_t, ostrel_render::FrameRecord> ReadFrameRecords(const std::string& path) {
    std::map<int64_t, ostrel_render::FrameRecord> records;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        ostrel_render::FrameRecord record;
        // A line cut short by a node's crash is no word at all.
        if (ostrel_render::ParseFrameRecordLine(line, &record)) records[record.frame] = record;
    }
    return records;
}

// squeue's "Invalid job id" means Slurm no longer knows the job, so it returns true with `known`
// false. Any other squeue failure returns false with the error's first line.
bool AskJobOwner(const std::string& job, const std::string& name, JobOwner* owner,
                 std::string* error) {
    *owner = JobOwner{};
    const ProcessResult asked = RunCaptured({"squeue", "-h", "-j", job, "-o", "%j"});
    if (!asked.started ||
        (asked.status != 0 && asked.error.find("Invalid job id") == std::string::npos)) {
        *error = FirstLine(asked.error);
        return false;
    }
    // An array's tasks are one line each, all of the same name.
    owner->name = asked.output.substr(0, asked.output.find('\n'));
    // The job is known only when squeue printed a name, and it is ours only when that name matches
    // exactly.
    owner->known = !owner->name.empty();
    owner->ours = owner->known && owner->name == name;
    return true;
}

// XDG_STATE_HOME is used only when it is absolute. Without HOME, the path starts at "/.local".
std::string JobIndexFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/ostrel-farm/jobs";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/ostrel-farm/jobs";
}

// The index file is named by the job id and holds the folder path as is, with no newline and no
// escaping.
Outcome IndexJob(const std::string& job, const std::string& folder) {
    const Outcome made = MakeDirectories(JobIndexFolder());
    if (!made.ok()) return made;
    // The folder as it is, whatever bytes it holds; read back whole.
    return WriteFileDurably(JobIndexFolder() + "/" + job, folder);
}

// Any argument containing a slash is taken as a folder without further checks. Otherwise only
// digits are allowed, which also keeps the id from naming any other file beside or outside the
// index folder.
Outcome FindSubmission(const std::string& job, std::string* folder) {
    if (job.find('/') != std::string::npos) {
        *folder = job;
        return Outcome::Ok();
    }
    for (char c : job) {
        if (c < '0' || c > '9') return Outcome::Usage("\"" + job + "\" is not a job id");
    }
    std::ifstream index(JobIndexFolder() + "/" + job, std::ios::binary);
    if (index) {
        *folder = std::string(std::istreambuf_iterator<char>(index), {});
        if (!folder->empty()) return Outcome::Ok();
    }
    // Submitted from another machine: the job's comment names the folder
    // while Slurm still knows the job.
    const ProcessResult asked = RunCaptured({"squeue", "-h", "-j", job, "-o", "%k"});
    // Submit stored the folder with EscapeLine, hence the unescape here. Only an absolute path is
    // accepted, so an empty or foreign comment is refused.
    const std::string comment = UnescapeLine(asked.output.substr(0, asked.output.find('\n')));
    if (asked.started && asked.status == 0 && comment.rfind('/', 0) == 0) {
        *folder = comment;
        return Outcome::Ok();
    }
    return Outcome::Usage("job " + job +
                          ": no submission of ostrel-farm known by that id (not in " +
                          JobIndexFolder() +
                          ", and Slurm does not know it); give the submission's "
                          "folder instead");
}

}  // namespace ostrel_farm
