// Image sequences after oiiotool's conventions: a frame pattern in a file
// name, and the list of frames to render, read lazily.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/outcome.h"

namespace ostrel_render {

// `#` stands for four digits and `@` for one (a run adds up its widths:
// "@@@" is three digits, "#@" five), or printf-style "%04d" / "%d".
struct FramePattern {
    bool present = false;
    std::string prefix;
    std::string suffix;
    int width = 0;  // digits at least, zero-padded; 0 for "%d"

    // The file name of one frame: a number wider than the pattern is written
    // whole, never cut, so distinct frames always get distinct names.
    // Negative frames as printf writes them.
    std::string NameOf(int frame) const;
};

// The widest pattern accepted; wider is surely a typing mistake.
constexpr int kMaxPatternWidth = 200;

// Status 2 when a name holds more than one pattern, or one too wide.
Outcome ParseFramePattern(const std::string& path, FramePattern* pattern);

// "A-B", "A-BxS" (every S-th frame from A), "A", or several of these
// separated by commas; each frame once, in the order listed. Only the
// ranges are kept: a long list costs nothing until its frames are visited.
class FrameList {
  public:
    struct Range {
        int64_t first = 0, last = 0, step = 1;
        bool may_repeat = false;  // overlaps an earlier range
        bool Holds(int64_t frame) const {
            return frame >= first && frame <= last && (frame - first) % step == 0;
        }
    };

    // Frames in order, each once; not thread-safe.
    class Cursor {
      public:
        explicit Cursor(const FrameList& list) : list_(&list) {}
        bool Next(int* frame);
        // Passes over up to `count` frames as Next would; returns how many.
        // A range that repeats no earlier one is passed over in one step.
        int64_t Skip(int64_t count);

      private:
        const FrameList* list_;
        size_t range_ = 0;
        int64_t next_ = 0;
        bool started_ = false;
    };

    // Where a frame comes in the list: the first range that lists it, and
    // its place in that range; ordered as the cursor visits them.
    struct Place {
        size_t range = 0;
        int64_t offset = 0;
        bool operator<(const Place& other) const {
            return range != other.range ? range < other.range : offset < other.offset;
        }
    };
    // false when the list does not hold the frame.
    bool Find(int64_t frame, Place* place) const;

    // Frames in the list, each counted once.
    int64_t Count() const;
    bool empty() const { return ranges_.empty(); }

  private:
    friend Outcome ParseFrameList(const std::string& text, FrameList* frames);

    // The frame whose name `pattern` gives as `name`, if any.
    bool FrameOfName(const FramePattern& pattern, const std::string& name, int* frame);

    // A frame of the list whose output is the input of another frame of the
    // list that is still to be read when that output replaces it: with one job,
    // a frame later in the list; with several, any other frame. A frame's own
    // input is read whole before its output is written. Compares the names that
    // the patterns give (make them comparable first); visits the list without
    // keeping it.
    bool FindOverwrittenInput(const FrameList& frames, const FramePattern& input,
                              const FramePattern& output, bool several_jobs, int* writing_frame,
                              int* reading_frame);
    std::vector<Range> ranges_;
};

Outcome ParseFrameList(const std::string& text, FrameList* frames);

// The frame whose name `pattern` gives as `name`, if any.
bool FrameOfName(const FramePattern& pattern, const std::string& name, int* frame);

// A frame of the list whose output is the input of another frame of the
// list that is still to be read when that output replaces it: with one job,
// a frame later in the list; with several, any other frame. A frame's own
// input is read whole before its output is written. Compares the names that
// the patterns give (make them comparable first); visits the list without
// keeping it.
bool FindOverwrittenInput(const FrameList& frames, const FramePattern& input,
                          const FramePattern& output, bool several_jobs, int* writing_frame,
                          int* reading_frame);

}  // namespace ostrel_render
