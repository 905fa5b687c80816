#include "renderer/image_io/pixel_conversion.h"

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

}  // namespace ostrel_render
