// Image files for the tests: written and read back through OpenImageIO with
// alpha left exactly as stored, at any channel type, and the pieces of a PNG
// made byte by byte. Only in builds that have OpenImageIO (the
// ostrel_test_image_files library).
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ostrel_test {

// Writes `channels`-channel pixels given as `data_type` into a file of
// `file_type`, rows top to bottom; OpenImageIO converts between the two,
// rounding to nearest. False with a test failure if OpenImageIO refuses.
bool WriteImage(const std::string& path, int width, int height, int channels,
                OIIO::TypeDesc file_type, OIIO::TypeDesc data_type, const void* pixels);

template <typename Channel>
bool WriteImage(const std::string& path, int width, int height, int channels,
                const std::vector<Channel>& pixels) {
    const OIIO::TypeDesc type(OIIO::BaseTypeFromC<Channel>::value);
    return WriteImage(path, width, height, channels, type, type, pixels.data());
}

struct ImageContents {
    int width = 0;
    int height = 0;
    int channels = 0;
    OIIO::TypeDesc format;
    std::vector<unsigned char> raw;  // in the file's own type
    std::string error;               // why it could not be read

    // Channel `c` of pixel (x, y); Channel must be the file's type.
    template <typename Channel>
    Channel At(int x, int y, int c) const {
        Channel value;
        std::memcpy(
            &value,
            raw.data() + ((static_cast<size_t>(y) * width + x) * channels + c) * sizeof(Channel),
            sizeof(Channel));
        return value;
    }
};

// Reads the file as stored; width 0, and `error` set, when it cannot be read.
ImageContents ReadImage(const std::string& path);

// The pieces of a PNG made byte by byte, for files whose header lies.
std::string BigEndian(uint32_t value);
std::string PngChunk(const std::string& type, const std::string& data);

}  // namespace ostrel_test
