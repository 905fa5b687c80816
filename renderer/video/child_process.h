// A helper program (ffmpeg, ffprobe) run beside the renderer: its standard
// input and output and further descriptors on pipes or files of ours, what it
// says on standard error kept in memory, and its end made certain: it dies
// with the renderer, and a stopping signal from the terminal reaches only the
// renderer, which ends it.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace ostrel_render {

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();  // kills and waits for a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `command` (found in PATH). `descriptors` are (our descriptor,
    // its number in the child); numbers not given get /dev/null for 0 and 1.
    // False with *error set when it cannot start.
    bool Start(const std::vector<std::string>& command,
               const std::vector<std::pair<int, int>>& descriptors, std::string* error);

    // Waits for its end: its exit status, 128 + n when killed by signal n.
    int Wait();
    // Ends it at once (SIGKILL) and waits.
    void Kill();
    bool running() const { return pid_ > 0; }

    // What it printed on standard error, read once it has ended.
    std::string Errors() const;

  private:
    pid_t pid_ = -1;
    int errors_ = -1;  // a memory file holding its standard error
    int status_ = -1;
};

// A pipe whose ends are closed on exec: [0] to read, [1] to write.
bool MakePipe(int ends[2]);
// The same, as wide as the system lets it be, for frames of several MiB.
bool MakeWidePipe(int ends[2]);

// `command` run to its end with standard output captured; status as Wait.
int RunForOutput(const std::vector<std::string>& command,
                 const std::vector<std::pair<int, int>>& descriptors, std::string* output,
                 std::string* errors);

// The reason of errno, as the C library words it.
std::string ErrnoText();

}  // namespace ostrel_render
