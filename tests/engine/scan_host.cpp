/*
 * Runs the engine's strip scan inside one smart-render command on a standin::Host whose entry
 * point, RunWork, simply calls the std::function passed through the command's extra pointer. The
 * constructor copies the host's utility callbacks, keeps the original C library table in
 * host_ansi_, swaps in counting Sqrt and Pow, and points in_data at the copy. Paint acquires the
 * two suites, builds the render context, paints, releases and checks the host's books; EngineCalls
 * and Forget then read and reset what the run left.
 */
#include "tests/engine/scan_host.h"

#include <gtest/gtest.h>

#include "engine/render_context.h"
#include "engine/strip_scan.h"

namespace {

// The C library callbacks carry no effect reference.
ScanHost* counting_host = nullptr;

// The host's entry point is the test itself: `extra` is the work to run.
using Work = std::function<PF_Err(PF_InData*)>;

// The Work is a local of Paint, so this pointer is only valid during the Send that carries it.
PF_Err RunWork(PF_Cmd, PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, void* extra) {
    return (*static_cast<const Work*>(extra))(in_data);
}

// Acquire and release records come from Paint's own suite handling, not from the engine.
bool IsSuiteTraffic(const standin::CallRecord& record) {
    return record.service == standin::Service::AcquireSuite ||
           record.service == standin::Service::ReleaseSuite;
}

}  // namespace

ScanHost::ScanHost() : host(RunWork) {
    counting_host = this;
    // Copied before anything is changed, so the host's own table stays as it was and host_ansi_
    // keeps the real functions.
    utils_ = *host.in_data.utils;
    host_ansi_ = utils_.ansi;
    utils_.ansi.sqrt = Sqrt;
    utils_.ansi.pow = Pow;
    host.in_data.utils = &utils_;
}

ScanHost::~ScanHost() { counting_host = nullptr; }

double ScanHost::Sqrt(double x) {
    // Counts on whichever ScanHost was constructed last, then forwards, so the result is exactly
    // the host's.
    ++counting_host->sqrt_calls;
    return counting_host->host_ansi_.sqrt(x);
}

double ScanHost::Pow(double x, double y) {
    ++counting_host->pow_calls;
    return counting_host->host_ansi_.pow(x, y);
}

PF_Err ScanHost::Paint(host_arithmetic::World& input, host_arithmetic::World& output,
                       PixelDepth depth, const RenderSettings& settings, PF_Err err) {
    const Work work = [&](PF_InData* in) {
        const void* color = nullptr;
        const void* fill = nullptr;
        SPBasicSuite* basic = in->pica_basicP;
        EXPECT_EQ(basic->AcquireSuite(kPFColorCallbacksFloatSuite,
                                      kPFColorCallbacksFloatSuiteVersion1, &color),
                  0);
        EXPECT_EQ(basic->AcquireSuite(kPFFillMatteSuite, kPFFillMatteSuiteVersion2, &fill), 0);
        RenderContext context;
        EXPECT_TRUE(MakeRenderContext(in, input.effect_world(), output.effect_world(), depth,
                                      static_cast<const PF_ColorCallbacksFloatSuite1*>(color),
                                      static_cast<const PF_FillMatteSuite2*>(fill), &context));
        PaintStrips(context, settings, &err);
        // Released even after an engine error, so the books balance whatever the scan returned.
        basic->ReleaseSuite(kPFColorCallbacksFloatSuite, kPFColorCallbacksFloatSuiteVersion1);
        basic->ReleaseSuite(kPFFillMatteSuite, kPFFillMatteSuiteVersion2);
        return err;
    };
    const PF_Err result =
        host.Send(PF_Cmd_SMART_RENDER, nullptr, nullptr, const_cast<Work*>(&work));
    EXPECT_TRUE(host.BooksBalanced());
    return result;
}

std::vector<standin::CallRecord> ScanHost::EngineCalls() const {
    std::vector<standin::CallRecord> calls;
    for (const standin::CallRecord& record : host.call_log()) {
        if (!IsSuiteTraffic(record)) calls.push_back(record);
    }
    return calls;
}

void ScanHost::Forget() {
    host.ClearCallLog();
    host.ResetCounts();
    host.ClearFailures();
    sqrt_calls = 0;
    pow_calls = 0;
}

RenderSettings DefaultSettings() {
    RenderSettings settings{};
    settings.scale = 1.0;
    settings.direction = DirectionHorizontal;
    settings.invert = 0;
    settings.strip_width = 1;
    settings.min_length = 1;
    settings.mode = CompareRgb;
    // 16.16 fixed: 655360, the same value as a 10 % threshold.
    settings.threshold = 10 << 16;
    settings.edge_thickness = 0;
    settings.edge_mode = EdgeModeColor;
    settings.edge_color = PF_Pixel{0, 255, 255, 0};
    settings.edge_lightness = 1 << 16;
    settings.color_invert = 0;
    return settings;
}
