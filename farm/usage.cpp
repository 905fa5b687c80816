/*
 * Builds ostrel-farm's --help text and its man(7) page from the same three tables of options,
 * commands and exit statuses, plus two fixed paragraphs. UsageText lays the tables out as plain
 * text wrapped at 80 columns with Wrapped. ManualPage writes roff instead, escaping each table
 * string through Roff and giving each item a .TP paragraph via Item. Nothing is shared between
 * calls; each returns a newly built string.
 */
#include "farm/usage.h"

#include "renderer/cli/manual_page.h"

namespace ostrel_farm {
namespace {

using ostrel_render::Roff;

// Words filled into lines of at most `width` columns, each after `indent`.
std::string Wrapped(const std::string& text, size_t indent, size_t width) {
    // Finished lines collect in out; line holds the words of the line still being filled, without
    // its indent.
    std::string out;
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        // Words are split on single spaces only, so two spaces in a row give an empty word, and a
        // word wider than the width is kept whole on its own line.
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The line breaks before a word that would pass the width: with indent 18, width 80, a
        // line of 55 characters and a 7-letter word, 18 + 55 + 1 + 7 = 81 > 80, so the 55
        // characters are written out and the word starts the next line.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    // Flushes the last partial line; empty text gives an empty string.
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    return out;
}

std::string Item(const UsageItem& item, const char* lead) {
    // A .TP tag line: the name in bold (\fB), then back to roman (\fR).
    std::string head = std::string(".TP\n") + lead + "\\fB" + Roff(item.name) + "\\fR";
    // placeholder is never null in the tables; an empty string means the item takes no argument,
    // as for --help.
    if (*item.placeholder != '\0') head += " \\fI" + Roff(item.placeholder) + "\\fR";
    return head + "\n" + Roff(item.text) + "\n";
}

const char kSummary[] =
    "Renders an image sequence on a Slurm cluster: one job array, each task running "
    "ostrel-render on a chunk of the frames, and a check job that runs after them and reports "
    "every frame that is missing or was not written by this submission (exit status 1 then). "
    "A frame is written only when the renderer says so; a bad frame fails alone. The whole list "
    "is checked as ostrel-render checks it before anything is submitted. "
    "INPUT, OUTPUT, the effect module and this program must be on storage that every node sees "
    "at the same path.";

const char kJob[] =
    "JOB is the job id that submit prints (either of the two), or the submission's folder, "
    "OUTPUT's folder/.ostrel-farm/<name>. status exits with 0 when every frame is written, 1 "
    "when any failed or is missing, 3 while frames are still to come. Both status and cancel "
    "touch only the jobs that carry the submission's name.";

}  // namespace

std::vector<UsageItem> SubmitOptions() {
    return {
        {"--chunk", "N",
         "frames per task (default 20, more when the list would need more tasks than the "
         "cluster's largest array)"},
        {"--partition", "P", "the Slurm partition (default: the cluster's)"},
        {"--time", "LIMIT", "each task's time limit, as sbatch takes it (default: the partition's)"},
        {"--retries", "K", "render a task's failed frames again, up to K more times"},
    };
}

std::vector<UsageItem> JobCommands() {
    return {
        {"status", "JOB", "print the frames done, failed and pending, and the first failures"},
        {"cancel", "JOB",
         "stop every task and the check job, and return once they have stopped"},
        {"--help", "", "this text"},
        {"--version", "", "print the version and the commit it was built from"},
    };
}

std::vector<ExitStatusItem> FarmExitStatuses() {
    return {
        {0, "submitted, or the command did what it was asked"},
        {1, "Slurm refused or failed, a job is not this submission's, or a frame failed or is "
            "missing (status, the check job)"},
        {2, "bad usage, a bad render option, or a plan the renderer refuses (nothing submitted)"},
        {3, "(status) frames are still to come"},
    };
}

std::string UsageText() {
    std::string text =
        "Usage: ostrel-farm submit [--chunk N] [--partition P] [--time LIMIT] [--retries K]\n"
        "                          [ostrel-render options] INPUT OUTPUT --frames LIST\n"
        "       ostrel-farm status JOB\n"
        "       ostrel-farm cancel JOB\n"
        "       ostrel-farm --version\n"
        "\n" +
        Wrapped(kSummary, 0, 80) + "\n";
    // Each entry starts with a head such as "  --chunk N" (11 characters), padded with spaces to
    // exactly 18 columns.
    const auto add = [&text](const UsageItem& item) {
        std::string head = std::string("  ") + item.name;
        if (*item.placeholder != '\0') head += std::string(" ") + item.placeholder;
        head.resize(18, ' ');
        // The body is wrapped as if every line were indented 18 columns, so continuation lines
        // line up under the first.
        const std::string body = Wrapped(item.text, 18, 80);
        // Dropping the first 18 characters removes the first line's indent so that the head takes
        // its place. The text must be non-empty: an empty body is shorter than 18 and substr would
        // throw std::out_of_range.
        text += head + body.substr(18);
    };
    for (const UsageItem& item : SubmitOptions()) add(item);
    text += "\n";
    for (const UsageItem& item : JobCommands()) add(item);
    return text + "\n" + Wrapped(kJob, 0, 80);
}

// version and date go into the .TH header as given; only the table strings and fixed paragraphs
// pass through Roff.
std::string ManualPage(const std::string& version, const std::string& date) {
    std::string page =
        ".TH OSTREL\\-FARM 1 \"" + date + "\" \"OstrelStrata " + version +
        "\" \"User Commands\"\n"
        ".SH NAME\n"
        "ostrel\\-farm \\- render an image sequence with the OstrelStrata effect on a Slurm "
        "cluster\n"
        ".SH SYNOPSIS\n"
        ".B ostrel\\-farm submit\n"
        "[\\fIOPTIONS\\fR] [\\fIostrel\\-render options\\fR] \\fIINPUT\\fR \\fIOUTPUT\\fR "
        "\\fB\\-\\-frames\\fR \\fILIST\\fR\n"
        ".br\n"
        ".B ostrel\\-farm status\n"
        "\\fIJOB\\fR\n"
        ".br\n"
        ".B ostrel\\-farm cancel\n"
        "\\fIJOB\\fR\n"
        ".SH DESCRIPTION\n" +
        Roff(kSummary) +
        "\n"
        ".PP\n"
        "Each task runs\n"
        ".B ostrel\\-render\n"
        "from the folder of\n"
        ".BR ostrel\\-farm ,\n"
        "with the options given, so every frame is written whole or not at all. The render's\n"
        "options are checked as\n"
        ".B ostrel\\-render\n"
        "would check them before anything is submitted.\n"
        ".SH OPTIONS\n";
    // The same tables as UsageText, in the same order, so the page and --help list identical
    // options and commands.
    for (const UsageItem& item : SubmitOptions()) page += Item(item, "");
    page += ".SH COMMANDS\n";
    for (const UsageItem& item : JobCommands()) page += Item(item, "");
    // kJob follows the commands as its own paragraph, as it does at the end of --help.
    page += ".PP\n" + Roff(kJob) + "\n.SH \"EXIT STATUS\"\n";
    // Each status becomes a .TP entry with its number in bold as the tag.
    for (const ExitStatusItem& status : FarmExitStatuses()) {
        page += ".TP\n.B " + std::to_string(status.status) + "\n" + Roff(status.text) + "\n";
    }
    page +=
        ".SH FILES\n"
        ".TP\n"
        "\\fIOUTPUT's folder\\fB/.ostrel\\-farm/\\fR\n"
        "A submission's manifest, job script, task records and logs, and the check job's\n"
        "report.txt.\n"
        ".TP\n"
        ".I ~/.local/state/ostrel\\-farm/jobs/\n"
        "The job ids of each submission ($XDG_STATE_HOME), so that status and cancel find its\n"
        "folder.\n"
        ".SH EXAMPLES\n"
        "Frames 1 to 500 in chunks of 25, each task with two retries:\n"
        ".PP\n"
        ".RS\n"
        ".nf\n"
        "ostrel\\-farm submit \\-\\-chunk 25 \\-\\-retries 2 \\-\\-width 6 in.#.exr out.#.exr "
        "\\-\\-frames 1\\-500\n"
        ".fi\n"
        ".RE\n"
        ".SH \"SEE ALSO\"\n"
        ".BR ostrel\\-render (1),\n"
        ".BR sbatch (1)\n";
    return page;
}

}  // namespace ostrel_farm
