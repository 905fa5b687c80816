// "PF ColorFloat Suite" 1, logged around the host's colour arithmetic.
#include "host_arithmetic/color_services.h"
#include "standin_host/suites/service_call.h"

namespace standin {
namespace {

PF_Err ColorRGBtoHLS(PF_ProgPtr effect_ref, const PF_PixelFloat* rgb, PF_HLS_Pixel hls) {
    Call call(Service::RGBtoHLS, effect_ref);
    LogColor(&call.record, rgb);
    if (!call.state()) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) return call.Fail();
    return call.Return(host_arithmetic::RGBtoHLS(effect_ref, rgb, hls));
}

PF_Err ColorHLStoRGB(PF_ProgPtr effect_ref, const PF_HLS_Pixel hls, PF_PixelFloat* rgb) {
    Call call(Service::HLStoRGB, effect_ref);
    if (!call.state()) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) return call.Fail();
    return call.Return(host_arithmetic::HLStoRGB(effect_ref, hls, rgb));
}

PF_Err ColorLuminance(PF_ProgPtr effect_ref, const PF_PixelFloat* rgb, float* luminance) {
    Call call(Service::Luminance, effect_ref);
    LogColor(&call.record, rgb);
    if (!call.state()) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) return call.Fail();
    return call.Return(host_arithmetic::Luminance(effect_ref, rgb, luminance));
}

}  // namespace

void InstallColorSuite(HostState* state) {
    state->color_suite.RGBtoHLS = ColorRGBtoHLS;
    state->color_suite.HLStoRGB = ColorHLStoRGB;
    state->color_suite.Luminance = ColorLuminance;
}

}  // namespace standin
