// Which file a name stands for, compared by device and inode rather than by
// spelling: symbolic links, hard links, "./", "..", and bind mounts all lead
// to the same identity. Shared with ostrel-farm, which checks a job's frames
// with the same function before submitting it.
#pragma once

#include <sys/types.h>

#include <string>

#include "renderer/frames/frame_sequence.h"

namespace ostrel_render {

// What a name leads to once every symbolic link is followed: the directory
// entry (its directory's device and inode, and the last name) and, when a
// file is there, the file's own device and inode.
struct FileIdentity {
    dev_t directory_device = 0;
    ino_t directory_inode = 0;
    std::string leaf;  // the whole name as given when its directory does not exist
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;

    // The same entry, or two entries of the same file (hard links).
    bool SameAs(const FileIdentity& other) const;
};

FileIdentity IdentityOf(const std::string& path);

// A frame whose output replaces a file that another frame reads after it.
struct OverwrittenInput {
    int writing_frame = 0;
    int reading_frame = 0;
};

// Finds a frame of the list whose output is the same file as the input of
// another frame of the list that is still to be read when that output
// replaces it: with one job, a frame later in the list; with several, any
// other frame. A frame's own input is read whole before its output is
// written. Each frame's two names are looked up as the list is visited;
// with `stop_at_missing_input` the visit ends at the first input that does
// not exist, where the render stops too. Memory grows with the frames
// visited.
bool FindOverwrittenInputFile(const FrameList& frames, const FramePattern& input,
                              const FramePattern& output, bool several_jobs,
                              bool stop_at_missing_input, OverwrittenInput* found);

}  // namespace ostrel_render
