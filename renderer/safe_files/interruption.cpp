#include "renderer/safe_files/interruption.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "renderer/safe_files/temporary_files.h"

namespace ostrel_render {
namespace {

std::atomic<bool> cancel_requested{false};
std::atomic<int> first_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "signal handlers may only touch lock-free atomics");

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

}  // namespace ostrel_render
