// An output written where it goes but nameless until whole: a file without a
// name (O_TMPFILE) in its final directory, which nothing can leave behind,
// not even SIGKILL or a power cut; where the file system has no such files, a
// private name that a signal removes. Commit gives it its final name in one
// step and flushes the directory. Whatever fails, the final name keeps what
// it held.
#pragma once

#include <string>

#include "renderer/outcome.h"
#include "renderer/safe_files/temporary_files.h"

namespace ostrel_render {

class NamelessFile {
  public:
    NamelessFile() = default;
    ~NamelessFile() { Discard(); }
    NamelessFile(const NamelessFile&) = delete;
    NamelessFile& operator=(const NamelessFile&) = delete;

    // A new file in the directory of `final_path`, the name it is to get (a
    // link's target); `path` is the output as the user named it, for the
    // messages and the private name's extension. Status 1 when it cannot be
    // made.
    Outcome Create(const std::string& path, const std::string& final_path);
    int descriptor() const { return descriptor_; }
    bool created() const { return descriptor_ >= 0; }
    // A name that opens the file: /proc/self/fd/N, or its private name.
    const std::string& readable_name() const { return readable_name_; }
    bool has_private_name() const { return private_name_.held(); }
    // Gives the nameless file a private name with the output's extension,
    // for a reader that wants a real one; it becomes readable_name(). False
    // with errno set.
    bool TakePrivateName();

    // Flushes the contents to the disk; status 1 when that fails.
    Outcome Flush();
    // Gives the file the final name, keeping the permissions of a file it
    // replaces (a new one gets the umask's), and flushes the directory. The
    // file is closed either way.
    Outcome Commit();
    // Closes the file and removes its private name, if any.
    void Discard();

  private:
    std::string path_, final_path_, directory_;
    int descriptor_ = -1;
    std::string readable_name_;
    TemporaryFileName private_name_;
};

// The permissions a new file gets under this process's umask. Call once
// before starting threads: reading the umask briefly changes it.
unsigned NewFileMode();

}  // namespace ostrel_render
