// Chunks of a lazy frame list, one per farm task, without Slurm.
#include "farm/chunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel_farm {
namespace {

using ostrel_render::FrameList;
using ostrel_render::ParseFrameList;

// Expand steps a FrameList::Cursor through every frame in order, so its result is the reference
// that the chunk and text tests compare against.
std::vector<int> Expand(const FrameList& list) {
    std::vector<int> frames;
    FrameList::Cursor cursor(list);
    int frame = 0;
    while (cursor.Next(&frame)) frames.push_back(frame);
    return frames;
}

TEST(ChunksTest, ChunksFromAnyStartAreTheListCutInOrder) {
    const char* lists[] = {
        "1-12",
        "1-100x7",
        "-20--3,4,9-40x3",
        "1-10,5-15",  // overlapping
        "30-40,1-35x2",
        "7",
        "1-5,1-5",
        "10-1000x10,15-995x10",
        "100-90000x97",
        "2147483600-2147483647",
    };
    for (const char* text : lists) {
        FrameList list;
        ASSERT_TRUE(ParseFrameList(text, &list).ok()) << text;
        const std::vector<int> all = Expand(list);
        for (int64_t chunk : {1, 2, 3, 7, 20, 1000}) {
            const int64_t count = ChunkCount(list.Count(), chunk);
            // Dividing the count by five samples about five starting chunks; std::max keeps the
            // step at 1 when there are fewer than five chunks, so the loop still advances. For
            // example, "1-12" with chunk 7 gives two chunks, and both are used as starts.
            for (int64_t first = 0; first < count; first += std::max<int64_t>(1, count / 5)) {
                ChunkCursor chunks(list, chunk, first);
                std::vector<int> frames, joined;
                int64_t seen = 0;
                while (chunks.Next(&frames)) {
                    ++seen;
                    ASSERT_LE(static_cast<int64_t>(frames.size()), chunk);
                    // Every chunk but the last must be full; only the final one may be short. For
                    // "1-12" with chunk 7, the chunks hold 7 frames and then 5.
                    if (first + seen < count) {
                        ASSERT_EQ(static_cast<int64_t>(frames.size()), chunk);
                    }
                    // The text handed to the renderer lists the same frames.
                    FrameList again;
                    // Each chunk is printed as text and read back, so the printed form must expand
                    // to exactly the frames of the chunk.
                    ASSERT_TRUE(ParseFrameList(FrameListText(frames), &again).ok())
                        << FrameListText(frames);
                    ASSERT_EQ(Expand(again), frames) << text << " chunk " << chunk;
                    joined.insert(joined.end(), frames.begin(), frames.end());
                }
                EXPECT_EQ(seen, count - first) << text << " chunk " << chunk;
                // Starting at chunk first skips first * chunk frames of the whole list, so the
                // chunks joined must equal the expanded list from that point on.
                EXPECT_EQ(joined, std::vector<int>(all.begin() + first * chunk, all.end()))
                    << text << " chunk " << chunk << " from " << first;
            }
        }
    }
}

TEST(ChunksTest, TheLastChunkOfALongListIsFoundWithoutWalkingToIt) {
    // Ten million frames: expanding them would show; skipping ranges does not.
    FrameList list;
    // 4,000,000 frames in the first range plus 6,000,000 in the second make 10,000,000.
    ASSERT_TRUE(ParseFrameList("1-4000000,5000001-11000000x1", &list).ok());
    ASSERT_EQ(list.Count(), 10000000);
    std::vector<int> frames;
    // 10,000,000 / 20 gives 500,000 chunks, so chunk 499,999 is the last: the final 20 frames.
    ASSERT_TRUE(ChunkCursor(list, 20, ChunkCount(10000000, 20) - 1).Next(&frames));
    EXPECT_EQ(FrameListText(frames), "10999981-11000000");
    ASSERT_TRUE(ChunkCursor(list, 1000, 3999).Next(&frames));
    EXPECT_EQ(FrameListText(frames), "3999001-4000000");
    // Chunk 3999 ends at frame 4000000, so chunk 4000 begins at the first frame of the second
    // range.
    ASSERT_TRUE(ChunkCursor(list, 1000, 4000).Next(&frames));
    EXPECT_EQ(FrameListText(frames), "5000001-5001000");
    // Chunk 10000 is one past the last chunk, since 10,000,000 / 1000 = 10,000, so Next yields
    // nothing.
    EXPECT_FALSE(ChunkCursor(list, 1000, 10000).Next(&frames));
}

TEST(ChunksTest, FrameListTextFoldsRunsOfOneStep) {
    struct Case {
        std::vector<int> frames;
        const char* text;
    };
    const Case cases[] = {
        {{5}, "5"},
        {{1, 2, 3}, "1-3"},
        {{1, 4, 7, 10}, "1-10x3"},
        {{1, 2, 4, 6}, "1-2,4-6x2"},
        {{3, 1, 2}, "3,1-2"},
        {{9, 7, 5}, "9,7,5"},
        {{-3, -2, -1, 0}, "-3-0"},
        {{-9, -6}, "-9--6x3"},
        // A step wider than the renderer reads is no run.
        {{-2147483647, 2147483647}, "-2147483647,2147483647"},
        {{-2, 2147483645}, "-2-2147483645x2147483647"},
    };
    // Each case is checked both ways: the frames fold to the expected text, and that text parses
    // back to the same frames.
    for (const Case& c : cases) {
        EXPECT_EQ(FrameListText(c.frames), c.text);
        FrameList list;
        ASSERT_TRUE(ParseFrameList(c.text, &list).ok()) << c.text;
        EXPECT_EQ(Expand(list), c.frames) << c.text;
    }
}

TEST(ChunksTest, TheDefaultChunkGrowsOnlyWhenTheArrayWouldBeTooLarge) {
    EXPECT_EQ(DefaultChunkFor(12, 1001), kDefaultChunk);
    // 20020 frames fill exactly 1001 tasks of 20 frames each. One frame more would need 1002
    // tasks, so the next line expects 21 frames per task.
    EXPECT_EQ(DefaultChunkFor(20020, 1001), kDefaultChunk);
    EXPECT_EQ(DefaultChunkFor(20021, 1001), 21);
    EXPECT_LE(ChunkCount(10000000, DefaultChunkFor(10000000, 1001)), 1001);
    // ChunkCount rounds up: 13 frames in chunks of 3 need 5 chunks, the last holding one frame.
    EXPECT_EQ(ChunkCount(12, 3), 4);
    EXPECT_EQ(ChunkCount(13, 3), 5);
}

}  // namespace
}  // namespace ostrel_farm
