// The test kit's image files under the names the renderer's tests use.
#pragma once

#include "tests/support/image_files.h"

namespace ostrel_render_test {
using ostrel_test::BigEndian;
using ostrel_test::ImageContents;
using ostrel_test::PngChunk;
using ostrel_test::ReadImage;
using ostrel_test::WriteImage;
}  // namespace ostrel_render_test
