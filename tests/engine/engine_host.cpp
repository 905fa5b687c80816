#include "tests/engine/engine_host.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host_arithmetic/ansi_services.h"
#include "host_arithmetic/color_services.h"
#include "host_arithmetic/fill_services.h"

namespace {
// The C library callbacks carry no effect reference.
EngineHost* active_host = nullptr;
}  // namespace

EngineHost::EngineHost() {
    // The most recently constructed host receives every Sqrt and Pow count.
    active_host = this;
    utils_.ansi = standin::AnsiCallbacks();
    utils_.ansi.sqrt = Sqrt;
    utils_.ansi.pow = Pow;
    utils_.fill = Fill;
    in_data_.utils = &utils_;
    in_data_.inter.progress = Progress;
    // From casts this back, so the host must outlive every callback made through this in_data_.
    in_data_.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    color_suite_.RGBtoHLS = RgbToHls;
    color_suite_.HLStoRGB = HlsToRgb;
    color_suite_.Luminance = Luminance;
    fill_suite_.fill = Fill;
    fill_suite_.fill16 = Fill16;
    fill_suite_.fill_float = FillFloat;
}

EngineHost::~EngineHost() { active_host = nullptr; }

RenderContext EngineHost::MakeContext(standin::World& input, standin::World& output,
                                      PixelDepth depth) {
    RenderContext context;
    EXPECT_TRUE(MakeRenderContext(&in_data_, input.effect_world(), output.effect_world(), depth,
                                  &color_suite_, &fill_suite_, &context));
    return context;
}

EngineHost& EngineHost::From(PF_ProgPtr effect_ref) {
    return *reinterpret_cast<EngineHost*>(effect_ref);
}

PF_Err EngineHost::Progress(PF_ProgPtr effect_ref, A_long current, A_long total) {
    EngineHost& host = From(effect_ref);
    // Records how many RGBtoHLS calls had been made before this progress call.
    host.progress_calls.push_back(ProgressCall{current, total, host.rgb_to_hls_calls});
    const int call = static_cast<int>(host.progress_calls.size());
    // A setting of 0 never cancels. With 3, the first two calls return PF_Err_NONE and the third
    // and every later call return PF_Interrupt_CANCEL.
    return host.cancel_at_progress_call != 0 && call >= host.cancel_at_progress_call
               ? PF_Interrupt_CANCEL
               : PF_Err_NONE;
}

PF_Err EngineHost::RgbToHls(PF_ProgPtr effect_ref, const PF_PixelFloat* rgb, PF_HLS_Pixel hls) {
    EngineHost& host = From(effect_ref);
    ++host.rgb_to_hls_calls;
    // The count is raised first and compared for equality, so only that one call fails. The
    // default 0 never matches because the count is at least 1 here.
    if (host.rgb_to_hls_calls == host.fail_rgb_to_hls_call) return host.conversion_failure;
    return standin::RGBtoHLS(effect_ref, rgb, hls);
}

PF_Err EngineHost::HlsToRgb(PF_ProgPtr effect_ref, const PF_HLS_Pixel hls, PF_PixelFloat* rgb) {
    // Index 1 of the HLS pixel is the lightness, recorded before the conversion runs.
    From(effect_ref).hls_to_rgb_lightness.push_back(hls[1]);
    return standin::HLStoRGB(effect_ref, hls, rgb);
}

PF_Err EngineHost::Luminance(PF_ProgPtr effect_ref, const PF_PixelFloat* rgb, float* luminance) {
    ++From(effect_ref).luminance_calls;
    return standin::Luminance(effect_ref, rgb, luminance);
}

void EngineHost::RecordFill(const PF_Rect* rect) {
    // A null rectangle is recorded as all zeros, so it can still be counted.
    fill_rects.push_back(rect == nullptr
                             ? PF_LRect{0, 0, 0, 0}
                             : PF_LRect{rect->left, rect->top, rect->right, rect->bottom});
}

PF_Err EngineHost::Fill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* rect,
                        PF_EffectWorld* world) {
    From(effect_ref).RecordFill(rect);
    return standin::Fill(effect_ref, color, rect, world);
}

PF_Err EngineHost::Fill16(PF_ProgPtr effect_ref, const PF_Pixel16* color, const PF_Rect* rect,
                          PF_EffectWorld* world) {
    From(effect_ref).RecordFill(rect);
    return standin::Fill16(effect_ref, color, rect, world);
}

PF_Err EngineHost::FillFloat(PF_ProgPtr effect_ref, const PF_PixelFloat* color, const PF_Rect* rect,
                             PF_EffectWorld* world) {
    From(effect_ref).RecordFill(rect);
    return standin::FillFloat(effect_ref, color, rect, world);
}

double EngineHost::Sqrt(double x) {
    ++active_host->sqrt_calls;
    return std::sqrt(x);
}

double EngineHost::Pow(double x, double y) {
    ++active_host->pow_calls;
    return std::pow(x, y);
}

RenderSettings DefaultSettings() {
    RenderSettings settings{};
    settings.scale = 1.0;
    settings.direction = DirectionHorizontal;
    settings.invert = 0;
    settings.strip_width = 1;
    settings.min_length = 1;
    settings.mode = CompareRgb;
    // PF_Fixed is 16.16, so 10 << 16 is 655360, which stands for 10. Likewise 1 << 16 below stands
    // for 1.0.
    settings.threshold = 10 << 16;
    settings.edge_thickness = 0;
    settings.edge_mode = EdgeModeColor;
    // PF_Pixel is ordered alpha, red, green, blue, so this is alpha 0 with full red and green:
    // transparent yellow.
    settings.edge_color = PF_Pixel{0, 255, 255, 0};
    settings.edge_lightness = 1 << 16;
    settings.color_invert = 0;
    return settings;
}
