// Writing a host frame to an image file: judged before the render, written
// to an unnamed file in its final directory, flushed, read back, and given
// the final name only when whole. Whatever fails, the final name keeps what
// it held.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "host_arithmetic/world.h"
#include "renderer/frames/frame_record.h"
#include "renderer/image_io/image_file.h"
#include "renderer/image_io/output_formats.h"
#include "renderer/outcome.h"
#include "renderer/safe_files/nameless_file.h"

namespace ostrel_render {

// An output judged before anything is rendered, written to a nameless file
// (safe_files/nameless_file.h) beside its final name only once the frame is
// rendered, flushed to the disk, and given the final name by Commit.
// Whatever fails, the final name keeps what it held.
class PendingOutput {
  public:
    // Refuses what JudgeOutputFormat (output_formats.h) refuses, and
    // *warning says what it says. Refuses (status 2) an output that is a
    // directory, device, named pipe or socket, or a link to one; a link to a
    // regular file or to nothing is written through. Makes no file.
    static Outcome Create(const OutputRequest& request, std::unique_ptr<PendingOutput>* output,
                          std::string* warning);
    ~PendingOutput();

    // Writes the whole frame, which must have the requested size, into a new
    // unnamed file (a named temporary one where the file system has none),
    // flushes it to the disk and reads it back. A file that
    // does not read back whole is a failed write (status 1); one that reads
    // back other values than the frame's is refused (status 2) unless the
    // request allows a lossy output, when *warning says so. *warning also
    // says when the format dropped how the picture is shown. Stops when
    // `cancel` is set.
    Outcome Write(const host_arithmetic::World& frame, const std::atomic<bool>& cancel,
                  std::string* warning);
    // Gives the written file the final name (a link's target), keeping the
    // permissions of the file it replaces, and flushes the directory;
    // *written, when given, is the file that got the name.
    Outcome Commit(FileStamp* written = nullptr);
    // Removes the temporary file, if any.
    void Discard();

    const std::string& path() const { return request_.path; }

  private:
    PendingOutput() = default;
    Outcome WriteInto(int descriptor, const host_arithmetic::World& frame,
                      const std::atomic<bool>& cancel);
    Outcome ReadBack(const host_arithmetic::World& frame, const std::atomic<bool>& cancel,
                     std::string* warning);
    OutputRequest request_;
    OutputFormat format_;
    std::string final_path_;  // the name replaced: a link's target
    NamelessFile file_;       // the written file, nameless until committed
};

}  // namespace ostrel_render
