// The bytes of an input as the image library reads them: a regular file, or a
// named pipe read whole into memory. Every read the library makes goes
// through here, so that a read the file cannot fill is known, a cancel stops
// the reading, and a pipe is decoded from memory.
#pragma once

#include <OpenImageIO/filesystem.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "renderer/outcome.h"

namespace ostrel_render {

class InputSource {
  public:
    // Opens `path`: a directory or a device is refused, a regular file is
    // opened, a named pipe is read to its end while it holds no more than
    // `memory_budget` bytes (a cancel ends the wait for its writer or its
    // bytes at once). A pipe whose name gives a format that cannot be
    // decoded from memory is refused before anything is read, and opened and
    // closed on the way, so that a writer waiting for a reader goes on (and
    // fails) instead of waiting forever.
    static Outcome Open(const std::string& path, uint64_t memory_budget,
                        const std::atomic<bool>& cancel, std::unique_ptr<InputSource>* source);
    ~InputSource();

    bool is_pipe() const { return is_pipe_; }
    // Bytes of the file or of the pipe's content.
    uint64_t size() const { return size_; }
    // Bytes held in memory for the decoding (a pipe's content).
    uint64_t held_bytes() const { return is_pipe_ ? size_ : 0; }

    // Up to `count` bytes at `offset`, fewer at the end; never through the
    // proxy, so peeking counts as no read of the library.
    std::string Peek(uint64_t offset, size_t count) const;

    // The open file's descriptor; -1 for a pipe, whose bytes are held.
    int descriptor() const { return file_ != nullptr ? fileno(file_) : -1; }

    // What the library reads through; owned here.
    OIIO::Filesystem::IOProxy* proxy() const { return proxy_.get(); }
    // True when the library asked for bytes past the end: the file is shorter
    // than the reader expects.
    bool read_past_end() const { return *read_past_end_; }
    void ForgetReadsPastEnd() { *read_past_end_ = false; }

  private:
    InputSource() = default;
    std::string path_;
    bool is_pipe_ = false;
    uint64_t size_ = 0;
    FILE* file_ = nullptr;
    std::vector<unsigned char> content_;  // a pipe's bytes
    std::shared_ptr<bool> read_past_end_ = std::make_shared<bool>(false);
    std::unique_ptr<OIIO::Filesystem::IOProxy> proxy_;
};

// Whether OpenImageIO's reader for the format that the name's extension
// gives can decode from memory; false when the extension names no format.
bool FormatReadsFromMemory(const std::string& path);

}  // namespace ostrel_render
