/*
 * Turns the argument vector into a CommandLine and builds the --help text. FindPluginOption,
 * AsksForHelp and AsksForVersion scan the raw arguments before the effect is loaded.
 * ParseCommandLine then needs the effect's ControlDescription list, because any option that is not
 * one of the fixed rendering options is looked up among the controls and parsed by
 * ParseControlValue. Every option read is also appended to line->options as written. UsageText
 * joins the control lines, RenderingOptions and ExitStatuses, and HelpLine and Fill wrap each
 * entry at 80 columns under a text column of 27.
 */
#include "renderer/cli/command_line.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <sstream>

#include "effect_definition/controls.h"
#include "renderer/image_io/movie_files.h"

namespace ostrel_render {
namespace {

// Upper bound that ParseBoundedInteger applies to --jobs; a larger value is refused as bad usage,
// not clamped.
constexpr int kMaxJobs = 256;

// One argument split at its first '='; the name keeps its leading dashes.
struct OptionText {
    std::string name;   // "--width"
    std::string value;  // after '=' when written "--width=5"
    bool has_value = false;
};

// Splits only at the first '=', so "--ffmpeg-options=-x=1" gives the name "--ffmpeg-options" and
// the value "-x=1". Without '=', substr(0, npos) keeps the whole argument as the name. "--crf="
// differs from "--crf": it has an empty value with has_value true.
OptionText SplitOption(const std::string& argument) {
    OptionText option;
    const size_t equals = argument.find('=');
    option.name = argument.substr(0, equals);
    if (equals != std::string::npos) {
        option.value = argument.substr(equals + 1);
        option.has_value = true;
    }
    return option;
}

// Only text that from_chars consumes whole is accepted, after a leading '+' before a digit is
// dropped, since from_chars itself refuses '+'. "12x", " 12", an empty string and numbers beyond
// int's range all fail.
bool ParseInteger(const std::string& given, int* value) {
    const std::string text = WithoutPlusSign(given);
    const char* end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, *value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Leaves *value untouched when it refuses. The message names the option and its bounds, for
// example --jobs "300": --jobs takes an integer from 1 to 256.
Outcome ParseBoundedInteger(const std::string& option, const std::string& text, int low, int high,
                            int* value) {
    int number = 0;
    if (!ParseInteger(text, &number) || number < low || number > high) {
        return Outcome::Usage(option + " \"" + text + "\": " + option + " takes an integer from " +
                              std::to_string(low) + " to " + std::to_string(high));
    }
    *value = number;
    return Outcome::Ok();
}

// Bytes, or a number with K, M, G or T (binary multiples), as in "512M".
Outcome ParseMemorySize(const std::string& given, uint64_t* bytes) {
    const std::string text = WithoutPlusSign(given);
    const Outcome refused = Outcome::Usage(
        "--memory-limit \"" + given +
        "\": --memory-limit takes a size of at least 1M: bytes, or a number followed by K, M, G "
        "or T");
    // Counts the leading decimal digits; everything after them is the unit.
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // At most 15 digits keeps the number below 10^15, so stoull cannot throw. No digits at all, as
    // in "M" or "-5", is refused.
    if (digits == 0 || digits > 15) return refused;
    uint64_t number = std::stoull(text.substr(0, digits));
    std::string unit = text.substr(digits);
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "MiB" and "MB" both become "M" (likewise for K, G, T), and a bare "B" means bytes. The
    // comparison works in any case because the unit was upper-cased above.
    if (unit.size() == 3 && unit.substr(1) == "IB") unit.resize(1);
    if (unit.size() == 2 && unit[1] == 'B') unit.resize(1);
    int shift = 0;
    if (unit == "K") {
        shift = 10;
    } else if (unit == "M") {
        shift = 20;
    } else if (unit == "G") {
        shift = 30;
    } else if (unit == "T") {
        shift = 40;
    } else if (!unit.empty() && unit != "B") {
        return refused;
    }
    // Refuses a number whose shift would lose high bits; for example "99999999T" is refused here
    // instead of wrapping.
    if (shift > 0 && number > (UINT64_MAX >> shift)) return refused;
    number <<= shift;
    // The result must be at least 1 MiB. "512M" is 512 << 20 = 536870912 and is accepted; "1023K"
    // is 1047552 and is refused.
    if (number < (uint64_t{1} << 20)) return refused;
    *bytes = number;
    return Outcome::Ok();
}

// Linear search on the exact option text. If two controls produce the same option name, the first
// one wins. The pointer refers into `controls` and stays valid only while that vector lives.
const ControlDescription* FindControl(const std::vector<ControlDescription>& controls,
                                      const std::string& option) {
    for (const ControlDescription& control : controls) {
        if (control.option == option) return &control;
    }
    return nullptr;
}

}  // namespace

// Scans only up to "--", and a later --plugin overwrites an earlier one. A trailing "--plugin"
// with no value leaves whatever was found before.
std::string FindPluginOption(const std::vector<std::string>& arguments) {
    std::string plugin;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--") break;
        const OptionText option = SplitOption(arguments[i]);
        if (option.name != "--plugin") continue;
        if (option.has_value) {
            plugin = option.value;
        } else if (i + 1 < arguments.size()) {
            plugin = arguments[++i];
        }
    }
    // The loader would search the library path for a name without a slash.
    if (!plugin.empty() && plugin.find('/') == std::string::npos) plugin = "./" + plugin;
    return plugin;
}

// Only an exact "--help" or "-h" before any "--" counts; "--help=x" is not recognised here.
bool AsksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") return false;
        if (argument == "--help" || argument == "-h") return true;
    }
    return false;
}

// Same rule as AsksForHelp, for the exact word "--version".
bool AsksForVersion(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") return false;
        if (argument == "--version") return true;
    }
    return false;
}

// Resets *line first, so no earlier contents survive. On a refusal, *line holds whatever was
// parsed up to the failing option.
Outcome ParseCommandLine(const std::vector<std::string>& arguments,
                         const std::vector<ControlDescription>& controls, CommandLine* line) {
    *line = CommandLine{};
    std::vector<std::string> positional;
    bool options_done = false;

    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-", anything not starting with '-', and everything after "--" are file names.
        if (options_done || argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_done = true;
            continue;
        }
        // "-h" is the only short option. It is recorded under "--help" so that line->options holds
        // a single spelling.
        if (argument == "-h") {
            line->help = true;
            line->options.push_back({"--help", "", true});
            continue;
        }
        const OptionText option = SplitOption(argument);
        // The control is looked up for every option. The fixed option names are tested first in
        // the chain below, so they take precedence over a control with the same option name.
        const ControlDescription* control = FindControl(controls, option.name);
        const bool is_flag = option.name == "--help" || option.name == "--version" ||
                             option.name == "--list-params" ||
                             option.name == "--quiet" || option.name == "--skip-bad-frames" ||
                             option.name == "--allow-lossy" ||
                             (control != nullptr && control->kind == ControlKind::kCheckbox);
        // Refuses a flag written with '=', even with an empty value, because has_value is then
        // true.
        if (is_flag && option.has_value) {
            return Outcome::Usage(option.name + " takes no value");
        }
        std::string value = option.value;
        // An option written without '=' takes the next argument, whatever it is. For example,
        // "--codec --quiet" sets the codec to "--quiet", and "--crf -5" reaches the range check as
        // "-5".
        if (!is_flag && !option.has_value) {
            if (i + 1 >= arguments.size()) {
                return Outcome::Usage(option.name + " needs a value" +
                                      (control != nullptr ? "; " + control->name + " takes " +
                                                                DescribeValidValues(*control)
                                                          : std::string()));
            }
            value = arguments[++i];
        }
        // The option is recorded before its value is checked; a refusal below returns anyway.
        line->options.push_back({option.name, value, is_flag});

        Outcome outcome;
        if (option.name == "--help") {
            line->help = true;
        } else if (option.name == "--version") {
            line->version = true;
        } else if (option.name == "--list-params") {
            line->list_params = true;
        } else if (option.name == "--quiet") {
            line->quiet = true;
        } else if (option.name == "--skip-bad-frames") {
            line->skip_bad_frames = true;
        } else if (option.name == "--allow-lossy") {
            line->allow_lossy = true;
        } else if (option.name == "--memory-limit") {
            outcome = ParseMemorySize(value, &line->memory_limit);
        } else if (option.name == "--plugin") {
            // Stored exactly as given. The "./" prefix is added only by FindPluginOption.
            if (value.empty())
                return Outcome::Usage("--plugin needs the path of the effect module");
            line->plugin = value;
        } else if (option.name == "--frame-record") {
            if (value.empty()) return Outcome::Usage("--frame-record needs a file");
            line->frame_record = value;
        } else if (option.name == "--depth") {
            // The comparison happens after dropping a '+', so "+16" passes but "08" and "16.0" do
            // not. The stoi call below cannot fail because the text is one of the three strings.
            const std::string depth = WithoutPlusSign(value);
            if (depth != "8" && depth != "16" && depth != "32") {
                return Outcome::Usage("--depth \"" + value + "\": --depth takes 8, 16 or 32");
            }
            line->depth = std::stoi(depth);
        } else if (option.name == "--downsample") {
            outcome = ParseBoundedInteger("--downsample", value, 1, INT32_MAX, &line->downsample);
        } else if (option.name == "--jobs") {
            outcome = ParseBoundedInteger("--jobs", value, 1, kMaxJobs, &line->jobs);
        } else if (option.name == "--codec") {
            if (value.empty()) return Outcome::Usage("--codec needs the name of an ffmpeg video encoder");
            line->codec = value;
        } else if (option.name == "--crf") {
            // Accepts 0 to 63. Without --crf, the value stays at -1.
            outcome = ParseBoundedInteger("--crf", value, 0, 63, &line->crf);
        } else if (option.name == "--ffmpeg-options") {
            // Splits at whitespace with no quoting, so a single ffmpeg argument cannot contain a
            // space. Repeated --ffmpeg-options append to the list instead of replacing it.
            std::istringstream words(value);
            for (std::string word; words >> word;) line->ffmpeg_options.push_back(word);
        } else if (option.name == "--frames") {
            // The flag is set before the list is parsed. A later --frames replaces frames_text.
            line->sequence = true;
            line->frames_text = value;
            outcome = ParseFrameList(value, &line->frames);
        } else if (control != nullptr) {
            ControlValue parsed;
            // Every valid control value is appended in order, so a control given twice appears
            // twice.
            outcome = ParseControlValue(*control, value, &parsed);
            if (outcome.ok()) line->controls.push_back(parsed);
        } else {
            return Outcome::Usage("unknown option " + option.name +
                                  " (--help lists the options, --list-params the effect's "
                                  "controls)");
        }
        // The first failing option ends the parse with that option's message.
        if (!outcome.ok()) return outcome;
    }

    // Help, version and control listing skip the file checks, but every option has already been
    // parsed, so a bad one still fails.
    if (line->help || line->version || line->list_params) return Outcome::Ok();
    // Exactly two file names are required. With three or more, the message quotes the third.
    if (positional.size() != 2) {
        return Outcome::Usage(positional.size() < 2
                                  ? "give an INPUT and an OUTPUT file (--help shows how)"
                                  : "too many files: \"" + positional[2] +
                                        "\" after INPUT and OUTPUT");
    }
    line->input = positional[0];
    line->output = positional[1];

    // Without --frames a name is a file name, whatever characters it holds;
    // a movie's --frames are frames of the clip.
    if (!line->sequence || IsMovieFile(line->input)) return Outcome::Ok();
    Outcome outcome = ParseFramePattern(line->input, &line->input_pattern);
    if (outcome.ok()) outcome = ParseFramePattern(line->output, &line->output_pattern);
    if (!outcome.ok()) return outcome;
    // The message names INPUT whenever the input lacks a pattern, and OUTPUT only when the input
    // has one.
    if (!line->input_pattern.present || !line->output_pattern.present) {
        return Outcome::Usage("--frames " + line->frames_text + ": " +
                              (line->input_pattern.present ? "OUTPUT" : "INPUT") +
                              " needs a frame pattern (# for four digits, @ for one, or %04d)");
    }
    return Outcome::Ok();
}

// Entries appear in --help in this order. A flag has an empty placeholder, which UsageText detects
// by its first character.
std::vector<OptionHelp> RenderingOptions() {
    return {
        {"--depth", "8|16|32",
         "bits per channel of the render (default: the input's: 8-bit file 8, 16-bit file 16, "
         "half or float file 32); the output is written at this depth"},
        {"--downsample", "N",
         "render at 1/N resolution, keeping every N-th pixel of every N-th row (default 1)"},
        {"--frames", "LIST",
         "render a sequence: INPUT and OUTPUT hold a frame pattern (# four digits, @ one digit, "
         "or %04d); LIST is A-B, A-BxS (every S-th frame) or several separated by commas; for "
         "a movie, the frames of the clip to render, counted from 0"},
        {"--jobs", "N", "render N frames of a sequence or a movie at once (default 1)"},
        {"--skip-bad-frames", "", "go on after a frame fails (the exit status still says so)"},
        {"--memory-limit", "SIZE",
         "the memory that the render may allocate, as bytes or with K, M, G or T, at least 1M "
         "(default: half of the physical memory, shared by the --jobs); a larger frame is "
         "refused before any of it is read"},
        {"--allow-lossy", "",
         "accept a lossy or palette output format (JPEG, GIF, WebP...) or one that drops alpha "
         "or bits; the output is then approximate, and a warning says so"},
        {"--codec", "NAME",
         "a movie's ffmpeg video encoder (default: by OUTPUT's extension: .mp4 H.264, .mov "
         "ProRes 4444, .webm VP9, .mkv and .avi FFV1); one that is lossy needs --allow-lossy"},
        {"--crf", "N", "a movie's constant rate factor for encoders that take one (needs "
         "--allow-lossy)"},
        {"--ffmpeg-options", "\"ARGS\"",
         "more options for ffmpeg's encoding of a movie, separated by spaces, after ours"},
        {"--plugin", "PATH",
         "the effect module's file (default: the one beside ostrel-render, else the installed "
         "one); a bare name is a file in this directory"},
        {"--frame-record", "FILE",
         "append a line per frame to FILE as it finishes: the frame, its exit status, the output "
         "and the device, inode, size and modification time of the file written, and the message; "
         "fields key=value separated by tabs, backslashes, tabs and line breaks escaped"},
        {"--list-params", "", "list the effect's controls as it registers them, and exit"},
        {"--quiet", "", "no progress bar"},
        {"--help", "", "this text"},
        {"--version", "", "print the version and the commit it was built from, and exit"},
    };
}

// 129, 130 and 143 follow the shell convention of 128 plus the signal number: SIGHUP 1, SIGINT 2,
// SIGTERM 15.
std::vector<ExitStatusHelp> ExitStatuses() {
    return {
        {0, "every input pixel was read and every output byte reached the disk"},
        {1, "the effect failed, or an output could not be written completely"},
        {2,
         "bad usage, a bad control value, an input that cannot be read completely, a frame "
         "too large for the memory budget, or an output format that cannot hold the render "
         "exactly (nothing written)"},
        {129, "stopped by SIGHUP (nothing more written)"},
        {130, "cancelled with Ctrl-C (nothing more written)"},
        {143, "stopped by SIGTERM (nothing more written)"},
    };
}

std::string ControlHelp(const ControlDescription& control) {
    // The effect's definition says what the control does; a module's control
    // that it does not know (another build, a test's effect) has no hint.
    const ParamIndex known = effect_definition::IndexOf(control.name.c_str());
    std::string hint;
    // A name that IndexOf maps to ParamInput, or to an index other than the module's own, gets no
    // hint.
    if (known != ParamInput && known == control.index) {
        hint = effect_definition::Control(known).hint;
        // Lower-cases only a leading capital followed by a lower-case letter. "Blur amount"
        // becomes "blur amount", while an initialism such as "RGB mix" keeps its capitals.
        if (hint.size() > 1 && std::islower(static_cast<unsigned char>(hint[1])))
            hint[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(hint[0])));
        hint += "; ";
    }
    return control.name + ": " + hint + DescribeValidValues(control);
}

namespace {

// Text filled into lines of at most 80 columns; it starts at `column` and
// every further line is indented by `indent`.
std::string Fill(const std::string& text, size_t indent, size_t column) {
    std::string out;
    bool line_empty = true;
    size_t position = 0;
    // Words are cut at single spaces only. Two spaces in a row give an empty word, which still
    // adds a separating space.
    while (position < text.size()) {
        size_t end = text.find(' ', position);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(position, end - position);
        // Breaks before a word when the space plus the word would pass column 80, but never on an
        // empty line, so an overlong word stands whole on its own line. For example, at column 75
        // the word "options" gives 75 + 1 + 7 = 83, so it moves to a new line indented to 27.
        if (!line_empty && column + 1 + word.size() > 80) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_empty = false;
        // Steps past the space. At the last word this goes one beyond the size, which ends the
        // loop.
        position = end + 1;
    }
    return out;
}

std::string HelpLine(const std::string& left_text, const std::string& text) {
    constexpr size_t kTextColumn = 27;
    std::string left = "  " + left_text;
    // Pads the left part to column 26, plus one space, so the text starts at column 27. "
    // --memory-limit SIZE" is 21 characters and gets padded. A left part of 26 characters or more
    // gets just the one space, and Fill continues from its real column.
    if (left.size() < kTextColumn - 1) left.resize(kTextColumn - 1, ' ');
    left += ' ';
    return left + Fill(text, kTextColumn, left.size()) + "\n";
}

}  // namespace

std::string UsageText(const std::vector<ControlDescription>& controls) {
    std::string text =
        "Usage: ostrel-render [OPTIONS] INPUT OUTPUT\n"
        "\n"
        "Applies the OstrelStrata effect to an image, an image sequence or a movie\n"
        "through the stand-in host and writes the result (always RGBA, alpha\n"
        "unassociated). Movies (.mp4, .mov, .mkv, .webm, .avi...) are decoded and\n"
        "encoded by ffmpeg, their sound and subtitles copied.\n"
        "\n"
        "Effect controls (a control not given keeps the effect's default):\n";
    // An empty control list still produces the rest of the help, with this note in place of the
    // controls.
    if (controls.empty()) {
        text += "  (unknown: the effect module could not be loaded; see --plugin)\n";
    }
    for (const ControlDescription& control : controls) {
        text += HelpLine(control.option + OptionPlaceholder(control), ControlHelp(control));
    }
    text += "\nRendering options:\n";
    for (const OptionHelp& option : RenderingOptions()) {
        // A flag's placeholder is "", which gives no trailing space after the option.
        const std::string placeholder =
            option.placeholder[0] ? std::string(" ") + option.placeholder : "";
        text += HelpLine(option.option + placeholder, option.text);
    }
    text += "\nExit status:\n";
    for (const ExitStatusHelp& status : ExitStatuses()) {
        text += HelpLine(std::to_string(status.status), status.text);
    }
    text +=
        "\n"
        "An existing output is replaced only by a complete file; no temporary file is\n"
        "left behind.\n";
    return text;
}

}  // namespace ostrel_render
