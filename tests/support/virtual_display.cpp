/*
 * Starts Xvfb on a display number it picks itself, and waits up to 20 seconds for it to print that
 * number into its log, which marks the display ready. If it never does, name_ stays empty and
 * running() reports false. The destructor sends SIGTERM and reaps the server.
 */
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <sstream>
#include <thread>

namespace ostrel_test {

// directory_ is declared before server_, so it exists when the log path is taken here and is
// removed only after the destructor has stopped the server.
VirtualDisplay::VirtualDisplay() {
    // -displayfd: Xvfb chooses a free number and prints it once it accepts
    // connections.
    server_ = StartProcess(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
        directory_.File("xvfb.log"));
    if (server_.pid <= 0) {
        ADD_FAILURE() << "cannot start Xvfb";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::istringstream log(ReadBytes(server_.log));
        for (std::string line; std::getline(log, line);) {
            // The number arrives as a line of digits only, so "99" gives ":99". Other log lines,
            // such as warnings, are skipped.
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                name_ = ":" + line;
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "Xvfb did not come up:\n" << ReadBytes(server_.log);
}

VirtualDisplay::~VirtualDisplay() {
    if (server_.pid <= 0) return;
    kill(server_.pid, SIGTERM);
    // WaitForProcess sends SIGKILL if the server has not ended within ten seconds.
    WaitForProcess(server_, std::chrono::seconds(10));
}

}  // namespace ostrel_test
