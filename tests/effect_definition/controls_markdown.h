// docs/controls.md as the effect's definition makes it: the one table of
// the controls for readers, checked against the file by a test and written
// by ostrel_controls_markdown (docs/adding-a-control.md).
#pragma once

#include <string>

namespace ostrel_docs {

std::string ControlsMarkdown();

}  // namespace ostrel_docs
