// Stopping signals and the named temporary files that a signal must not
// leave behind. A first INT, TERM or HUP asks for a cancel (the effect sees it
// at its progress call, reading and writing check it between chunks); a
// second one removes the temporary files at once and exits with that signal's
// status. Every other signal whose default action ends the process (a crash,
// QUIT, USR1, ALRM, XCPU, the real-time ones) removes them too before the
// process dies of it as it would have; PIPE and XFSZ are ignored, so that the
// write they stand for fails with an error instead.
#pragma once

#include <atomic>
#include <string>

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

// The output's extension with its dot, for a temporary file: some writers
// choose their layout by it. Long ones are left off, to keep the name short.
std::string TemporarySuffixOf(const std::string& path);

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

    // Gives the unnamed file open as `descriptor` a new name from
    // `path_template` (ending in XXXXXX), then `suffix`; false with errno set.
    bool LinkFrom(int descriptor, const std::string& path_template,
                  const std::string& suffix = std::string());
    // Renames the file over `target`; false with errno set.
    bool RenameTo(const std::string& target);
    // Removes the file.
    void Remove();

  private:
    void Release();
    int slot_ = -1;
};

// Gives the unnamed file open as `descriptor` the name `path`, which must
// not exist; false with errno set.
bool LinkUnnamedFile(int descriptor, const char* path);

}  // namespace ostrel_render
