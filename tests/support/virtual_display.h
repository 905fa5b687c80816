// An X display of its own for a test that runs a graphical program (an
// editor, or melt with Kdenlive's Qt transitions): Xvfb on a free display
// number that Xvfb picks itself, so that tests running at the same time
// never meet on one display.
#pragma once

#include <string>

#include "tests/support/process.h"
#include "tests/support/temporary_directory.h"

namespace ostrel_test {

class VirtualDisplay {
  public:
    VirtualDisplay();   // a test failure when Xvfb does not come up
    ~VirtualDisplay();  // stops it
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool running() const { return !name_.empty(); }
    // ":N", and "DISPLAY=:N" for ProcessOptions::environment.
    const std::string& name() const { return name_; }
    std::string Environment() const { return "DISPLAY=" + name_; }

  private:
    TemporaryDirectory directory_;
    RunningProcess server_;
    std::string name_;
};

}  // namespace ostrel_test
