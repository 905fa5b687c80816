/*
 * Maps a --depth to the host's pixel format, a file's channel type to the depth it renders at, a
 * depth to its printed name, and a size and depth to the bytes of one host frame.
 */
#include "renderer/image_io/pixel_conversion.h"

#include "host_arithmetic/world.h"

namespace ostrel_render {

PF_PixelFormat PixelFormatOf(RenderDepth depth) {
    switch (depth) {
        case RenderDepth::k8:
            return PF_PixelFormat_ARGB32;
        case RenderDepth::k16:
            return PF_PixelFormat_ARGB64;
        case RenderDepth::k32:
            break;
    }
    return PF_PixelFormat_ARGB128;
}

RenderDepth NaturalDepthOf(FileData data) {
    switch (data) {
        case FileData::k8Bit:
            return RenderDepth::k8;
        case FileData::k16Bit:
            return RenderDepth::k16;
        case FileData::kFloat:
            break;
    }
    return RenderDepth::k32;
}

const char* DepthName(RenderDepth depth) {
    switch (depth) {
        case RenderDepth::k8:
            return "8-bit";
        case RenderDepth::k16:
            return "16-bit";
        case RenderDepth::k32:
            break;
    }
    return "32-bit float";
}

// Padding pixels are added to the row width before it is multiplied by the height and the bytes
// per pixel; the product is a double, so large sizes cannot overflow an int.
double FrameBytes(int width, int height, RenderDepth depth) {
    return (static_cast<double>(width) + host_arithmetic::World::kRowPaddingPixels) * height *
           host_arithmetic::BytesPerPixel(PixelFormatOf(depth));
}

}  // namespace ostrel_render
