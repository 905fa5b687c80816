// ostrel-farm: renders an image sequence on a Slurm cluster, a job array
// of ostrel-render runs, and checks that every frame arrived.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "farm/chunks.h"
#include "farm/commands.h"

namespace ostrel_farm {

// readlink does not add a terminating null, so the string is built from the returned length. On
// failure (-1) or an empty result, the bare program name is used.
std::string OwnPath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : "ostrel-farm";
}

}  // namespace ostrel_farm

namespace {

// Printed to stdout for a help request, and to stderr, with exit status 2, for any command line it
// does not recognise.
const char kUsage[] =
    "Usage: ostrel-farm submit [--chunk N] [--partition P] [--time LIMIT] [--retries K]\n"
    "                          [ostrel-render options] INPUT OUTPUT --frames LIST\n"
    "       ostrel-farm status JOB\n"
    "       ostrel-farm cancel JOB\n"
    "\n"
    "Renders an image sequence on a Slurm cluster: one job array, each task running\n"
    "ostrel-render on a chunk of the frames, and a check job that runs after them\n"
    "and reports every frame that is missing or was not written by this submission\n"
    "(exit status 1 then). A frame is written only when the renderer says so; a bad\n"
    "frame fails alone. The whole list is checked as ostrel-render checks it before\n"
    "anything is submitted. INPUT, OUTPUT, the effect module and this program must be\n"
    "on storage that every node sees at the same path.\n"
    "\n"
    "  --chunk N       frames per task (default 20, more when the list would need\n"
    "                  more tasks than the cluster's largest array)\n"
    "  --partition P   the Slurm partition (default: the cluster's)\n"
    "  --time LIMIT    each task's time limit, as sbatch takes it (default: the\n"
    "                  partition's)\n"
    "  --retries K     render a task's failed frames again, up to K more times\n"
    "\n"
    "JOB is the job id that submit prints (either of the two), or the submission's\n"
    "folder, OUTPUT's folder/.ostrel-farm/<name>. status prints the frames done,\n"
    "failed and pending, and exits with 0 when every frame is written, 1 when any\n"
    "failed or is missing, 3 while frames are still to come. cancel stops every task\n"
    "and the check job and returns once they have stopped. Both touch only the jobs\n"
    "that carry the submission's name.\n";

// Dispatches on the first argument and passes the rest on. submit takes whatever follows it.
// status, cancel, task and check each need exactly one argument; any other count falls through to
// the usage text.
int Run(const std::vector<std::string>& arguments) {
    using namespace ostrel_farm;
    // With no arguments the command is empty, which matches nothing, so the usage text is printed
    // and 2 is returned.
    const std::string command = arguments.empty() ? "" : arguments[0];
    const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1),
                                        arguments.end());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "submit") return Submit(rest);
    if ((command == "status" || command == "cancel" || command == "task" || command == "check") &&
        rest.size() == 1) {
        if (command == "status") return Status(rest[0]);
        if (command == "cancel") return Cancel(rest[0]);
        if (command == "task") return RunTask(rest[0]);
        return Check(rest[0]);
    }
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

// Any standard exception that escapes a command ends the program here instead of aborting it. The
// bad_alloc handler must come first, because bad_alloc is itself a std::exception.
int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::fputs("ostrel-farm: not enough memory\n", stderr);
        return 2;
    } catch (const std::exception& error) {
        // Other failures exit with 1 and print what() after the program's name.
        std::fprintf(stderr, "ostrel-farm: %s\n", error.what());
        return 1;
    }
}
