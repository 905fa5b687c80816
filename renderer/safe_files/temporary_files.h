// Named temporary files that no signal leaves behind: their names are kept
// where the signal handlers (interruption.h) find them, from before a file
// exists until it is renamed or removed.
#pragma once

#include <string>

namespace ostrel_render {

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

// Removes every temporary file still held. Only async-signal-safe calls:
// for the signal handlers.
void RemoveTemporaryFiles();

}  // namespace ostrel_render
