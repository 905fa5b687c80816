/*
 * Writes and reads image files through OpenImageIO with alpha flagged as unassociated, so stored
 * channels are neither multiplied nor divided by alpha. It also assembles PNG chunks byte by byte:
 * a big-endian length, the type, the data, and a checksum computed here. WriteImage reports a
 * problem as a non-fatal test failure and returns false. ReadImage records the problem in the
 * result's error field and returns early.
 */
#include "tests/support/image_files.h"

#include <gtest/gtest.h>

#include <memory>

namespace ostrel_test {

bool WriteImage(const std::string& path, int width, int height, int channels,
                OIIO::TypeDesc file_type, OIIO::TypeDesc data_type, const void* pixels) {
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output) {
        ADD_FAILURE() << path << ": " << OIIO::geterror();
        return false;
    }
    OIIO::ImageSpec image_spec(width, height, channels, file_type);
    image_spec.attribute("oiio:UnassociatedAlpha", 1);
    // A failed open skips the write, and a failed close also counts as failure.
    if (!output->open(path, image_spec) || !output->write_image(data_type, pixels) ||
        !output->close()) {
        ADD_FAILURE() << path << ": " << output->geterror();
        return false;
    }
    return true;
}

ImageContents ReadImage(const std::string& path) {
    ImageContents contents;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path, &config);
    if (!input) {
        contents.error = OIIO::geterror();
        return contents;
    }
    const OIIO::ImageSpec& image_spec = input->spec();
    // Casting to size_t before multiplying keeps large dimensions from overflowing int.
    const size_t values =
        static_cast<size_t>(image_spec.width) * image_spec.height * image_spec.nchannels;
    // A 4×3 RGBA 16-bit file holds 48 values, so it needs 96 bytes.
    contents.raw.resize(values * image_spec.format.size());
    if (!input->read_image(0, 0, 0, image_spec.nchannels, image_spec.format, contents.raw.data())) {
        contents.error = input->geterror();
        return contents;
    }
    // Size fields are filled only after a successful read, so on any failure width stays 0.
    contents.width = image_spec.width;
    contents.height = image_spec.height;
    contents.channels = image_spec.nchannels;
    contents.format = image_spec.format;
    return contents;
}

namespace {

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the constant
        // is XORed in without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace

std::string BigEndian(uint32_t value) {
    // The most significant byte comes first, so 13 becomes 00 00 00 0D.
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string PngChunk(const std::string& type, const std::string& data) {
    // The length counts only the data, while the checksum covers the type and the data.
    return BigEndian(static_cast<uint32_t>(data.size())) + type + data +
           BigEndian(Crc32(type + data));
}

}  // namespace ostrel_test
