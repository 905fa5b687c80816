/*
 * Shared helpers for reading and writing image files. ReadRows fetches a band of rows from an
 * opened OpenImageIO input into one contiguous buffer. Tiled files and files with mixed channel
 * types are left to the library's conversion. Other files are read as stored into the caller's
 * `native` scratch vector and converted here in chunks. Because callers keep one `native` vector,
 * its allocation carries over from band to band. The other helpers map windows and pixel formats
 * into file terms and word the reasons given in messages.
 */
#include "renderer/image_io/image_file.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ostrel_render {
namespace {

// Rounds towards minus infinity, for origins left or above of zero.
int FloorDivide(int value, int divisor) {
    // C++ division truncates towards zero, so -5 / 4 gives -1 with remainder -1.
    const int quotient = value / divisor;
    // A nonzero remainder on a negative value steps the quotient down once: -5 / 4 becomes -2,
    // while 5 / 4 stays 1 and -4 / 4 stays -1.
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Values converted at a time: the library converts through a float buffer
// of this many on the stack, more on the heap.
constexpr size_t kConvertedAtOnce = 4096;

}  // namespace

bool ReadRows(OIIO::ImageInput* input, const OIIO::ImageSpec& stored, int first, int last,
              int channels, OIIO::TypeDesc type, void* data, std::vector<unsigned char>* native) {
    // A file counts as tiled only when both tile dimensions are set.
    const bool tiled = stored.tile_width > 0 && stored.tile_height > 0;
    // Channels of several types are stored interleaved, tiles in tiles of
    // their own: the library converts those, a row of tiles at a time.
    if (tiled || !stored.channelformats.empty()) {
        // Tiles span the whole data window across, from `stored.x` to `stored.x + stored.width`,
        // and one plane in z.
        return tiled ? input->read_tiles(0, 0, stored.x, stored.x + stored.width, first, last,
                                         stored.z, stored.z + 1, 0, channels, type, data)
                     : input->read_scanlines(0, 0, first, last, stored.z, 0, channels, type,
                                             data);
    }
    const OIIO::TypeDesc file_type = stored.format;
    // The number of values in the band, for example 640 wide × 64 rows × 3 channels = 122880.
    const size_t values = static_cast<size_t>(stored.width) * (last - first) * channels;
    void* target = data;
    // Only a type mismatch needs the scratch buffer; otherwise the native rows land straight in
    // `data`.
    if (file_type != type) {
        native->resize(values * file_type.size());
        target = native->data();
    }
    const bool read = input->read_native_scanlines(0, 0, first, last, stored.z, 0, channels, target);
    // On failure, or when the stored type was already the requested one, the result of the read is
    // final.
    if (!read || file_type == type) return read;
    const unsigned char* from = native->data();
    unsigned char* to = static_cast<unsigned char*>(data);
    // The loop converts in fixed slices, e.g. 10000 values become 4096, 4096 and 1808, so the
    // library's stack buffer always suffices.
    for (size_t done = 0; done < values; done += kConvertedAtOnce) {
        const size_t count = std::min(kConvertedAtOnce, values - done);
        // Offsets are in bytes of each side's own type, because the source and target element
        // sizes differ.
        if (!OIIO::convert_pixel_values(file_type, from + done * file_type.size(), type,
                                        to + done * type.size(), static_cast<int>(count)))
            return false;
    }
    return true;
}

ImageWindows DownsampledWindows(const ImageWindows& windows, int downsample) {
    ImageWindows scaled;
    // Origins use floor division, so x = -5 at 1/2 becomes -3, not -2.
    scaled.x = FloorDivide(windows.x, downsample);
    scaled.y = FloorDivide(windows.y, downsample);
    // Sizes follow the frame's rule: a width of 5 at 1/2 keeps columns 0, 2 and 4, giving 3.
    scaled.width = DownsampledSize(windows.width, downsample);
    scaled.height = DownsampledSize(windows.height, downsample);
    scaled.full_x = FloorDivide(windows.full_x, downsample);
    scaled.full_y = FloorDivide(windows.full_y, downsample);
    scaled.full_width = DownsampledSize(windows.full_width, downsample);
    scaled.full_height = DownsampledSize(windows.full_height, downsample);
    return scaled;
}

// kFloat breaks out of the switch and returns FLOAT, the same as any value the switch does not
// list.
OIIO::TypeDesc FileTypeOf(FileData data) {
    switch (data) {
        case FileData::k8Bit:
            return OIIO::TypeDesc::UINT8;
        case FileData::k16Bit:
            return OIIO::TypeDesc::UINT16;
        case FileData::kFloat:
            break;
    }
    return OIIO::TypeDesc::FLOAT;
}

OIIO::TypeDesc FileTypeOfFrame(PF_PixelFormat format) {
    // The frame's pixel type picks its file channel type through FileChannelOf, which becomes the
    // library's base type.
    return host_arithmetic::VisitPixelFormat(format, OIIO::TypeDesc(), [](auto frame_type) {
        using FileChannel = typename FileChannelOf<typename decltype(frame_type)::Pixel>::Type;
        return OIIO::TypeDesc(OIIO::BaseTypeFromC<FileChannel>::value);
    });
}

std::string ReasonOrNone(const std::string& reason) {
    std::string trimmed = reason;
    // Trailing newlines and spaces are stripped, so "bad header\n" is reported as "bad header".
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' '))
        trimmed.pop_back();
    return trimmed.empty() ? "the image library gave no reason" : trimmed;
}

// Must run before any other call that can change errno.
std::string SystemReason() { return std::strerror(errno); }

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace ostrel_render
