/*
 * Runs programs with fork and exec, with their output sent to log files, then polls for their end
 * against a deadline. StartProcess builds argv and envp before forking. In the child it sets the
 * parent-death signal, redirections, working directory, file size limit and ignored signals before
 * exec, then returns at once with the pid and log paths. WaitForProcess takes that RunningProcess,
 * kills it past the time limit, and gathers the status, peak resident size and logs. RunProcess
 * joins the two around a temporary directory that holds the log only until it returns.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/temporary_directory.h"

extern char** environ;

namespace ostrel_test {
// A normal exit gives its code; death by signal n gives 128 + n, so SIGKILL (9) gives 137. Any
// other status gives -1.
int ExitStatusOf(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

RunningProcess StartProcess(const std::vector<std::string>& command, const std::string& log,
                            const ProcessOptions& options) {
    // Everything the child needs is made before the fork: after it, in a
    // process with threads, only async-signal-safe calls are allowed.
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    // argv points into `words`, a copy owned here, so nothing is written through the const
    // command.
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    std::vector<std::string> variables = options.environment;
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(&variable[0]);
    // The caller's variables come first, followed by the whole inherited environment.
    for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
    envp.push_back(nullptr);
    // As in a shell, a name without a slash is looked up in PATH by execvpe, and one with a slash
    // is used as a path.
    const bool search_path = command.at(0).find('/') == std::string::npos;

    RunningProcess process;
    process.log = log;
    if (options.separate_errors) process.error_log = log + ".errors";
    // Taken before the fork, so the child can tell whether its parent is still the test.
    const pid_t parent = getpid();
    process.pid = fork();
    if (process.pid == 0) {
        if (options.ends_with_test) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);  // the test ended before the call
        }
        const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Without separate errors, both streams share one descriptor and interleave in one log.
        const int errors = options.separate_errors
                               ? open(process.error_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                               : output;
        const int input = open(options.input.c_str(), O_RDONLY);
        // 126 marks a failed setup and 127 a failed exec, as shells use them, and ExitStatusOf
        // passes them through to the test.
        if (output < 0 || errors < 0 || input < 0) _exit(126);
        dup2(output, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        dup2(input, STDIN_FILENO);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        if (options.file_size_limit != 0) {
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Ignored dispositions, unlike handlers, survive exec, so the program starts with these
        // signals ignored.
        for (int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
        if (search_path) {
            execvpe(argv[0], argv.data(), envp.data());
        } else {
            execve(argv[0], argv.data(), envp.data());
        }
        _exit(127);
    }
    // A failed fork leaves pid negative, and WaitForProcess then returns the default result.
    if (process.pid < 0) ADD_FAILURE() << "cannot start " << command[0];
    return process;
}

ProcessResult WaitForProcess(const RunningProcess& process, std::chrono::seconds time_limit) {
    ProcessResult result;
    if (process.pid <= 0) return result;
    int wait_status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    pid_t waited = 0;
    // Polls every 5 ms with WNOHANG so the deadline can be checked. wait4 also fills usage for the
    // peak size.
    while ((waited = wait4(process.pid, &wait_status, WNOHANG, &usage)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Still running at the deadline: it gets SIGKILL, then a blocking wait reaps it, so status
    // reads 137.
    if (waited == 0) {
        kill(process.pid, SIGKILL);
        waited = wait4(process.pid, &wait_status, 0, &usage);
        result.timed_out = true;
    }
    // Only a wait that returned this pid sets status; otherwise status stays -1.
    if (waited == process.pid) {
        result.status = ExitStatusOf(wait_status);
        // On Linux, ru_maxrss is in kilobytes.
        result.peak_kib = usage.ru_maxrss;
    }
    // Logs are read even after a timeout, so partial output shows, followed by the kill note.
    result.printed = ReadBytes(process.log);
    if (!process.error_log.empty()) result.errors = ReadBytes(process.error_log);
    if (result.timed_out) {
        result.printed +=
            "\n(did not finish within " + std::to_string(time_limit.count()) + " s and was killed)";
    }
    return result;
}

ProcessResult RunProcess(const std::vector<std::string>& command, const ProcessOptions& options,
                         std::chrono::seconds time_limit) {
    // The log's directory is removed on return, after WaitForProcess has read the log.
    TemporaryDirectory logs;
    return WaitForProcess(StartProcess(command, logs.File("printed"), options), time_limit);
}

}  // namespace ostrel_test
