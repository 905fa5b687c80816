// What reading and writing image files share: where the pixels sit, the file
// types that hold a frame's channels, and the wording of reasons.
#pragma once

#include <OpenImageIO/typedesc.h>

#include <string>
#include <vector>

#include "renderer/image_io/pixel_conversion.h"

OIIO_NAMESPACE_BEGIN
class ImageInput;
class ImageSpec;
OIIO_NAMESPACE_END

namespace ostrel_render {

// Where the pixels sit: the data window (the pixels the file holds) inside
// the display window, as OpenEXR and TIFF store them.
struct ImageWindows {
    int x = 0, y = 0;  // data window origin
    int width = 0, height = 0;
    int full_x = 0, full_y = 0;
    int full_width = 0, full_height = 0;

    bool trivial() const {
        return x == 0 && y == 0 && full_x == 0 && full_y == 0 && full_width == width &&
               full_height == height;
    }
};

// How the picture is shown, beyond its pixels: a viewer turns it by its
// orientation (1 upright, to 8, as Exif numbers them) and stretches it by its
// pixel aspect ratio.
struct ImageDisplay {
    int orientation = 1;
    float pixel_aspect_ratio = 1.0f;

    bool plain() const { return orientation == 1 && pixel_aspect_ratio == 1.0f; }
};

// Frames are down-sampled by keeping every N-th pixel of every N-th row.
inline int DownsampledSize(int size, int downsample) { return (size - 1) / downsample + 1; }
// Both windows at 1/N: origins rounded down, sizes as the frame's.
ImageWindows DownsampledWindows(const ImageWindows& windows, int downsample);

// The file type in which channels of `data` are read.
OIIO::TypeDesc FileTypeOf(FileData data);
// The file type that holds a frame's channels exactly.
OIIO::TypeDesc FileTypeOfFrame(PF_PixelFormat format);

// Rows `first` to `last` - 1 (file coordinates) of the opened file's data
// window, channels 0 to `channels` - 1, as `type` into `data`, contiguous;
// whole tiles where the file is tiled. The library's own conversion of
// scanlines buffers 64 MiB at once whatever is read: those rows are read as
// stored into `native`, sized to them, and converted here.
bool ReadRows(OIIO::ImageInput* input, const OIIO::ImageSpec& stored, int first, int last,
              int channels, OIIO::TypeDesc type, void* data, std::vector<unsigned char>* native);

// "the image library gave no reason" instead of an empty string.
std::string ReasonOrNone(const std::string& reason);
// strerror(errno), for the system call that just failed.
std::string SystemReason();
// "640x480"
std::string SizeText(int width, int height);

}  // namespace ostrel_render
