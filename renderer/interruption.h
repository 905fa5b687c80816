// Stopping signals and the temporary files that a signal must not leave
// behind. A first INT, TERM or HUP asks for a cancel (the effect sees it at its
// progress call, reading and writing check it between chunks); a second one
// removes the temporary files at once and exits with that signal's status.
// A crash removes them too before the process dies as it would have.
#pragma once

#include <atomic>
#include <string>

namespace ostrel_render {

// Installs the handlers, except for a stopping signal that was already
// ignored when the process started, which stays ignored; SIGXFSZ is ignored so that a file-size
// limit makes the write fail with an error instead of killing the process mid-file. Call once,
// before any thread starts.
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

// A temporary file's name, kept where a signal handler can find it, from
// before the file exists until it is renamed or removed. Names are in a
// fixed table of static buffers: no allocation in the handler.
class TemporaryFileName {
  public:
    TemporaryFileName() = default;
    ~TemporaryFileName();  // removes the file if still held
    TemporaryFileName(const TemporaryFileName&) = delete;
    TemporaryFileName& operator=(const TemporaryFileName&) = delete;

    // Creates a new empty file from `path_template` (ending in XXXXXX, then
    // `suffix`) and returns its descriptor, or -1 with errno set.
    int Create(const std::string& path_template, const std::string& suffix = std::string());
    const char* path() const;
    bool held() const { return slot_ >= 0; }

    // Renames the file over `target`; false with errno set.
    bool RenameTo(const std::string& target);
    // Removes the file.
    void Remove();

  private:
    void Release();
    int slot_ = -1;
};

}  // namespace ostrel_render
