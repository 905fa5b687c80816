/*
 * Test helpers for driving a host: the fixture effect module is loaded once, worlds are filled
 * with a per-pixel pattern, and two entry points route commands to code a test supplies.
 * RunInEffect stores a pointer to the caller's function in a thread-local for the length of one
 * Send, and both entry points run it ahead of anything else. SetEffectBody installs a longer-lived
 * body that only ScriptedEntryPoint runs. Because both slots are thread_local, hosts driven from
 * different threads never see each other's bodies.
 */
#include "tests/standin_host/fixture.h"

#include <gtest/gtest.h>

namespace standin_test {

// The static is initialized once; a load failure is reported in whichever test gets here first,
// and later calls get nullptr without loading again.
PF_EntryPointFunc FixtureEntryPoint() {
    static std::unique_ptr<standin::PluginModule> module = [] {
        std::string error;
        std::unique_ptr<standin::PluginModule> loaded =
            standin::PluginModule::Load(STANDIN_FIXTURE_EFFECT, &error);
        EXPECT_TRUE(loaded) << error;
        return loaded;
    }();
    return module ? module->entry_point() : nullptr;
}

// Each problem goes on its own indented line after a newline, so an empty list gives an empty
// string.
std::string Describe(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) text += "\n  " + problem;
    return text;
}

namespace {

// Channels derived from a seed, different for every pixel.
void SetPattern(int seed, PF_Pixel* pixel) {
    *pixel = PF_Pixel{static_cast<A_u_char>(seed), static_cast<A_u_char>(seed + 1),
                      static_cast<A_u_char>(seed + 2), static_cast<A_u_char>(seed + 3)};
}
// Seeds wrap in the casts: 8-bit channels modulo 256, 16-bit ones modulo 65536.
void SetPattern(int seed, PF_Pixel16* pixel) {
    *pixel =
        PF_Pixel16{static_cast<A_u_short>(seed * 100), static_cast<A_u_short>(seed * 100 + 1),
                   static_cast<A_u_short>(seed * 100 + 2), static_cast<A_u_short>(seed * 100 + 3)};
}
// Seed 19 gives 0.19, 0.38, 0.57 and -9.5, so the last channel is negative.
void SetPattern(int seed, PF_PixelFloat* pixel) {
    *pixel = PF_PixelFloat{seed * 0.01f, seed * 0.02f, seed * 0.03f, -seed * 0.5f};
}

}  // namespace

std::unique_ptr<host_arithmetic::World> PatternWorld(A_long width, A_long height,
                                                     PF_PixelFormat format) {
    std::unique_ptr<host_arithmetic::World> world =
        host_arithmetic::World::Allocate(width, height, format);
    if (!world) return world;
    host_arithmetic::VisitPixelFormat(format, 0, [&](auto type) {
        using Pixel = typename decltype(type)::Pixel;
        for (A_long y = 0; y < height; ++y) {
            // Pixel (2, 1) gets seed 1 + 2 + 16 = 19, so its 8-bit channels are 19, 20, 21 and 22.
            for (A_long x = 0; x < width; ++x) SetPattern(1 + x + 16 * y, &world->At<Pixel>(x, y));
        }
        return 0;
    });
    return world;
}

namespace {
thread_local EffectBody t_body;
thread_local const std::function<PF_Err(PF_InData*)>* t_probe = nullptr;
}  // namespace

PF_Err ScriptedEntryPoint(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[],
                          PF_LayerDef*, void* extra) {
    // While a probe is set, every command goes to it, whatever cmd is.
    if (t_probe) return (*t_probe)(in_data);
    // With neither probe nor body, every command succeeds doing nothing.
    return t_body ? t_body(cmd, in_data, out_data, extra) : PF_Err_NONE;
}

PF_Err ProbedFixtureEntryPoint(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                               PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
    if (t_probe) return (*t_probe)(in_data);
    return FixtureEntryPoint()(cmd, in_data, out_data, params, output, extra);
}

void SetEffectBody(EffectBody body) { t_body = std::move(body); }

PF_Err RunInEffect(standin::Host& host, const std::function<PF_Err(PF_InData*)>& body, PF_Cmd cmd) {
    t_probe = &body;
    const PF_Err err = host.Send(cmd);
    // Cleared after the send so that later commands never call through a pointer to a body that
    // has gone out of scope.
    t_probe = nullptr;
    return err;
}

}  // namespace standin_test
