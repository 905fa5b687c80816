// Child processes (sbatch, squeue, scancel, scontrol, ostrel-render), each
// run from an argument vector: no shell ever reads a user's text.
#pragma once

#include <string>
#include <vector>

namespace ostrel_farm {

struct ProcessResult {
    bool started = false;  // false: could not be run at all; `error` says why
    int status = 0;        // the exit status; 128 + N when killed by signal N
    std::string output;    // standard output
    std::string error;     // standard error, or why it could not be run
};

// Runs the program (searched in PATH when the name has no slash) and waits.
ProcessResult RunCaptured(const std::vector<std::string>& arguments);

// Runs the program with standard output and error appended to `log_fd` and
// standard input from /dev/null; the child's pid, or -1 with errno set.
int StartLogged(const std::vector<std::string>& arguments, int log_fd);

// Waits for `pid`, through signals; the exit status as RunCaptured gives it.
int WaitFor(int pid);

// "sbatch: error: ..." as one line for a message.
std::string FirstLine(const std::string& text);

}  // namespace ostrel_farm
