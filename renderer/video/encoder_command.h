// The encoding ffmpeg's command line: the rendered frames from a pipe, with
// the input's sound, subtitles, chapters, metadata and colour description
// where the output's container can hold them.
#pragma once

#include <string>
#include <vector>

#include "renderer/cli/command_line.h"
#include "renderer/image_io/movie_files.h"
#include "renderer/video/movie_probe.h"

namespace ostrel_render {

// The encoder's arguments, reading Matroska frames on its standard input and
// writing the output to its descriptor 3. `first_seconds`: the first rendered
// frame's time; `time_base`: the frames' time base as "num/den". What is
// left out of the input is said in `warning`.
std::vector<std::string> EncoderCommand(const CommandLine& line, const MovieFacts& facts,
                                        const MovieEncoding& encoding, double first_seconds,
                                        const std::string& time_base, std::string* warning);

// A time as ffmpeg's options take it: seconds, six decimals.
std::string Seconds(double seconds);

}  // namespace ostrel_render
