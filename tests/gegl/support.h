// What the GEGL and GIMP tests share: a test picture written at each depth
// the tools render at, files read back as their stored channel values, alpha
// unassociated, for bit-for-bit comparison, the build's operation put before
// GEGL's own, and ostrel-render's reference.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace ostrel_gegl_test {

enum class Depth { k8, k16, kFloat };

const char* DepthName(Depth depth);
// What ostrel-render's --depth calls it.
const char* RenderDepthOption(Depth depth);
// The extension the picture is written with: PNG for the integers, TIFF for float.
const char* Extension(Depth depth);

// Gradients, flat blocks, bands of one hue and of one lightness, a
// transparent corner whose colour is kept, and a translucent band, so that
// every control changes the result. Written as RGBA, alpha unassociated, at
// `depth`; false with a test failure when it cannot be written.
bool WritePicture(const std::string& path, int width, int height, Depth depth);

// A file's stored values: RGBA of the depth's channel type, rows without padding.
struct Stored {
    int width = 0;
    int height = 0;
    int channels = 0;
    Depth depth = Depth::k8;
    std::vector<uint8_t> bytes;
};

// Empty (width 0) with a test failure when it cannot be read or is of a
// channel type that none of the depths has.
Stored ReadStored(const std::string& path);

// GEGL_PATH for the programs: the operation in the build, then GEGL's own
// loaders and savers.
constexpr const char* kGeglPath = "GEGL_PATH=" OSTREL_GEGL_DIR ":" OSTREL_GEGL_SYSTEM_DIR;

// `ostrel-render --quiet --depth DEPTH OPTIONS input output`.
ostrel_test::ProcessResult RunRender(const std::string& input,
                                     const std::vector<std::string>& options, Depth depth,
                                     const std::string& output);

// Same size, four channels, the expected depth and the same bytes; otherwise
// the first differing pixel, named, with both values.
::testing::AssertionResult SameStored(const Stored& expected, const Stored& actual, Depth depth);

}  // namespace ostrel_gegl_test
