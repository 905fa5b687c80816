/*
 * Cuts a frame list into chunks of consecutive frames and writes a chunk back as range text.
 * ChunkCursor wraps the list's own cursor: the constructor skips the frames of the chunks before
 * first_chunk, and each Next then takes up to chunk frames. FrameListText groups each run of a
 * constant rising step into one range.
 */
#include "farm/chunks.h"

#include <algorithm>
#include <cstdint>

namespace ostrel_farm {

// Rounds up; chunk must be positive. For example, 45 frames in chunks of 20 gives (45 + 19) / 20 =
// 3.
int64_t ChunkCount(int64_t frames, int64_t chunk) { return (frames + chunk - 1) / chunk; }

int64_t DefaultChunkFor(int64_t frames, int64_t max_tasks) {
    // max_tasks below 1 counts as 1. ChunkCount(frames, max_tasks) is the smallest chunk that
    // needs at most max_tasks tasks: 5000 frames with 100 tasks gives 50, which beats the default
    // of 20.
    return std::max(kDefaultChunk, ChunkCount(frames, std::max<int64_t>(1, max_tasks)));
}

ChunkCursor::ChunkCursor(const ostrel_render::FrameList& list, int64_t chunk, int64_t first_chunk)
    : cursor_(list), chunk_(chunk) {
    cursor_.Skip(first_chunk * chunk);
}

bool ChunkCursor::Next(std::vector<int>* frames) {
    frames->clear();
    int frame = 0;
    // Stops at chunk_ frames or at the list's end, so the last chunk may be shorter.
    while (static_cast<int64_t>(frames->size()) < chunk_ && cursor_.Next(&frame)) {
        frames->push_back(frame);
    }
    return !frames->empty();
}

std::string FrameListText(const std::vector<int>& frames) {
    std::string text;
    size_t at = 0;
    while (at < frames.size()) {
        const int64_t first = frames[at];
        size_t end = at + 1;  // one past the run
        int64_t step = 0;
        // The renderer reads steps up to the largest int.
        if (end < frames.size() && frames[end] > first &&
            int64_t{frames[end]} - first <= INT32_MAX) {
            step = int64_t{frames[end]} - first;
            while (end < frames.size() && int64_t{frames[end]} - frames[end - 1] == step) ++end;
        }
        if (!text.empty()) text += ',';
        text += std::to_string(first);
        // Two frames also become a range: 1,10 gives "1-10x9".
        if (end - at > 1) {
            text += '-' + std::to_string(frames[end - 1]);
            if (step != 1) text += 'x' + std::to_string(step);
        }
        at = end;
    }
    return text;
}

}  // namespace ostrel_farm
