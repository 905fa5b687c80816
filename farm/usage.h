// ostrel-farm's usage, as tables that --help and the manual page both print,
// so that the two cannot drift apart.
#pragma once

#include <string>
#include <vector>

namespace ostrel_farm {

struct UsageItem {
    const char* name;         // "--chunk", "status"
    const char* placeholder;  // "N", "JOB"; empty for none
    const char* text;         // one paragraph, unwrapped
};

// submit's own options (the renderer's options pass through to the tasks).
std::vector<UsageItem> SubmitOptions();
// The commands besides submit, --help and --version.
std::vector<UsageItem> JobCommands();
struct ExitStatusItem {
    int status;
    const char* text;
};
std::vector<ExitStatusItem> FarmExitStatuses();

// --help's text.
std::string UsageText();

// The page in man(7) format, dated by the commit.
std::string ManualPage(const std::string& version, const std::string& date);

}  // namespace ostrel_farm
