// Writes docs/controls.md to standard output:
//   ostrel_controls_markdown > docs/controls.md
#include <cstdio>

#include "tests/effect_definition/controls_markdown.h"

int main() {
    std::fputs(ostrel_docs::ControlsMarkdown().c_str(), stdout);
    return 0;
}
