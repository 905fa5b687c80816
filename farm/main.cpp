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
#include "farm/usage.h"
#include "generated/build_version.h"

namespace ostrel_farm {

std::string OwnPath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : "ostrel-farm";
}

}  // namespace ostrel_farm

namespace {

int Run(const std::vector<std::string>& arguments) {
    using namespace ostrel_farm;
    const std::string command = arguments.empty() ? "" : arguments[0];
    const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1),
                                        arguments.end());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (command == "--version" && rest.empty()) {
        std::printf("ostrel-farm %s (commit %s)\n", OSTREL_VERSION, OSTREL_GIT_COMMIT);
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
    std::fputs(UsageText().c_str(), stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::fputs("ostrel-farm: not enough memory\n", stderr);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel-farm: %s\n", error.what());
        return 1;
    }
}
