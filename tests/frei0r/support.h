// What the frei0r tests share: the built filter loaded as a host loads it,
// test pictures, PNG files, the tools run with the built filter, and
// reference frames from the host plug-in through the stand-in host.
#pragma once

#include <gtest/gtest.h>

extern "C" {
#include <frei0r.h>
}

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace ostrel_frei0r_test {

// ostrelstrata.so through dlopen, its entry points by name.
class Frei0rModule {
  public:
    // The built filter, or the one at `path`; a test failure when it cannot
    // be loaded.
    explicit Frei0rModule(const char* path = OSTREL_FREI0R_MODULE);
    ~Frei0rModule();
    Frei0rModule(const Frei0rModule&) = delete;
    Frei0rModule& operator=(const Frei0rModule&) = delete;
    bool loaded() const { return handle_ != nullptr; }

    decltype(&f0r_init) init = nullptr;
    decltype(&f0r_deinit) deinit = nullptr;
    decltype(&f0r_get_plugin_info) get_plugin_info = nullptr;
    decltype(&f0r_get_param_info) get_param_info = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) set_param_value = nullptr;
    decltype(&f0r_get_param_value) get_param_value = nullptr;
    decltype(&f0r_update) update = nullptr;

  private:
    void* handle_ = nullptr;
};

// RGBA bytes, rows top to bottom, no padding.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
};

// Gradients, flat blocks, bands of one hue and of one lightness, a
// transparent corner (colour kept under zero alpha) and a translucent one,
// so that every control changes the result. `variant` shifts the pattern.
Rgba TestPicture(int width, int height, int variant = 0);

// Writes and reads 8-bit RGBA PNG files, alpha as stored; a read failure
// gives width 0 and a test failure.
bool WritePng(const std::string& path, const Rgba& picture);
Rgba ReadPng(const std::string& path);

// Options under which the tools find the filter in the build, not among the
// installed ones, with `environment` (NAME=VALUE) added.
ostrel_test::ProcessOptions WithFilterPath(std::vector<std::string> environment = {});

// melt with `command` and `options`, run again when it ends without writing
// `first_frame` or does not end in 30 s: melt 7.12 now and then ends at once
// without rendering anything, or never ends. The last run's result.
ostrel_test::ProcessResult RunMelt(const std::vector<std::string>& command,
                                   const ostrel_test::ProcessOptions& options,
                                   const std::string& first_frame);

// The first differing pixel, if any, named.
::testing::AssertionResult SameRgba(const Rgba& expected, const Rgba& actual);

// A control value for the reference render, by the control's name: raw as
// the effect stores it (pixels, 16.16, popup entry, 0/1) or a colour.
struct ControlSetting {
    std::string control;
    long value = 0;
    bool is_color = false;
    uint8_t red = 0, green = 0, blue = 0;
};

// The host plug-in's 8-bit render of `input` with these controls, through
// the stand-in host; width 0 with a test failure when it fails.
Rgba ReferenceRender(const Rgba& input, const std::vector<ControlSetting>& settings);

}  // namespace ostrel_frei0r_test
