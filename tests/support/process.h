// Programs run by the tests as a user runs them: arguments as given, standard
// output and error captured together, the exit status (128 + n for signal n),
// and a time limit, so that a program that hangs fails its test instead of
// stopping the suite.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ostrel_test {

struct ProcessOptions {
    std::vector<std::string> environment;  // NAME=VALUE, added to ours
    std::string directory;                 // working directory; empty: this one
    rlim_t file_size_limit = 0;            // RLIMIT_FSIZE in bytes; 0: none
    std::string input = "/dev/null";       // standard input
    std::vector<int> ignored_signals;      // ignored when it starts, as nohup does
    bool separate_errors = false;          // standard error apart, in ProcessResult::errors
    bool ends_with_test = false;           // SIGTERM when the test ends first, even by a crash
};

struct ProcessResult {
    int status = -1;         // exit status; 128 + n when killed by signal n
    bool timed_out = false;  // killed for running past its time
    std::string printed;     // standard output, and error unless kept apart
    std::string errors;      // standard error, when kept apart
    long peak_kib = 0;       // its largest resident size
};

// A program started and not yet waited for, printing into `log`, and its
// standard error into `error_log` when kept apart.
struct RunningProcess {
    pid_t pid = -1;
    std::string log;
    std::string error_log;
};

// The exit status of a status from waitpid; 128 + n when killed by signal n.
int ExitStatusOf(int wait_status);

// Starts `command[0]` (searched in PATH when it holds no slash).
RunningProcess StartProcess(const std::vector<std::string>& command, const std::string& log,
                            const ProcessOptions& options = ProcessOptions());

// Waits for it to end; one still running after `time_limit` is killed.
ProcessResult WaitForProcess(const RunningProcess& process,
                             std::chrono::seconds time_limit = std::chrono::seconds(120));

// Starts, waits, and reads what it printed.
ProcessResult RunProcess(const std::vector<std::string>& command,
                         const ProcessOptions& options = ProcessOptions(),
                         std::chrono::seconds time_limit = std::chrono::seconds(120));

}  // namespace ostrel_test
