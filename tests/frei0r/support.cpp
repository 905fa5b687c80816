#include "tests/frei0r/support.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "standin_host/host.h"
#include "standin_host/standin_host.h"
#include "tests/support/image_files.h"

namespace ostrel_frei0r_test {

// ---- The module ---------------------------------------------------------------

namespace {

// A missing symbol leaves the pointer null and adds a non-fatal failure, so the constructor still
// looks up every remaining entry point.
template <typename Function>
void Find(void* handle, const char* path, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(handle, name));
    if (*function == nullptr) ADD_FAILURE() << path << " has no " << name;
}

}  // namespace

Frei0rModule::Frei0rModule(const char* path) {
    // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails here
    // instead of at the first call; RTLD_LOCAL keeps the filter's symbols out of the global
    // namespace.
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
        // All entry points stay null and loaded() is false; the destructor then has nothing to
        // undo.
        return;
    }
    Find(handle_, path, "f0r_init", &init);
    Find(handle_, path, "f0r_deinit", &deinit);
    Find(handle_, path, "f0r_get_plugin_info", &get_plugin_info);
    Find(handle_, path, "f0r_get_param_info", &get_param_info);
    Find(handle_, path, "f0r_construct", &construct);
    Find(handle_, path, "f0r_destruct", &destruct);
    Find(handle_, path, "f0r_set_param_value", &set_param_value);
    Find(handle_, path, "f0r_get_param_value", &get_param_value);
    Find(handle_, path, "f0r_update", &update);
    // Runs only after every lookup; without f0r_init the module is never initialised.
    if (init != nullptr) init();
}

Frei0rModule::~Frei0rModule() {
    if (handle_ == nullptr) return;
    // deinit must run before dlclose, since its code is unmapped afterwards.
    if (deinit != nullptr) deinit();
    dlclose(handle_);
}

// ---- Pictures -----------------------------------------------------------------

Rgba TestPicture(int width, int height, int variant) {
    // Later rules overwrite earlier ones: gradients, then flat blocks, then the lightness band,
    // then the hue band, then the alpha corners. For example, with width 64 and x 32, r is
    // 32*255/64 = 127.
    Rgba picture{width, height, {}};
    picture.bytes.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int r = (x * 255) / width;
            int g = (y * 255) / height;
            int b = (x * 3 + y * 2 + variant * 29) % 256;
            int a = 255;
            // With x 0, y 0 and variant 0, the sum is 0, so the pixel is 200,60,90.
            if ((x / 8 + y / 6 + variant) % 3 == 0) {  // flat blocks
                r = 200 - 40 * ((x / 8) % 4);
                g = 60 + 50 * ((y / 6) % 3);
                b = 90;
            }
            if (y % 16 >= 12) {  // one hue, lightness rising along the row
                // k runs from 40 up to just under 255, so r, g and b keep the ratio 4:2:1 and stay
                // in byte range.
                const int k = 40 + (x * 215) / width;
                r = k;
                g = k / 2;
                b = k / 4;
            }
            if (y % 16 == 7 || y % 16 == 8) {  // one lightness, hue turning
                // phase repeats every 16 pixels, and one channel is at 192 in each third. For
                // example, x 6 with variant 0 gives phase 36, which is green.
                const int phase = (x * 6 + variant * 16) % 96;
                r = phase < 32 ? 192 : 64;
                g = phase >= 32 && phase < 64 ? 192 : 64;
                b = phase >= 64 ? 192 : 64;
            }
            // Covers the top-right 12x11 corner. When the width is 12 or less, the whole top 11
            // rows are transparent.
            if (x >= width - 12 && y < 11) a = 0;  // transparent, colour kept
            if (x < 6 && y >= height - 6) a = 128;
            picture.bytes.insert(picture.bytes.end(),
                                 {static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                  static_cast<uint8_t>(b), static_cast<uint8_t>(a)});
        }
    }
    return picture;
}

bool WritePng(const std::string& path, const Rgba& picture) {
    return ostrel_test::WriteImage(path, picture.width, picture.height, 4, picture.bytes);
}

Rgba ReadPng(const std::string& path) {
    Rgba picture;
    ostrel_test::ImageContents contents = ostrel_test::ReadImage(path);
    // Width 0 is how ReadImage reports an error.
    if (contents.width == 0) {
        ADD_FAILURE() << path << ": " << contents.error;
        return picture;
    }
    // Only 4-channel 8-bit files are accepted; anything else is rejected, not converted.
    if (contents.channels != 4 || contents.format != OIIO::TypeDesc::UINT8) {
        ADD_FAILURE() << path << ": " << contents.channels << " channels of " << contents.format
                      << ", not 8-bit RGBA";
        return picture;
    }
    picture.width = contents.width;
    picture.height = contents.height;
    picture.bytes.assign(contents.raw.begin(), contents.raw.end());
    return picture;
}

// ---- The tools ----------------------------------------------------------------

ostrel_test::ProcessOptions WithFilterPath(std::vector<std::string> environment) {
    ostrel_test::ProcessOptions options;
    // The build directory is put first and the caller's NAME=VALUE entries follow it.
    options.environment = {"FREI0R_PATH=" OSTREL_FREI0R_DIR};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return options;
}

ostrel_test::ProcessResult RunMelt(const std::vector<std::string>& command,
                                   const ostrel_test::ProcessOptions& options,
                                   const std::string& first_frame) {
    constexpr int kAttempts = 3;
    ostrel_test::ProcessResult run;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Removes the previous run's frame, so the check below sees only this run's output.
        std::remove(first_frame.c_str());
        run = ostrel_test::RunProcess(command, options, std::chrono::seconds(30));
        // A run counts only if it exits with status 0 and wrote the frame; after three failed
        // runs, the last result is returned.
        if (run.status == 0 && std::ifstream(first_frame).good()) break;
    }
    return run;
}

// ---- Comparing ----------------------------------------------------------------

::testing::AssertionResult SameRgba(const Rgba& expected, const Rgba& actual) {
    // Sizes are checked first, so the loop below never indexes past the shorter buffer.
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.bytes.size() != actual.bytes.size()) {
        return ::testing::AssertionFailure()
               << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
               << "x" << expected.height;
    }
    size_t differing = 0;
    size_t first = 0;
    // Compares whole pixels, counting how many differ and keeping the byte offset of the first
    // one.
    for (size_t i = 0; i < expected.bytes.size(); i += 4) {
        if (std::memcmp(&expected.bytes[i], &actual.bytes[i], 4) != 0) {
            if (differing++ == 0) first = i;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    // For example, width 10 and first 52 give pixel 13, which is reported as (3, 1).
    const size_t pixel = first / 4;
    auto rgba = [first](const Rgba& p) {
        std::ostringstream text;
        text << int{p.bytes[first]} << "," << int{p.bytes[first + 1]} << ","
             << int{p.bytes[first + 2]} << "," << int{p.bytes[first + 3]};
        return text.str();
    };
    return ::testing::AssertionFailure()
           << differing << " pixels differ; first at (" << pixel % expected.width << ", "
           << pixel / expected.width << "): " << rgba(actual) << ", expected " << rgba(expected);
}

// ---- The host plug-in's render ------------------------------------------------

Rgba ReferenceRender(const Rgba& input, const std::vector<ControlSetting>& settings) {
    Rgba result;
    std::string error;
    // The module is loaded again on each call, and `error` receives the reason if it fails to
    // load.
    std::unique_ptr<standin::PluginModule> module =
        standin::PluginModule::Load(OSTREL_PLUGIN_MODULE, &error);
    if (!module) {
        ADD_FAILURE() << error;
        return result;
    }
    standin::Host host(module->entry_point());
    host.SetCallLogEnabled(false);
    standin::EffectInstance instance(host);
    EXPECT_EQ(instance.Start(), PF_Err_NONE);
    for (const ControlSetting& setting : settings) {
        const PF_ParamIndex index = instance.FindControl(setting.control);
        EXPECT_GT(index, 0) << setting.control;
        // Colours go in with alpha 255; all other controls are passed as their raw stored value.
        const bool set =
            setting.is_color
                ? instance.SetColor(index, PF_Pixel{255, setting.red, setting.green, setting.blue})
                : instance.SetValue(index, static_cast<A_long>(setting.value));
        EXPECT_TRUE(set) << setting.control << " " << setting.value;
    }
    std::unique_ptr<host_arithmetic::World> frame =
        host_arithmetic::World::Allocate(input.width, input.height, PF_PixelFormat_ARGB32);
    for (int y = 0; y < input.height; ++y) {
        for (int x = 0; x < input.width; ++x) {
            const uint8_t* p = &input.bytes[(static_cast<size_t>(y) * input.width + x) * 4];
            // Reorders RGBA into the PF_Pixel field order alpha, red, green, blue.
            frame->At<PF_Pixel>(x, y) = PF_Pixel{p[3], p[0], p[1], p[2]};
        }
    }
    standin::FrameResult rendered = instance.RenderFrame(*frame);
    // A failed render or a null output leaves the result at width 0.
    if (rendered.err != PF_Err_NONE || !rendered.output) {
        ADD_FAILURE() << "the host plug-in failed: " << rendered.err << " " << rendered.message;
        return result;
    }
    result.width = input.width;
    result.height = input.height;
    for (int y = 0; y < input.height; ++y) {
        for (int x = 0; x < input.width; ++x) {
            const PF_Pixel p = rendered.output->At<PF_Pixel>(x, y);
            // Converts back from PF_Pixel order to RGBA.
            result.bytes.insert(result.bytes.end(), {p.red, p.green, p.blue, p.alpha});
        }
    }
    return result;
}

}  // namespace ostrel_frei0r_test
