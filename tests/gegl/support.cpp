/*
 * Shared helpers for the gegl tests: they write a test picture at a chosen depth, read a file's
 * channel bytes back as stored, run ostrel-render at the same depth, and compare two stored images
 * byte for byte. WritePicture fills floats from PictureValue and lets the image writer quantise
 * them. ReadStored records the depth the file actually holds, and SameStored checks it against the
 * wanted one before comparing pixels. Each Depth maps through its own switch to a channel type, a
 * file extension, a name for test cases and the renderer's --depth argument.
 */
#include "tests/gegl/support.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "tests/support/image_files.h"

namespace ostrel_gegl_test {
namespace {

// kFloat breaks out to the shared return below, so FLOAT is also what any other value gets.
OIIO::TypeDesc TypeOf(Depth depth) {
    switch (depth) {
        case Depth::k8:
            return OIIO::TypeDesc::UINT8;
        case Depth::k16:
            return OIIO::TypeDesc::UINT16;
        case Depth::kFloat:
            break;
    }
    return OIIO::TypeDesc::FLOAT;
}

// Channel c of pixel (x, y) in [0, 1].
float PictureValue(int x, int y, int c, int width, int height) {
    // u and v run from 0 at the first column or row to 1 at the last: with width 83, x = 82 gives
    // u = 1.
    const float u = static_cast<float>(x) / static_cast<float>(width - 1);
    const float v = static_cast<float>(y) / static_cast<float>(height - 1);
    if (c == 3) {
        // At 83x57 this is x < 16 and y < 14; the colour channels below still get values, so
        // colour under zero alpha is kept in the file.
        if (x < width / 5 && y < height / 4) return 0.0f;  // transparent, colour kept
        // Rows past 57 * 3 / 4 = 42, so rows 43 to 56, with alpha rising from 0.5 at the left to 1
        // at the right.
        if (y > height * 3 / 4) return 0.5f + 0.5f * u;    // translucent band
        return 1.0f;
    }
    // Flat blocks in the middle, hue bands on the right, gradients elsewhere.
    if (x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2) {
        const float block[3] = {0.85f, 0.2f, 0.25f};
        return block[c];
    }
    // From x = 62 at width 83; rows 0 to 4 favour red, 5 to 9 green, 10 to 14 blue, and the cycle
    // repeats, with brightness rising down the picture.
    if (x >= width * 3 / 4) {
        const int band = (y / 5) % 3;
        const float bright = 0.3f + 0.6f * v;
        return c == band ? bright : bright * 0.4f;
    }
    const float ramps[3] = {u, v, 0.5f + 0.5f * std::sin(6.0f * u + 4.0f * v)};
    return ramps[c];
}

}  // namespace

const char* DepthName(Depth depth) {
    switch (depth) {
        case Depth::k8:
            return "8bit";
        case Depth::k16:
            return "16bit";
        case Depth::kFloat:
            break;
    }
    return "float";
}

// ostrel-render names the float depth by its bit count, 32.
const char* RenderDepthOption(Depth depth) {
    switch (depth) {
        case Depth::k8:
            return "8";
        case Depth::k16:
            return "16";
        case Depth::kFloat:
            break;
    }
    return "32";
}

// PNG holds only integer channels, so float pictures go to TIFF.
const char* Extension(Depth depth) { return depth == Depth::kFloat ? ".tif" : ".png"; }

bool WritePicture(const std::string& path, int width, int height, Depth depth) {
    // Interleaved RGBA; the count is taken in size_t before multiplying.
    std::vector<float> values(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                values[(static_cast<size_t>(y) * width + x) * 4 + c] =
                    PictureValue(x, y, c, width, height);
            }
        }
    }
    // OIIO quantises the floats to the file's integers, rounding to nearest.
    return ostrel_test::WriteImage(path, width, height, 4, TypeOf(depth), OIIO::TypeDesc::FLOAT,
                                   values.data());
}

Stored ReadStored(const std::string& path) {
    Stored stored;
    ostrel_test::ImageContents contents = ostrel_test::ReadImage(path);
    // ReadImage reports a failed read with width 0; the failure is recorded and the read's data is
    // left out.
    if (contents.width == 0) {
        ADD_FAILURE() << path << ": " << contents.error;
        return stored;
    }
    // The depth comes from the file, not the request, so SameStored catches a saver that wrote
    // another depth.
    if (contents.format == OIIO::TypeDesc::UINT8) {
        stored.depth = Depth::k8;
    } else if (contents.format == OIIO::TypeDesc::UINT16) {
        stored.depth = Depth::k16;
    } else if (contents.format == OIIO::TypeDesc::FLOAT) {
        stored.depth = Depth::kFloat;
    } else {
        ADD_FAILURE() << path << ": channels of " << contents.format;
        return stored;
    }
    stored.bytes.assign(contents.raw.begin(), contents.raw.end());
    stored.width = contents.width;
    stored.height = contents.height;
    stored.channels = contents.channels;
    return stored;
}

ostrel_test::ProcessResult RunRender(const std::string& input,
                                     const std::vector<std::string>& options, Depth depth,
                                     const std::string& output) {
    std::vector<std::string> command = {OSTREL_RENDER_BINARY, "--quiet", "--depth",
                                        RenderDepthOption(depth)};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(input);
    command.push_back(output);
    return ostrel_test::RunProcess(command);
}

::testing::AssertionResult SameStored(const Stored& expected, const Stored& actual, Depth depth) {
    if (expected.width == 0 || actual.width == 0) {
        return ::testing::AssertionFailure() << "an image could not be read";
    }
    // Offsets line up only when the sizes, the four channels and both depths all match.
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.channels != 4 || actual.channels != 4 || expected.depth != depth ||
        actual.depth != depth) {
        return ::testing::AssertionFailure()
               << "expected " << expected.width << "x" << expected.height << "x"
               << expected.channels << " " << DepthName(expected.depth) << ", got " << actual.width
               << "x" << actual.height << "x" << actual.channels << " " << DepthName(actual.depth)
               << " (wanted " << DepthName(depth) << ")";
    }
    // For example, 83x57 at 16 bits is 37848 bytes, or 8 bytes a pixel.
    const size_t pixel_bytes = expected.bytes.size() / (static_cast<size_t>(expected.width) *
                                                        static_cast<size_t>(expected.height));
    for (size_t offset = 0; offset < expected.bytes.size(); offset += pixel_bytes) {
        if (std::memcmp(&expected.bytes[offset], &actual.bytes[offset], pixel_bytes) == 0) {
            continue;
        }
        // Pixel 90 at width 83 is reported as (7, 1).
        const size_t pixel = offset / pixel_bytes;
        std::ostringstream values;
        for (int c = 0; c < 4; ++c) {
            const size_t at = offset + c * (pixel_bytes / 4);
            if (depth == Depth::k8) {
                // Unary + prints the byte as a number rather than a character.
                values << " " << +expected.bytes[at] << "/" << +actual.bytes[at];
            } else if (depth == Depth::k16) {
                uint16_t e, a;
                std::memcpy(&e, &expected.bytes[at], 2);
                std::memcpy(&a, &actual.bytes[at], 2);
                values << " " << e << "/" << a;
            } else {
                float e, a;
                std::memcpy(&e, &expected.bytes[at], 4);
                std::memcpy(&a, &actual.bytes[at], 4);
                values << " " << e << "/" << a;
            }
        }
        return ::testing::AssertionFailure()
               << "pixel (" << pixel % expected.width << ", " << pixel / expected.width
               << ") differs, RGBA expected/actual:" << values.str();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace ostrel_gegl_test
