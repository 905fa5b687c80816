/*
 * Starts child processes with posix_spawnp, their stdin read from /dev/null. RunCaptured collects
 * the child's stdout and stderr into two strings, then waits for it. StartLogged sends both
 * streams to one descriptor and returns the pid without waiting, so the caller pairs it with
 * WaitFor. A status is the exit code, 128 plus the signal number, or 1.
 */
#include "farm/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace ostrel_farm {
namespace {

// The pointers point into `arguments`' strings and stay valid only while those strings live
// unchanged. The final null ends argv.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Follows the shell's convention: a child killed by signal 9 reports 137.
int StatusOf(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 1;
}

// posix_spawnp returns its error instead of setting errno, so the error is copied into errno and
// -1 is returned, as callers read errno.
int Spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions) {
    std::vector<char*> pointers = ArgumentPointers(arguments);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, pointers[0], actions, nullptr, pointers.data(), environ);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

}  // namespace

int WaitFor(int pid) {
    int wait_status = 0;
    // Retries when a signal interrupts the wait; any other waitpid failure reads as status 1.
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    return StatusOf(wait_status);
}

ProcessResult RunCaptured(const std::vector<std::string>& arguments) {
    ProcessResult result;
    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps these ends out of other children. The dup2 copies made for this child are
    // not marked close-on-exec, so this child still gets them.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    const int pid = Spawn(arguments, &actions);
    // Saved before the cleanup calls, which may overwrite errno.
    const int spawn_error = errno;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write ends so that each read returns 0 once the child exits; otherwise
    // the loop below would never end.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        // On a failed spawn, started stays false and the reason goes in result.error.
        result.error = arguments[0] + ": " + std::strerror(spawn_error);
        return result;
    }
    // Both pipes at once, so that a child filling one never waits on us.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.error};
    int open_pipes = 2;
    while (open_pipes > 0) {
        // A poll failure other than an interrupt leaves the loop; the loop after it closes the
        // pipes still open.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    // Set even when the loop broke off early, because a child was started and is reaped here.
    result.started = true;
    result.status = WaitFor(pid);
    return result;
}

int StartLogged(const std::vector<std::string>& arguments, int log_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
    const int pid = Spawn(arguments, &actions);
    const int spawn_error = errno;
    posix_spawn_file_actions_destroy(&actions);
    // Restored after destroy, so that a caller seeing -1 reads the spawn's error. log_fd stays
    // open and remains the caller's to close.
    errno = spawn_error;
    return pid;
}

std::string FirstLine(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && (text[begin] == '\n' || text[begin] == ' ')) ++begin;
    const size_t end = text.find('\n', begin);
    const std::string line = text.substr(begin, end == std::string::npos ? end : end - begin);
    return line.empty() ? "no reason given" : line;
}

}  // namespace ostrel_farm
