// Stopping signals, and the named temporary files (temporary_files.h) that a
// signal must not leave behind. A first INT, TERM or HUP asks for a cancel (the effect sees it
// at its progress call, reading and writing check it between chunks); a
// second one removes the temporary files at once and exits with that signal's
// status. Every other signal whose default action ends the process (a crash,
// QUIT, USR1, ALRM, XCPU, the real-time ones) removes them too before the
// process dies of it as it would have; PIPE and XFSZ are ignored, so that the
// write they stand for fails with an error instead.
#pragma once

#include <atomic>

namespace ostrel_render {

// Installs the handlers on every signal that can be caught and whose
// default action ends the process, except one that was already ignored when
// the process started, which stays ignored. Call once, before any thread
// starts.
void InstallSignalHandlers();

// Set by the first stopping signal; read by the host's progress call.
std::atomic<bool>* CancelFlag();

// A descriptor that becomes readable at the first stopping signal and stays
// so (nothing reads it): poll it beside a slow input to wake at once; -1
// before InstallSignalHandlers.
int CancelWakeDescriptor();

// 128 plus the first stopping signal's number: 130 for INT, 143 for TERM,
// 129 for HUP; 130 when the cancel came from elsewhere.
int CancelledExitStatus();

}  // namespace ostrel_render
