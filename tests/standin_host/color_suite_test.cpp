// The colour suite answers each pixel as the arithmetic does, whether the
// host keeps its log or not, and however the pixels repeat: it keeps its last
// answer for a pixel of the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "host_arithmetic/color_services.h"
#include "tests/standin_host/fixture.h"

namespace {

using standin::Host;
using standin::Service;
using standin_test::RunInEffect;
using standin_test::ScriptedEntryPoint;

// Varies only red: alpha, green and blue stay 1, 0.25 and 0.75, so two pixels from this helper
// share bits exactly when their red floats do.
PF_PixelFloat WithRed(float red) { return PF_PixelFloat{1.0f, red, 0.25f, 0.75f}; }

// ORs the payload into a fixed bit pattern and copies the bits into a float with memcpy, so
// payloads 1 and 2 give two floats whose bits differ only there.
float NanWithPayload(uint32_t payload) {
    const uint32_t bits = 0x7fc00000u | payload;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(ColorSuite, AnswersEveryPixelAsTheArithmeticDoesWithOrWithoutALog) {
    // Repeats, a pixel returning after another, signed zeros, NaNs of two
    // payloads, and a change of alpha alone.
    const std::vector<PF_PixelFloat> pixels = {
        WithRed(0.5f),  WithRed(0.5f),  WithRed(0.125f), WithRed(0.5f),
        WithRed(0.0f),  WithRed(-0.0f), WithRed(0.0f),   WithRed(NanWithPayload(1)),
        WithRed(NanWithPayload(2)),     WithRed(NanWithPayload(1)),
        PF_PixelFloat{0.0f, 0.5f, 0.25f, 0.75f},         WithRed(2.0f),
        PF_PixelFloat{1.0f, 0.3f, 0.3f, 0.3f},           WithRed(-std::numeric_limits<float>::infinity()),
    };
    // Each pass builds its own Host, so the call counts checked after the effect runs start from
    // zero.
    for (const bool log_kept : {true, false}) {
        SCOPED_TRACE(log_kept ? "log kept" : "no log");
        Host host(&ScriptedEntryPoint);
        host.SetCallLogEnabled(log_kept);
        // The body runs inside a command the host sends, so pica_basicP and effect_ref are the
        // host's own for that command.
        RunInEffect(host, [&](PF_InData* in_data) {
            const void* table = nullptr;
            in_data->pica_basicP->AcquireSuite(kPFColorCallbacksFloatSuite, 1, &table);
            const auto* colors = static_cast<const PF_ColorCallbacksFloatSuite1*>(table);
            for (size_t i = 0; i < pixels.size(); ++i) {
                SCOPED_TRACE(i);
                // The answers start at -1 and the expected values at 0, so a suite call that wrote
                // nothing cannot pass the comparisons below.
                PF_HLS_Pixel answered{-1, -1, -1}, expected{};
                float luminance = -1, expected_luminance = 0;
                EXPECT_EQ(colors->RGBtoHLS(in_data->effect_ref, &pixels[i], answered), PF_Err_NONE);
                EXPECT_EQ(colors->Luminance(in_data->effect_ref, &pixels[i], &luminance), PF_Err_NONE);
                // The reference values come from calling the arithmetic directly, outside the
                // host, with no effect_ref.
                host_arithmetic::RGBtoHLS(nullptr, &pixels[i], expected);
                host_arithmetic::Luminance(nullptr, &pixels[i], &expected_luminance);
                // Bytes are compared rather than values: with ==, 0.0 and -0.0 would match and a
                // NaN would never match, so a suite that reused the answer for 0.0 on -0.0, or for
                // one NaN payload on the other, would go unseen.
                EXPECT_EQ(std::memcmp(answered, expected, sizeof expected), 0)
                    << answered[0] << " " << answered[1] << " " << answered[2];
                EXPECT_EQ(std::memcmp(&luminance, &expected_luminance, sizeof luminance), 0);
            }
            in_data->pica_basicP->ReleaseSuite(kPFColorCallbacksFloatSuite, 1);
            return PF_Err_NONE;
        });
        // CallCount counts every call whether or not the log is kept; CallsOf returns only logged
        // records, hence none with no log.
        EXPECT_EQ(host.CallCount(Service::RGBtoHLS), static_cast<int>(pixels.size()));
        EXPECT_EQ(host.CallCount(Service::Luminance), static_cast<int>(pixels.size()));
        EXPECT_EQ(host.CallsOf(Service::RGBtoHLS).size(), log_kept ? pixels.size() : 0u);
    }
}

// Without a log, a call with another effect_ref is still reported.
TEST(ColorSuite, ReportsAForeignEffectRefWithNoLogKept) {
    Host host(&ScriptedEntryPoint);
    host.SetCallLogEnabled(false);
    RunInEffect(host, [&](PF_InData* in_data) {
        const void* table = nullptr;
        in_data->pica_basicP->AcquireSuite(kPFColorCallbacksFloatSuite, 1, &table);
        const auto* colors = static_cast<const PF_ColorCallbacksFloatSuite1*>(table);
        const PF_PixelFloat pixel = WithRed(0.5f);
        PF_HLS_Pixel hls{};
        float luminance = 0;
        // The address of a local int serves as an effect_ref that cannot equal
        // in_data->effect_ref.
        int other = 0;
        colors->RGBtoHLS(reinterpret_cast<PF_ProgPtr>(&other), &pixel, hls);
        colors->Luminance(reinterpret_cast<PF_ProgPtr>(&other), &pixel, &luminance);
        in_data->pica_basicP->ReleaseSuite(kPFColorCallbacksFloatSuite, 1);
        return PF_Err_NONE;
    });
    // Counts the problems that carry the report's text: one for RGBtoHLS and one for Luminance
    // make two.
    int reported = 0;
    for (const std::string& problem : host.Problems()) {
        reported += problem.find("effect_ref that is not in_data->effect_ref") != std::string::npos;
    }
    EXPECT_EQ(reported, 2);
}

}  // namespace
