// ostrel-render's manual page, written from the tables that --help prints,
// so that the two cannot drift apart.
#pragma once

#include <string>
#include <vector>

#include "renderer/cli/control_options.h"

namespace ostrel_render {

struct ManualFacts {
    std::string version;      // "1.0.0"
    std::string date;         // "2024-05-01", the commit's
    std::string module_path;  // installed module, relative to the prefix
    std::string frei0r_path;  // installed frei0r filter, relative to the prefix
};

// Text for roff: backslashes and hyphens spelt out, and no line that begins
// with a control character. The farm's manual page uses it too.
std::string Roff(const std::string& text);

// The page in man(7) format.
std::string ManualPage(const std::vector<ControlDescription>& controls, const ManualFacts& facts);

}  // namespace ostrel_render
