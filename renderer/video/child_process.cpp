#include "renderer/video/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ostrel_render {
namespace {

int StatusOf(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

}  // namespace

std::string ErrnoText() { return std::strerror(errno); }

bool MakePipe(int ends[2]) { return pipe2(ends, O_CLOEXEC) == 0; }

bool MakeWidePipe(int ends[2]) {
    if (!MakePipe(ends)) return false;
    // The largest a user may ask for (1 MiB unless the system says more),
    // at most 4 MiB: a frame crosses in a few reads instead of a hundred
    // wake-ups. A pipe that stays narrow only costs time.
    long size = 1 << 20;
    if (FILE* limit = std::fopen("/proc/sys/fs/pipe-max-size", "re")) {
        long allowed = 0;
        if (std::fscanf(limit, "%ld", &allowed) == 1 && allowed > 0) size = allowed;
        std::fclose(limit);
    }
    if (size > (4L << 20)) size = 4L << 20;
    while (size >= 65536 && fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(size)) < 0) size /= 2;
    return true;
}

ChildProcess::~ChildProcess() {
    Kill();
    if (errors_ >= 0) close(errors_);
}

bool ChildProcess::Start(const std::vector<std::string>& command,
                         const std::vector<std::pair<int, int>>& descriptors, std::string* error) {
    errors_ = memfd_create("ostrel-child-errors", MFD_CLOEXEC);
    if (errors_ < 0) {
        *error = "cannot keep its messages: " + ErrnoText();
        return false;
    }
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        *error = "cannot open /dev/null: " + ErrnoText();
        return false;
    }
    // Everything the child needs is made before the fork: after it, only
    // system calls (it shares our memory until it execs).
    std::vector<char*> arguments;
    for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    // Frames of a few MiB pass through ffmpeg's heap one after another: kept
    // in the heap rather than mapped anew for each, they cost no page faults
    // (unless the user set these).
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
    for (const char* tuning : {"MALLOC_MMAP_THRESHOLD_=33554432", "MALLOC_TRIM_THRESHOLD_=268435456"}) {
        const std::string name(tuning, std::strchr(tuning, '=') + 1);
        bool set = false;
        for (const std::string& variable : environment) set = set || variable.rfind(name, 0) == 0;
        if (!set) environment.emplace_back(tuning);
    }
    std::vector<char*> variables;
    for (const std::string& variable : environment) variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);
    // The address-space limit that guards our allocations is not the child's.
    rlimit unlimited;
    const bool has_limit = getrlimit(RLIMIT_AS, &unlimited) == 0;
    unlimited.rlim_cur = unlimited.rlim_max;
    const pid_t parent = getpid();
    int slots[16];
    int targets[16];
    int count = 0;
    for (const auto& [ours, theirs] : descriptors) {
        if (count == 16) break;
        slots[count] = ours;
        targets[count++] = theirs;
    }
    const int errors = errors_;

    // vfork: no copy of a large process's page tables, and the child execs
    // at once; it changes only its own descriptors, signals and limits.
    const pid_t pid = vfork();
    if (pid < 0) {
        *error = "cannot start " + command[0] + ": " + ErrnoText();
        close(null);
        return false;
    }
    if (pid == 0) {
        // Dies with the renderer, even by SIGKILL; a Ctrl-C at the terminal
        // reaches only the renderer, which ends its children itself.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        setpgid(0, 0);
        if (has_limit) setrlimit(RLIMIT_AS, &unlimited);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        // Moved out of the way first, so that a target number never
        // overwrites a source still to be placed.
        for (int i = 0; i < count; ++i) {
            const int moved = fcntl(slots[i], F_DUPFD_CLOEXEC, 64);
            if (moved < 0) _exit(127);
            slots[i] = moved;
        }
        const int moved_null = fcntl(null, F_DUPFD_CLOEXEC, 64);
        const int moved_errors = fcntl(errors, F_DUPFD_CLOEXEC, 64);
        if (moved_null < 0 || moved_errors < 0) _exit(127);
        bool placed[3] = {false, false, false};  // standard input, output, error
        for (int i = 0; i < count; ++i) {
            if (dup2(slots[i], targets[i]) < 0) _exit(127);
            if (targets[i] < 3) placed[targets[i]] = true;
        }
        if (!placed[0] && dup2(moved_null, 0) < 0) _exit(127);
        if (!placed[1] && dup2(moved_null, 1) < 0) _exit(127);
        if (!placed[2] && dup2(moved_errors, 2) < 0) _exit(127);
        execvpe(arguments[0], arguments.data(), variables.data());
        const char message[] = "cannot run the program\n";
        if (write(2, message, sizeof message - 1) < 0) _exit(127);
        _exit(127);
    }
    close(null);
    pid_ = pid;
    return true;
}

int ChildProcess::Wait() {
    if (pid_ <= 0) return status_;
    int wait_status = 0;
    pid_t done;
    do {
        done = waitpid(pid_, &wait_status, 0);
    } while (done < 0 && errno == EINTR);
    status_ = done == pid_ ? StatusOf(wait_status) : -1;
    pid_ = -1;
    return status_;
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Wait();
}

std::string ChildProcess::Errors() const {
    std::string text;
    if (errors_ < 0) return text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(errors_, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
        offset += got;
        if (text.size() > (1u << 20)) break;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

int RunForOutput(const std::vector<std::string>& command,
                 const std::vector<std::pair<int, int>>& descriptors, std::string* output,
                 std::string* errors) {
    int ends[2];
    if (!MakePipe(ends)) {
        *errors = "cannot make a pipe: " + ErrnoText();
        return -1;
    }
    std::vector<std::pair<int, int>> all = descriptors;
    all.emplace_back(ends[1], 1);
    ChildProcess child;
    std::string error;
    const bool started = child.Start(command, all, &error);
    close(ends[1]);
    if (!started) {
        close(ends[0]);
        *errors = error;
        return -1;
    }
    output->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output->append(buffer, static_cast<size_t>(got));
    }
    close(ends[0]);
    const int status = child.Wait();
    *errors = child.Errors();
    return status;
}

}  // namespace ostrel_render
