// The output formats' rules: which formats hold a render exactly at its
// depth, what a lossy one loses, and what to write instead. A format is
// judged in memory before anything is rendered: a probe row tells whether
// its writer keeps the type, since writers quietly narrow what they cannot
// store. A new output format needs nothing here when it holds RGBA exactly;
// one that loses values whatever it is given is named in IsLossyFormat.
#pragma once

#include <string>

#include "renderer/image_io/image_file.h"
#include "renderer/outcome.h"

namespace ostrel_render {

// What the output is asked to be.
struct OutputRequest {
    std::string path;
    RenderDepth depth = RenderDepth::k8;
    int width = 0, height = 0;
    ImageWindows windows;      // kept where the format can hold them
    ImageDisplay display;      // kept where the format can hold it
    bool allow_lossy = false;  // lossy or palette formats, channels or bits dropped
};

// How the judged format stores the render.
struct OutputFormat {
    std::string name;       // OpenImageIO's name of the format
    int channels = 4;       // 3 where it drops alpha (lossy allowed)
    bool narrowed = false;  // its writer stores fewer bits (lossy allowed)
};

// Refuses (status 2, suggesting a format that can) a format that cannot
// hold four channels at the depth exactly, or stores nothing that can be
// read back, unless the request allows a lossy output; then *warning says
// what is lost, and what of the input's windows the format cannot hold.
// Makes no file.
Outcome JudgeOutputFormat(const OutputRequest& request, OutputFormat* format,
                          std::string* warning);

// The formats to write instead of one that cannot hold a render at `depth`.
std::string FormatSuggestion(RenderDepth depth);

}  // namespace ostrel_render
