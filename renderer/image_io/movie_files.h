// Which files are movies, and how a movie output is encoded: the output's
// extension chooses the container and a codec that players read, at a
// visually lossless quality or losslessly; options choose others.
#pragma once

#include <string>
#include <vector>

#include "renderer/outcome.h"
#include "renderer/image_io/pixel_conversion.h"

namespace ostrel_render {

// A movie by its extension (mp4, mov, mkv, webm, avi and the other
// containers ffmpeg reads), or, for an existing file, by its first bytes.
bool IsMovieFile(const std::string& path);
// A name whose extension is a movie container that can be written.
bool IsMovieOutputName(const std::string& path);

// What the encoding ffmpeg is told, after the frames arrive as RGBA.
struct MovieEncoding {
    std::string muxer;                   // ffmpeg's name of the container
    std::string codec;                   // ffmpeg's name of the video encoder
    std::vector<std::string> arguments;  // the encoder's options, the user's last
    bool lossless = false;               // every frame is read back and compared
    bool yuv = false;                    // the frames become YUV: a colour matrix applies
    // The encoder's pixels hold no alpha: 8-bit frames go to it as RGB, a
    // quarter fewer bytes through the pipe and its conversion.
    bool opaque = false;
    std::string description;             // "H.264 (yuv420p, crf 16) in MP4"
};

struct EncodingRequest {
    std::string output;
    RenderDepth depth = RenderDepth::k8;
    int width = 0, height = 0;
    std::string codec;  // --codec; empty: the container's own
    int crf = -1;       // --crf; -1: the codec's default here
    std::vector<std::string> ffmpeg_options;
    bool allow_lossy = false;
};

// Status 2 for an output that is not a movie container we write, or a
// lossy choice without --allow-lossy. *warning says what is approximate.
Outcome ChooseEncoding(const EncodingRequest& request, MovieEncoding* encoding,
                       std::string* warning);

}  // namespace ostrel_render
