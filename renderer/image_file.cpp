/*
 * Helpers used when reading and writing images. They scale an image's data and display windows
 * down by an integer factor, map stored sample kinds and frame pixel formats to the image
 * library's channel types, and turn library error text, errno and sizes into parts of messages.
 */
#include "renderer/image_file.h"

#include <cerrno>
#include <cstring>

namespace ostrel_render {
namespace {

// Rounds towards minus infinity, for origins left or above of zero.
int FloorDivide(int value, int divisor) {
    const int quotient = value / divisor;
    // C++ division truncates towards zero, so one is taken off when a negative value leaves a
    // remainder: -5 / 2 gives -2 with remainder -1, corrected to -3, while 5 / 2 stays 2.
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

// Origins are floor-divided, so a window starting at x = -5 with factor 2 starts at -3 rather than
// -2, and sizes go through DownsampledSize.
ImageWindows DownsampledWindows(const ImageWindows& windows, int downsample) {
    ImageWindows scaled;
    scaled.x = FloorDivide(windows.x, downsample);
    scaled.y = FloorDivide(windows.y, downsample);
    scaled.width = DownsampledSize(windows.width, downsample);
    scaled.height = DownsampledSize(windows.height, downsample);
    scaled.full_x = FloorDivide(windows.full_x, downsample);
    scaled.full_y = FloorDivide(windows.full_y, downsample);
    scaled.full_width = DownsampledSize(windows.full_width, downsample);
    scaled.full_height = DownsampledSize(windows.full_height, downsample);
    return scaled;
}

// kFloat, and any value the switch does not list, falls through to FLOAT.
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
    return host_arithmetic::VisitPixelFormat(format, OIIO::TypeDesc(), [](auto frame_type) {
        using FileChannel = typename FileChannelOf<typename decltype(frame_type)::Pixel>::Type;
        return OIIO::TypeDesc(OIIO::BaseTypeFromC<FileChannel>::value);
    });
}

// Only trailing newlines and spaces are stripped: "bad header \n" becomes "bad header", and a
// reason that is empty or all blanks becomes the fixed fallback text.
std::string ReasonOrNone(const std::string& reason) {
    std::string trimmed = reason;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' '))
        trimmed.pop_back();
    return trimmed.empty() ? "the image library gave no reason" : trimmed;
}

// Reads errno when called, so it must run before any other call that may change errno.
std::string SystemReason() { return std::strerror(errno); }

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace ostrel_render
