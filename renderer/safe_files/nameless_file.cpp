/*
 * Writes an output in its destination directory as an unnamed O_TMPFILE file, or under a private
 * temporary name where the file system refuses one. Callers Create, write through descriptor(),
 * may Flush, then Commit or Discard, and both of those close the descriptor. Commit links or
 * renames the file to its final name and fsyncs the directory.
 */
#include "renderer/safe_files/nameless_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "renderer/safe_files/file_names.h"

namespace ostrel_render {
namespace {

std::string ErrnoReason() { return std::strerror(errno); }

}  // namespace

// The umask can be read only by setting it, so it is set to 0 and restored at once, and the result
// is cached: umask 022 gives 0666 & ~022 = 0644.
unsigned NewFileMode() {
    static const unsigned mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<unsigned>(0666 & ~mask);
    }();
    return mode;
}

Outcome NamelessFile::Create(const std::string& path, const std::string& final_path) {
    // A second Create on the same object first closes the earlier descriptor and removes any
    // private name.
    Discard();
    path_ = path;
    final_path_ = final_path;
    // Link and rename work only within one file system, so the file starts in the directory its
    // final name lies in.
    directory_ = DirectoryOf(final_path);
    int descriptor = open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only the errnos that say O_TMPFILE is unsupported fall back to a private name; any other,
    // such as EACCES, is reported below.
    if (descriptor >= 0) {
        readable_name_ = "/proc/self/fd/" + std::to_string(descriptor);
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // A short name of its own: an output name of any legal length works.
        descriptor = private_name_.Create(directory_ + "/.ostrel-XXXXXX", TemporarySuffixOf(path));
        if (descriptor >= 0) {
            // mkstemps does not set close-on-exec, so programs this process starts would otherwise
            // inherit the file.
            fcntl(descriptor, F_SETFD, FD_CLOEXEC);
            readable_name_ = private_name_.path();
        }
    }
    if (descriptor < 0) {
        return Outcome::Failed("cannot write " + path + ": cannot create a file in " + directory_ +
                               ": " + ErrnoReason());
    }
    descriptor_ = descriptor;
    return Outcome::Ok();
}

bool NamelessFile::TakePrivateName() {
    if (!private_name_.LinkFrom(descriptor_, directory_ + "/.ostrel-XXXXXX",
                                TemporarySuffixOf(path_)))
        return false;
    readable_name_ = private_name_.path();
    return true;
}

Outcome NamelessFile::Flush() {
    if (fsync(descriptor_) != 0) {
        return Outcome::Failed("cannot write " + path_ +
                               ": flushing it to the disk failed: " + ErrnoReason());
    }
    return Outcome::Ok();
}

Outcome NamelessFile::Commit() {
    if (descriptor_ < 0) return Outcome::Failed("cannot write " + path_ + ": nothing was written");
    struct stat existing;
    // A replaced file keeps its mode bits, setuid and sticky included: an existing 0640 output
    // stays 0640.
    const bool replacing = stat(final_path_.c_str(), &existing) == 0;
    const unsigned mode = replacing ? (existing.st_mode & 07777) : NewFileMode();
    bool named = fchmod(descriptor_, mode) == 0;
    if (named && private_name_.held()) {
        named = private_name_.RenameTo(final_path_);
    } else if (named) {
        // A new output gets its name in one step; an existing one is
        // replaced through a private name, which a signal removes.
        named = !replacing && LinkUnnamedFile(descriptor_, final_path_.c_str());
        // EEXIST also covers a name that appeared after the stat above; the file then takes a
        // private name and is renamed over it.
        if (!named && (replacing || errno == EEXIST)) {
            named = private_name_.LinkFrom(descriptor_, directory_ + "/.ostrel-XXXXXX") &&
                    private_name_.RenameTo(final_path_);
        }
    }
    if (!named) {
        const Outcome failed = Outcome::Failed("cannot write " + path_ + ": " + ErrnoReason());
        Discard();
        return failed;
    }
    Discard();
    // The new name reaches the disk only with the directory.
    const int directory = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = directory >= 0 && fsync(directory) == 0;
    const std::string reason = flushed ? std::string() : ErrnoReason();
    if (directory >= 0) close(directory);
    // The output already has its final name here; only whether it has reached the disk is in
    // doubt.
    if (!flushed) {
        return Outcome::Failed("wrote " + path_ + " but could not flush its directory " +
                               directory_ + " to the disk: " + reason);
    }
    return Outcome::Ok();
}

void NamelessFile::Discard() {
    private_name_.Remove();
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
}

}  // namespace ostrel_render
