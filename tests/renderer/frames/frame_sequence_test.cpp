// Frame patterns in file names and frame lists, after oiiotool.
#include "renderer/frames/frame_sequence.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ostrel_render {
namespace {

std::vector<int> Expand(const FrameList& frames) {
    std::vector<int> all;
    FrameList::Cursor cursor(frames);
    int frame = 0;
    while (cursor.Next(&frame)) all.push_back(frame);
    return all;
}

TEST(FramePatternTest, NamesFramesByEachPatternKind) {
    struct Case {
        const char* path;
        int frame;
        const char* name;
    };
    const Case cases[] = {
        {"shot.#.png", 7, "shot.0007.png"},
        {"shot.##.png", 7, "shot.00000007.png"},
        {"shot.@.png", 7, "shot.7.png"},
        {"shot.@@@.png", 7, "shot.007.png"},
        {"shot.#@.png", 7, "shot.00007.png"},
        {"shot.%04d.png", 7, "shot.0007.png"},
        {"shot.%d.png", 7, "shot.7.png"},
        {"shot.%06d.exr", 123, "shot.000123.exr"},
        {"dir/#", 12345, "dir/12345"},  // wider than the padding
        {"f_@@@.tif", -5, "f_-05.tif"},
        // Wide patterns are written whole, never cut to a buffer's size.
        {"out.############.png", 3, "out.000000000000000000000000000000000000000000000003.png"},
        {"out.%033d.png", -2147483647 - 1, "out.-00000000000000000000002147483648.png"},
        {"@", 2147483647, "2147483647"},
    };
    for (const Case& c : cases) {
        FramePattern pattern;
        ASSERT_TRUE(ParseFramePattern(c.path, &pattern).ok()) << c.path;
        EXPECT_TRUE(pattern.present) << c.path;
        EXPECT_EQ(pattern.NameOf(c.frame), c.name) << c.path;
    }
}

TEST(FramePatternTest, NamesWithoutAPatternHaveNone) {
    for (const char* path : {"plain.png", "50%.png", "%x.png", "%0d.png", "a%-4d.png"}) {
        FramePattern pattern;
        ASSERT_TRUE(ParseFramePattern(path, &pattern).ok()) << path;
        EXPECT_FALSE(pattern.present) << path;
    }
}

TEST(FramePatternTest, TwoPatternsOrAnAbsurdWidthAreRefused) {
    for (const char* path :
         {"a.#.b.#.png", "a.%04d.@.png", "a.%0201d.png", "a.%099999999999999999999d.png"}) {
        FramePattern pattern;
        const Outcome outcome = ParseFramePattern(path, &pattern);
        EXPECT_EQ(outcome.status, kExitUsage) << path;
        EXPECT_NE(outcome.message.find(path), std::string::npos);
    }
}

TEST(FrameListTest, ExpandsRangesStepsAndCommaLists) {
    struct Case {
        const char* text;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {"5", {5}},
        {"1-4", {1, 2, 3, 4}},
        {"1-10x3", {1, 4, 7, 10}},
        {"1-9x3", {1, 4, 7}},
        {"3-3", {3}},
        {"1-3,7,10-12x2", {1, 2, 3, 7, 10, 12}},
        {"5-6,1-2", {5, 6, 1, 2}},  // in the order listed
        {"1-3,2-4", {1, 2, 3, 4}},  // each frame once
        {"-2-1", {-2, -1, 0, 1}},
        {"-5--3", {-5, -4, -3}},
        {"1-10x2,2-10x2,1-10", {1, 3, 5, 7, 9, 2, 4, 6, 8, 10}},
        {"7,7,7", {7}},
    };
    for (const Case& c : cases) {
        FrameList frames;
        const Outcome outcome = ParseFrameList(c.text, &frames);
        ASSERT_TRUE(outcome.ok()) << c.text << ": " << outcome.message;
        EXPECT_EQ(Expand(frames), c.frames) << c.text;
        EXPECT_EQ(frames.Count(), static_cast<int64_t>(c.frames.size())) << c.text;
    }
}

TEST(FrameListTest, ALongListCostsNothingUntilVisited) {
    FrameList frames;
    ASSERT_TRUE(ParseFrameList("1-10000000", &frames).ok());
    FrameList::Cursor cursor(frames);
    int frame = 0;
    ASSERT_TRUE(cursor.Next(&frame));
    EXPECT_EQ(frame, 1);
    EXPECT_EQ(frames.Count(), 10000000);
}

TEST(FrameListTest, CountsInterleavedRangesAsTheCursorVisitsThem) {
    // Steps that meet and miss each other: every range overlaps the others'
    // extent, some frames are listed several times, some once.
    std::string text = "1-3000x3";
    for (int first = 1; first <= 40; ++first) text += "," + std::to_string(first) + "-3000x7";
    text += ",2990-3010";
    FrameList frames;
    ASSERT_TRUE(ParseFrameList(text, &frames).ok());
    const std::vector<int> visited = Expand(frames);
    const std::set<int> distinct(visited.begin(), visited.end());
    ASSERT_EQ(distinct.size(), visited.size());
    EXPECT_EQ(frames.Count(), static_cast<int64_t>(visited.size()));
}

TEST(FrameListTest, RefusesMalformedListsNamingThem) {
    for (const char* text : {"", "a", "1-", "-", "1-x2", "1-5x", "1-5x0", "1-5x-1", "5-1", "1,,2",
                             "1,", ",1", "1 - 5", "1-5y2", "1.5", "99999999999", "0-20000000"}) {
        FrameList frames;
        const Outcome outcome = ParseFrameList(text, &frames);
        EXPECT_EQ(outcome.status, kExitUsage) << "\"" << text << "\"";
        EXPECT_NE(outcome.message.find("--frames"), std::string::npos) << outcome.message;
    }
}

// A frame's output must not replace the input of a frame still to be read.
TEST(OverwrittenInputsTest, AreFoundByNameInTheListsOrder) {
    struct Case {
        const char* frames;
        const char* input;
        const char* output;
        bool several_jobs;
        int writing, reading;  // 0, 0: none
    };
    const Case cases[] = {
        // Frame 1 writes x10001.png, frame 10001's input, read after it.
        {"1,10001", "x#.png", "x1#.png", false, 1, 10001},
        // Read first, then replaced: safe with one job, not with several.
        {"10001,1", "x#.png", "x1#.png", false, 0, 0},
        {"10001,1", "x#.png", "x1#.png", true, 1, 10001},
        // A frame's own input is read whole before its output is written.
        {"1-100", "x#.png", "x#.png", true, 0, 0},
        // Another width: "x05.png" is no input name, "x10.png" is frame 10's own.
        {"1-20", "x@.png", "x@@.png", false, 0, 0},
        // "x1@.png" for frame 1 is x11.png, frame 11's input.
        {"1-20", "x@.png", "x1@.png", false, 1, 11},
        {"1-9", "x@.png", "x1@.png", false, 0, 0},
        // Negative frames write their own inputs only.
        {"-3--1", "x%d.png", "x%d.png", true, 0, 0},
        {"1-10000000", "in/#.png", "out/#.png", false, 0, 0},
    };
    for (const Case& c : cases) {
        FrameList frames;
        FramePattern input, output;
        ASSERT_TRUE(ParseFrameList(c.frames, &frames).ok()) << c.frames;
        ASSERT_TRUE(ParseFramePattern(c.input, &input).ok());
        ASSERT_TRUE(ParseFramePattern(c.output, &output).ok());
        int writing = 0, reading = 0;
        const bool found =
            FindOverwrittenInput(frames, input, output, c.several_jobs, &writing, &reading);
        EXPECT_EQ(found, c.writing != 0) << c.frames << " " << c.input << " " << c.output;
        EXPECT_EQ(writing, c.writing) << c.frames << " " << c.input << " " << c.output;
        EXPECT_EQ(reading, c.reading) << c.frames << " " << c.input << " " << c.output;
    }
}

TEST(OverwrittenInputsTest, ANameIsAFramesOnlyInThePatternsOwnSpelling) {
    FramePattern pattern;
    ASSERT_TRUE(ParseFramePattern("x@@.png", &pattern).ok());
    int frame = 0;
    EXPECT_TRUE(FrameOfName(pattern, "x07.png", &frame));
    EXPECT_EQ(frame, 7);
    EXPECT_TRUE(FrameOfName(pattern, "x123.png", &frame));
    EXPECT_EQ(frame, 123);
    for (const char* other : {"x7.png", "x007.png", "x+7.png", "x.png", "y07.png", "x07.exr",
                              "x0a.png", "x99999999999.png"}) {
        EXPECT_FALSE(FrameOfName(pattern, other, &frame)) << other;
    }
}

}  // namespace
}  // namespace ostrel_render
