// The plug-in built from a definition with one control more, "Extra Spacing"
// (tests/support/extra_control.inc), which no binding names: the host sees it
// registered after the others with its range, greyed out by its rule, and the
// frames come out as the real plug-in's, since the engine does not read it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host_arithmetic/world.h"
#include "standin_host/host.h"
#include "standin_host/standin_host.h"

namespace {

// Members are destroyed in reverse order, so the effect and the host go before the module whose
// entry point they use.
struct Loaded {
    std::unique_ptr<standin::PluginModule> module;
    std::unique_ptr<standin::Host> host;
    std::unique_ptr<standin::EffectInstance> effect;
};

// On a failed load the struct comes back with an empty module and no host or effect, which callers
// test before use; the call log is off because these tests never read it.
Loaded Load(const char* path) {
    Loaded loaded;
    std::string error;
    loaded.module = standin::PluginModule::Load(path, &error);
    EXPECT_TRUE(loaded.module) << error;
    if (!loaded.module) return loaded;
    loaded.host = std::make_unique<standin::Host>(loaded.module->entry_point());
    loaded.host->SetCallLogEnabled(false);
    loaded.effect = std::make_unique<standin::EffectInstance>(*loaded.host);
    EXPECT_EQ(loaded.effect->Start(), PF_Err_NONE);
    return loaded;
}

TEST(ExtraControl, IsRegisteredAfterTheOthersWithItsRange) {
    Loaded real = Load(OSTREL_PLUGIN_MODULE);
    Loaded extra = Load(OSTREL_EXTRA_PLUGIN_MODULE);
    ASSERT_TRUE(real.effect && extra.effect);
    const std::vector<standin::ControlInfo> before = real.effect->Controls();
    const std::vector<standin::ControlInfo> after = extra.effect->Controls();
    // Exactly one control more, and every earlier one keeps its name, type and default in the same
    // order.
    ASSERT_EQ(after.size(), before.size() + 1);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].type, before[i].type);
        EXPECT_EQ(after[i].default_value, before[i].default_value);
    }
    const standin::ControlInfo& added = after.back();
    EXPECT_EQ(added.name, "Extra Spacing");
    // Control indices count from 1, so the last of n controls has index n.
    EXPECT_EQ(added.index, static_cast<PF_ParamIndex>(after.size()));
    EXPECT_EQ(added.type, PF_Param_SLIDER);
    EXPECT_EQ(added.valid_min, 0);
    EXPECT_EQ(added.valid_max, 40);
    EXPECT_EQ(added.slider_max, 20);
    EXPECT_EQ(added.default_value, 7);
}

// In use while Edge Mode is Color, as its line says; greyed out at Lightness.
TEST(ExtraControl, IsGreyedOutByItsRule) {
    Loaded extra = Load(OSTREL_EXTRA_PLUGIN_MODULE);
    ASSERT_TRUE(extra.effect);
    standin::EffectInstance& effect = *extra.effect;
    const PF_ParamIndex spacing = effect.FindControl("Extra Spacing");
    const PF_ParamIndex edge_mode = effect.FindControl("Edge Mode");
    ASSERT_GT(spacing, 0);
    ASSERT_GT(edge_mode, 0);
    // Entry 2 is set first, then entry 1, each followed by a UI update so that the disabled state
    // reflects the new value.
    for (const auto& [entry, disabled] : {std::pair{2, false}, std::pair{1, true}}) {
        ASSERT_TRUE(effect.SetValue(edge_mode, entry));
        ASSERT_EQ(effect.UpdateParamsUi(edge_mode), PF_Err_NONE);
        // Controls() is 0-based while indices start at 1, hence the minus one.
        EXPECT_EQ(effect.Controls()[spacing - 1].disabled(), disabled) << "entry " << entry;
    }
}

TEST(ExtraControl, FramesAreTheRealPlugInsFrames) {
    Loaded real = Load(OSTREL_PLUGIN_MODULE);
    Loaded extra = Load(OSTREL_EXTRA_PLUGIN_MODULE);
    ASSERT_TRUE(real.effect && extra.effect);
    constexpr A_long kSize = 24;
    std::unique_ptr<host_arithmetic::World> input =
        host_arithmetic::World::Allocate(kSize, kSize, PF_PixelFormat_ARGB32);
    ASSERT_TRUE(input);
    for (A_long y = 0; y < kSize; ++y) {
        for (A_long x = 0; x < kSize; ++x) {
            // A gradient whose channels stay within a byte: at 23, x × 10 reaches 230 and y × 9
            // reaches 207, and the product is taken modulo 256.
            input->At<PF_Pixel>(x, y) = PF_Pixel{255, static_cast<A_u_char>(x * 10),
                                                 static_cast<A_u_char>(y * 9),
                                                 static_cast<A_u_char>((x * y) % 256)};
        }
    }
    // The same input goes to each module through its own host, so any difference comes from the
    // effect.
    standin::FrameResult a = real.effect->RenderFrame(*input);
    standin::FrameResult b = extra.effect->RenderFrame(*input);
    ASSERT_EQ(a.err, PF_Err_NONE) << a.message;
    ASSERT_EQ(b.err, PF_Err_NONE) << b.message;
    ASSERT_TRUE(a.output && b.output);
    for (A_long y = 0; y < kSize; ++y) {
        for (A_long x = 0; x < kSize; ++x) {
            const PF_Pixel p = a.output->At<PF_Pixel>(x, y);
            const PF_Pixel q = b.output->At<PF_Pixel>(x, y);
            // Stops at the first pixel that differs and reports its coordinates.
            ASSERT_TRUE(p.alpha == q.alpha && p.red == q.red && p.green == q.green &&
                        p.blue == q.blue)
                << x << "," << y;
        }
    }
}

}  // namespace
