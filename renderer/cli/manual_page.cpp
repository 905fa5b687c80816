/*
 * Writes the manual page as one roff string: a fixed head and description, then one tagged
 * paragraph for each effect control, each rendering option and each exit status, taken from the
 * same tables the command line prints, then the fixed files, examples and see-also sections. Text
 * that comes from those tables or from the installed paths goes through Roff. The literal page
 * text is already roff, with its hyphens and backslashes written out by hand. ManualPage keeps no
 * state, so each call builds the page afresh.
 */
#include "renderer/cli/manual_page.h"

#include "renderer/cli/command_line.h"

namespace ostrel_render {

// Text for roff: backslashes and hyphens spelt out, and no line that begins
// with a control character.
std::string Roff(const std::string& text) {
    // Built character by character, so text with no backslash, hyphen or leading dot or quote
    // comes out unchanged.
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            // roff reads a backslash as the start of an escape; \e prints a backslash itself.
            out += "\\e";
        } else if (c == '-') {
            // \- is roff's minus sign, so option names keep hyphens a reader can type:
            // "--edge-color" becomes "\-\-edge\-color".
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A line starting with '.' or '\'' would be read as a request; the zero-width \& in front
    // makes it text, so ".hidden" becomes "\&.hidden".
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

namespace {

// One tagged paragraph. The .TP tag line holds the option in bold and its placeholder in italic,
// and the text follows as the indented body. For --width with N this gives ".TP", then
// "\fB\-\-width\fR \fIN\fR", then the text.
std::string OptionItem(const std::string& option, const std::string& placeholder,
                       const std::string& text) {
    std::string item = ".TP\n\\fB" + Roff(option) + "\\fR";
    // An empty placeholder leaves the bare option as the tag.
    if (!placeholder.empty()) item += " \\fI" + Roff(placeholder) + "\\fR";
    return item + "\n" + Roff(text) + "\n";
}

}  // namespace

std::string ManualPage(const std::vector<ControlDescription>& controls, const ManualFacts& facts) {
    // The .TH line gives the page name, section 1, the date and version from facts, and the
    // manual's title.
    std::string page =
        ".TH OSTREL\\-RENDER 1 \"" + facts.date + "\" \"OstrelStrata " + facts.version +
        "\" \"User Commands\"\n"
        ".SH NAME\n"
        "ostrel\\-render \\- apply the OstrelStrata effect to images, image sequences and movies\n"
        ".SH SYNOPSIS\n"
        ".B ostrel\\-render\n"
        "[\\fIOPTIONS\\fR] \\fIINPUT\\fR \\fIOUTPUT\\fR\n"
        ".br\n"
        ".B ostrel\\-render\n"
        "[\\fIOPTIONS\\fR] \\fB\\-\\-frames\\fR \\fILIST\\fR \\fIINPUT\\fR \\fIOUTPUT\\fR\n"
        ".SH DESCRIPTION\n"
        ".B ostrel\\-render\n"
        "applies the OstrelStrata effect to an image file, or to a sequence of them, through a\n"
        "stand-in for the compositing host and the effect's own entry point, and writes the\n"
        "result: always RGBA, alpha unassociated and kept as stored. The effect redraws the\n"
        "frame as a field of bars: the frame is cut into strips, each strip's middle line is\n"
        "split into runs of similar colour, and each run becomes a rectangle with a border.\n"
        ".PP\n"
        "Anything OpenImageIO reads and writes is accepted: PNG, TIFF, OpenEXR, JPEG (input)\n"
        "and the rest. An 8-bit file renders at 8 bits, a 16-bit file at 16, a half or float\n"
        "file at 32-bit float. A lossy or palette output format, or one that would drop alpha\n"
        "or bits, is refused unless\n"
        ".B \\-\\-allow\\-lossy\n"
        "is given.\n"
        ".PP\n"
        "A movie (mp4, mov, mkv, webm, avi and the other containers ffmpeg reads) is decoded\n"
        "by ffmpeg to RGBA frames (16 bits for a 10- or 12-bit source), each rendered as an\n"
        "image is, and encoded by a second ffmpeg as OUTPUT's extension says: .mp4 H.264, the\n"
        "visually lossless default, .mov ProRes 4444, .webm VP9, .mkv and .avi FFV1 (lossless,\n"
        "every frame compared when read back). Sound, subtitles, timestamps and colour labels\n"
        "are copied;\n"
        ".B \\-\\-frames\n"
        "selects frames of the clip, counted from 0. A cut or damaged movie is an error (2).\n"
        ".PP\n"
        "An existing output is replaced only by a complete file, written to a temporary file\n"
        "beside it, flushed to the disk and renamed into place; no temporary file is left\n"
        "behind, whatever fails. Ctrl-C, SIGTERM and SIGHUP stop the render promptly.\n"
        ".SH OPTIONS\n"
        ".SS \"Effect controls\"\n"
        "Each control of the effect is an option named after it; a control not given keeps\n"
        "the effect's default. They are read from what the effect module registers, so\n"
        ".B \\-\\-list\\-params\n"
        "is the authority for the module in use.\n";
    // Controls appear in the order given, each with the same help text the command line shows for
    // it.
    for (const ControlDescription& control : controls) {
        std::string placeholder = OptionPlaceholder(control);
        // OptionPlaceholder starts with a space for usage lines, and OptionItem puts its own space
        // before the placeholder, so the first one is dropped: " N" becomes "N".
        if (!placeholder.empty() && placeholder[0] == ' ') placeholder.erase(0, 1);
        page += OptionItem(control.option, placeholder, ControlHelp(control));
    }
    page += ".SS \"Rendering options\"\n";
    for (const OptionHelp& option : RenderingOptions()) {
        page += OptionItem(option.option, option.placeholder, option.text);
    }
    page += ".SH \"EXIT STATUS\"\n";
    for (const ExitStatusHelp& status : ExitStatuses()) {
        // Each exit status number is a bold tag, with its explanation escaped as the body.
        page += ".TP\n.B " + std::to_string(status.status) + "\n" + Roff(status.text) + "\n";
    }
    // The module and filter paths are relative to the prefix and pass through Roff, since they may
    // hold hyphens.
    page +=
        ".SH FILES\n"
        "\\fIPREFIX\\fR is the folder above the one that holds\n"
        ".BR ostrel\\-render :\n"
        "\\fI/usr\\fR for the Debian package.\n"
        ".TP\n"
        "\\fIPREFIX\\fB/" +
        Roff(facts.module_path) +
        "\\fR\n"
        "The effect module that is loaded when\n"
        ".B \\-\\-plugin\n"
        "is not given. A module of the same name in the folder of\n"
        ".B ostrel\\-render\n"
        "itself comes first.\n"
        ".TP\n"
        "\\fIPREFIX\\fB/" +
        Roff(facts.frei0r_path) +
        "\\fR\n"
        "The same effect as a frei0r filter, for ffmpeg, MLT and GStreamer.\n"
        ".SH EXAMPLES\n"
        "Render an image with the effect's defaults:\n"
        ".PP\n"
        ".RS\n"
        ".nf\n"
        "ostrel\\-render sample.png after.png\n"
        ".fi\n"
        ".RE\n"
        ".PP\n"
        "Vertical strips six pixels wide, runs of similar hue, dark fixed edges:\n"
        ".PP\n"
        ".RS\n"
        ".nf\n"
        "ostrel\\-render \\-\\-direction vertical \\-\\-width 6 \\-\\-mode hue \\-\\-threshold 3 "
        "\\e\n"
        "    \\-\\-edge\\-mode color \\-\\-edge\\-color 1a1a2e sample.png after.png\n"
        ".fi\n"
        ".RE\n"
        ".PP\n"
        "Frames 1 to 100 of a sequence, two at a time, at half resolution:\n"
        ".PP\n"
        ".RS\n"
        ".nf\n"
        "ostrel\\-render \\-\\-frames 1\\-100 \\-\\-jobs 2 \\-\\-downsample 2 in.#.exr out.#.exr\n"
        ".fi\n"
        ".RE\n"
        ".PP\n"
        "The controls of the effect, their ranges, defaults and greyed-out state:\n"
        ".PP\n"
        ".RS\n"
        ".nf\n"
        "ostrel\\-render \\-\\-list\\-params\n"
        ".fi\n"
        ".RE\n"
        ".SH \"SEE ALSO\"\n"
        ".BR ffmpeg (1),\n"
        ".BR melt (1)\n";
    return page;
}

}  // namespace ostrel_render
