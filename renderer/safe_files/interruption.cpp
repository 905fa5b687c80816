#include "renderer/safe_files/interruption.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ostrel_render {
namespace {

std::atomic<bool> cancel_requested{false};
std::atomic<int> first_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "signal handlers may only touch lock-free atomics");

enum SlotState : int { kFree = 0, kClaimed = 1, kNamed = 2 };

// One per worker that may hold a temporary file, and spares.
constexpr int kSlots = 272;
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
Slot slots[kSlots];

// Only async-signal-safe calls: unlink.
void RemoveTemporaryFiles() {
    for (Slot& slot : slots) {
        if (slot.state.load() == kNamed) unlink(slot.path);
    }
}

pthread_t main_thread;

// Written once by the first stopping signal, never read: a worker waiting on
// a pipe polls its read end beside the pipe, so the signal wakes every
// worker, whichever thread it reached.
int wake_pipe[2] = {-1, -1};

extern "C" void OnStoppingSignal(int signal_number) {
    // Libraries start threads of their own; the signal is handled on the
    // main thread, whose blocked read it must interrupt.
    if (syscall(SYS_gettid) != getpid()) {
        pthread_kill(main_thread, signal_number);
        return;
    }
    int none = 0;
    if (first_signal.compare_exchange_strong(none, signal_number)) {
        cancel_requested.store(true);
        const int saved_errno = errno;
        if (wake_pipe[1] >= 0) {
            const char byte = 1;
            if (write(wake_pipe[1], &byte, 1) < 0) {
                // Full or closed: the workers still see the flag within their poll's timeout.
            }
        }
        errno = saved_errno;
        return;
    }
    // A second stopping signal: the user does not want to wait.
    RemoveTemporaryFiles();
    _exit(128 + signal_number);
}

// Every other signal whose default action ends the process, a crash
// included: the temporary files go, then the process dies of the signal as
// it would have.
extern "C" void OnEndingSignal(int signal_number) {
    RemoveTemporaryFiles();
    // SA_RESETHAND restored the default action.
    raise(signal_number);
}

// Whether a signal's default action leaves the process running: POSIX names
// the few that stop, continue or are ignored; every other signal, real-time
// ones and those a future kernel adds included, ends it.
bool DefaultLeavesProcessRunning(int signal_number) {
    for (int harmless : {SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU}) {
        if (signal_number == harmless) return true;
    }
    return false;
}

}  // namespace

void InstallSignalHandlers() {
    main_thread = pthread_self();
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    struct sigaction cancelling;
    std::memset(&cancelling, 0, sizeof cancelling);
    sigemptyset(&cancelling.sa_mask);
    // No SA_RESTART: a read blocked on a slow input returns, and the reader
    // notices the cancel.
    cancelling.sa_handler = OnStoppingSignal;
    struct sigaction ending = cancelling;
    ending.sa_handler = OnEndingSignal;
    ending.sa_flags = SA_RESETHAND | SA_NODEFER;
    struct sigaction ignoring = cancelling;
    ignoring.sa_handler = SIG_IGN;
    // Every signal number there is; sigaction itself refuses those that
    // cannot be caught (KILL, STOP) and those the C library keeps.
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
        if (DefaultLeavesProcessRunning(signal_number)) continue;
        // A signal ignored by whoever started us (nohup, a parent's SIG_IGN)
        // stays ignored: the render was asked to outlive it.
        struct sigaction inherited;
        if (sigaction(signal_number, nullptr, &inherited) != 0 ||
            inherited.sa_handler == SIG_IGN)
            continue;
        const struct sigaction* chosen = &ending;
        if (signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP)
            chosen = &cancelling;
        // A closed pipe on standard output or error, and a file-size limit,
        // make a write fail with an error that is handled where it happens,
        // instead of ending the process mid-file.
        if (signal_number == SIGPIPE || signal_number == SIGXFSZ) chosen = &ignoring;
        sigaction(signal_number, chosen, nullptr);
    }
}

std::atomic<bool>* CancelFlag() { return &cancel_requested; }

int CancelWakeDescriptor() { return wake_pipe[0]; }

int CancelledExitStatus() {
    const int signal_number = first_signal.load();
    return 128 + (signal_number != 0 ? signal_number : SIGINT);
}

TemporaryFileName::~TemporaryFileName() { Remove(); }

int TemporaryFileName::Create(const std::string& path_template, const std::string& suffix) {
    Remove();
    const std::string whole = path_template + suffix;
    if (whole.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int index = 0; index < kSlots; ++index) {
        int expected = kFree;
        if (!slots[index].state.compare_exchange_strong(expected, kClaimed)) continue;
        slot_ = index;
        std::memcpy(slots[index].path, whole.c_str(), whole.size() + 1);
        // Named before the file exists, so that no moment leaves it unknown.
        slots[index].state.store(kNamed);
        const int descriptor = mkstemps(slots[index].path, static_cast<int>(suffix.size()));
        if (descriptor < 0) {
            const int error = errno;
            Release();
            errno = error;
        }
        return descriptor;
    }
    errno = EMFILE;
    return -1;
}

bool LinkUnnamedFile(int descriptor, const char* path) {
    // Through /proc needs no privilege; an empty path needs one, but no /proc.
    char source[64];
    std::snprintf(source, sizeof source, "/proc/self/fd/%d", descriptor);
    if (linkat(AT_FDCWD, source, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return true;
    return errno == ENOENT && access("/proc/self/fd", F_OK) != 0 &&
           linkat(descriptor, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0;
}

bool TemporaryFileName::LinkFrom(int descriptor, const std::string& path_template,
                                 const std::string& suffix) {
    Remove();
    const std::string whole = path_template + suffix;
    if (whole.size() >= PATH_MAX || path_template.size() < 6) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int index = 0; index < kSlots; ++index) {
        int expected = kFree;
        if (!slots[index].state.compare_exchange_strong(expected, kClaimed)) continue;
        slot_ = index;
        char* const name = slots[index].path;
        static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::memcpy(name, whole.c_str(), whole.size() + 1);
            unsigned char noise[6];
            if (getrandom(noise, sizeof noise, 0) != sizeof noise) break;
            for (size_t i = 0; i < 6; ++i)
                name[path_template.size() - 6 + i] = kLetters[noise[i] % (sizeof kLetters - 1)];
            // Named before the link exists, so that no moment leaves it unknown.
            slots[index].state.store(kNamed);
            if (LinkUnnamedFile(descriptor, name)) return true;
            slots[index].state.store(kClaimed);
            if (errno != EEXIST) break;
        }
        const int error = errno;
        Release();
        errno = error;
        return false;
    }
    errno = EMFILE;
    return false;
}

const char* TemporaryFileName::path() const { return slot_ >= 0 ? slots[slot_].path : ""; }

bool TemporaryFileName::RenameTo(const std::string& target) {
    if (slot_ < 0) {
        errno = ENOENT;
        return false;
    }
    if (std::rename(slots[slot_].path, target.c_str()) != 0) return false;
    Release();
    return true;
}

void TemporaryFileName::Remove() {
    if (slot_ < 0) return;
    unlink(slots[slot_].path);
    Release();
}

void TemporaryFileName::Release() {
    if (slot_ < 0) return;
    slots[slot_].state.store(kFree);
    slot_ = -1;
}

std::string TemporarySuffixOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        path.size() - dot > 16)
        return std::string();
    return path.substr(dot);
}

}  // namespace ostrel_render
