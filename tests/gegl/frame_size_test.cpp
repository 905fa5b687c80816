// The operation's check of a frame's size before it allocates anything: both
// frames (input and output) must fit the memory together, and a row's bytes
// and the height must fit the host's 32-bit counts. Checked at the boundary,
// where a limit off by a pixel, a row or a factor of two shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "gegl/frame_render.h"

namespace {

using ostrel_gegl::CheckFrameSize;
using ostrel_gegl::FrameSize;

constexpr uint64_t kGiB = uint64_t{1} << 30;

struct SizeCase {
    const char* name;
    long width, height;
    PixelDepth depth;
    uint64_t memory;
    FrameSize expected;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// 16384 x 16384 is 1 GiB at 8 bits (4 bytes a pixel), 2 at 16, 4 at float.
const SizeCase kCases[] = {
    // Two frames of exactly half the memory fit; one row more does not.
    {"half_the_memory_8bit", 16384, 16384, PixelDepth8, 2 * kGiB, FrameSize::kFits},
    {"a_row_over_half_8bit", 16384, 16385, PixelDepth8, 2 * kGiB, FrameSize::kTooLarge},
    {"half_the_memory_16bit", 16384, 16384, PixelDepth16, 4 * kGiB, FrameSize::kFits},
    {"a_row_over_half_16bit", 16384, 16385, PixelDepth16, 4 * kGiB, FrameSize::kTooLarge},
    {"half_the_memory_float", 16384, 16384, PixelDepthFloat, 8 * kGiB, FrameSize::kFits},
    {"a_pixel_over_half_float", 16385, 16384, PixelDepthFloat, 8 * kGiB, FrameSize::kTooLarge},
    // A frame just over half the memory: alone it would fit, the two do not.
    {"just_over_half", 16384, 16384, PixelDepth8, 2 * kGiB - 1, FrameSize::kTooLarge},
    {"a_byte_of_room", 16384, 16384, PixelDepth8, 2 * kGiB + 1, FrameSize::kFits},
    // The depth counts: the same pixels at float are four times the bytes.
    {"float_counts_its_bytes", 16384, 16384, PixelDepthFloat, 4 * kGiB, FrameSize::kTooLarge},
    // 0: no memory to check against; the host's counts still apply.
    {"no_limit", 100000, 100000, PixelDepthFloat, 0, FrameSize::kFits},
    {"row_bytes_at_32_bits", INT32_MAX / 16, 1, PixelDepthFloat, 0, FrameSize::kFits},
    {"row_bytes_past_32_bits", INT32_MAX / 16 + 1, 1, PixelDepthFloat, 0, FrameSize::kTooLarge},
    {"height_past_32_bits", 1, long{INT32_MAX} + 1, PixelDepth8, 0, FrameSize::kTooLarge},
    {"negative", -1, 5, PixelDepth8, 0, FrameSize::kTooLarge},
    {"empty", 0, 0, PixelDepth8, 1, FrameSize::kFits},
};

class FrameSizeCheck : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FrameSizeCheck, AtTheBoundary) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(CheckFrameSize(c.width, c.height, c.depth, c.memory), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameSizeCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
