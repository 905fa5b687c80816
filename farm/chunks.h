// A frame list cut into chunks of consecutive frames, one chunk per farm
// task. Chunks are found by walking the lazy list, never by expanding it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/frames/frame_sequence.h"

namespace ostrel_farm {

// Frames per task when the user does not say: enough that a task's start
// (the scheduler's cycle, the renderer loading the effect) costs little next
// to its rendering, few enough that retrying a task repeats little.
constexpr int64_t kDefaultChunk = 20;
// More frames per task than this is a mistake: a task holds its frames' names.
constexpr int64_t kMaxChunk = 100000;

int64_t ChunkCount(int64_t frames, int64_t chunk);

// The chunk size for `frames` frames when the user gave none: the default,
// or larger when the default would need more than `max_tasks` tasks.
int64_t DefaultChunkFor(int64_t frames, int64_t max_tasks);

// Hands out the chunks in order; a cursor may start at any chunk.
class ChunkCursor {
  public:
    ChunkCursor(const ostrel_render::FrameList& list, int64_t chunk, int64_t first_chunk = 0);
    // The next chunk's frames, in the list's order; false past the last.
    bool Next(std::vector<int>* frames);

  private:
    ostrel_render::FrameList::Cursor cursor_;
    int64_t chunk_;
};

// The frames' list as ostrel-render's --frames reads it, in the same order:
// runs of a constant step become "A-B" or "A-BxS". Frames must be distinct.
std::string FrameListText(const std::vector<int>& frames);

}  // namespace ostrel_farm
