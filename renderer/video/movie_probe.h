// What ffprobe says of a movie file, and ffmpeg's own words for a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/outcome.h"

namespace ostrel_render {

struct MovieFacts {
    int video_index = -1;
    int width = 0, height = 0;  // of the frames upright, as players show them
    std::string pix_fmt;
    bool deep = false;  // more than 8 bits per sample
    double frame_rate = 0.0;
    bool constant_rate = false;
    double start_time = 0.0;
    int64_t frame_estimate = 0;  // 0: unknown
    std::string color_range, color_space, color_transfer, color_primaries;
    double rotation = 0.0;  // degrees, counter-clockwise, as ffprobe shows it
    bool has_audio = false;
    std::vector<std::string> audio_codecs;
    std::vector<std::string> subtitle_codecs;
};

// Reads the facts of the movie at `path`; a file ffprobe cannot read, or one
// without a video stream, is a usage error in ffprobe's words.
Outcome ProbeMovie(const std::string& path, MovieFacts* facts);

// What ffmpeg said on its standard error (its last lines), or why it said
// nothing: not installed, or a bare exit status.
std::string FfmpegSays(const std::string& errors, int status);

}  // namespace ostrel_render
