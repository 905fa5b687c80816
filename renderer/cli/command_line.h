// ostrel-render's command line. The effect's controls are options too; they
// are known only once the effect has registered them, so the plug-in option
// is found first, then the whole line is parsed against the controls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/cli/control_options.h"
#include "renderer/frames/frame_sequence.h"
#include "renderer/outcome.h"

namespace ostrel_render {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool list_params = false;
    bool quiet = false;
    bool skip_bad_frames = false;
    bool allow_lossy = false;
    std::string input;
    std::string output;
    std::string plugin;  // empty: the module beside the renderer
    int depth = 0;       // 8, 16 or 32; 0: from the input file
    int downsample = 1;
    int jobs = 1;
    uint64_t memory_limit = 0;  // bytes; 0: half of the physical memory
    bool sequence = false;      // --frames given
    FrameList frames;
    std::string frames_text;    // --frames's list as given (the last one)
    FramePattern input_pattern;
    FramePattern output_pattern;
    std::vector<ControlValue> controls;  // in the order given; a later value wins
    // --frame-record's file, where each frame's end is recorded; empty: none.
    std::string frame_record;
    // A movie's encoding: --codec, --crf, --ffmpeg-options (split at spaces).
    std::string codec;
    int crf = -1;
    std::vector<std::string> ffmpeg_options;
    // Every option as read, in order, "-h" as "--help": a program that hands
    // the line on (ostrel-farm's tasks) takes it from here instead of
    // reading the arguments again.
    struct GivenOption {
        std::string name;  // "--jobs"
        std::string value;
        bool flag = false;  // takes no value
    };
    std::vector<GivenOption> options;
};

// --plugin's value, if given, and whether help is asked for, before parsing.
// The value is a path: a bare name is a file in the current directory.
std::string FindPluginOption(const std::vector<std::string>& arguments);
bool AsksForHelp(const std::vector<std::string>& arguments);
// --version answers without loading the effect, as a broken install still
// has to say what it is.
bool AsksForVersion(const std::vector<std::string>& arguments);

// Status 2 with a message naming the option and what it takes.
Outcome ParseCommandLine(const std::vector<std::string>& arguments,
                         const std::vector<ControlDescription>& controls, CommandLine* line);

// The options besides the effect's controls and the exit statuses, as
// --help and the manual page both describe them.
struct OptionHelp {
    const char* option;       // "--depth"
    const char* placeholder;  // "8|16|32"; empty for a flag
    const char* text;         // one paragraph, unwrapped
};
std::vector<OptionHelp> RenderingOptions();
struct ExitStatusHelp {
    int status;
    const char* text;
};
std::vector<ExitStatusHelp> ExitStatuses();
// A control's line of help: its name, the definition's hint when the effect
// is this one, and the values it takes.
std::string ControlHelp(const ControlDescription& control);

// --help's text; the controls' options are listed when known.
std::string UsageText(const std::vector<ControlDescription>& controls);

}  // namespace ostrel_render
