// The renderer's word on each frame: with --frame-record FILE, one line per
// frame as it finishes, appended and flushed to the disk. A program that
// runs the renderer (ostrel-farm's tasks) counts a frame done only on this
// word, never on what happens to be at the output's path.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "renderer/outcome.h"

namespace ostrel_render {

// Who a file is: the inode a rename keeps, and its size and modification time.
struct FileStamp {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0;
};
// The file at `path` now; exists is false when there is none.
FileStamp StampOf(const std::string& path);
// The open file behind `descriptor`, which may have no name yet.
FileStamp StampOfOpenFile(int descriptor);
// The same file, its device left out: a shared file system's device number
// differs from one client to the next.
bool SameFileOnAnyClient(const FileStamp& a, const FileStamp& b);

struct FrameRecord {
    int64_t frame = 0;
    int status = 0;  // the exit status this frame alone would give
    std::string output;
    FileStamp written;  // what the renderer renamed into place; status 0 only
    std::string message;
};

// One line, fields "key=value" separated by tabs; a value's backslashes,
// tabs and line breaks escaped, so that any byte of a name survives.
std::string FrameRecordLine(const FrameRecord& record);
bool ParseFrameRecordLine(const std::string& line, FrameRecord* record);

// Appends records, from any thread, each line in one write and flushed.
class FrameRecordFile {
  public:
    FrameRecordFile() = default;
    ~FrameRecordFile();
    FrameRecordFile(const FrameRecordFile&) = delete;
    FrameRecordFile& operator=(const FrameRecordFile&) = delete;

    // Status 2 when the file cannot be opened for appending.
    Outcome Open(const std::string& path);
    bool is_open() const { return fd_ >= 0; }
    // The failure of the record itself, status 1; Ok when not open.
    Outcome Append(const FrameRecord& record);

  private:
    std::mutex mutex_;
    std::string path_;
    int fd_ = -1;
};

}  // namespace ostrel_render
