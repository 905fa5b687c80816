// "PF ColorFloat Suite" 1, logged around the host's colour arithmetic.
#include <cstring>

#include "host_arithmetic/color_services.h"
#include "standin_host/suites/service_call.h"

namespace standin {
namespace {

// The arithmetic's answer, kept for the next call: a pixel of the same bits
// gets it again.
PF_Err Converted(HostState* state, const PF_PixelFloat* rgb, PF_HLS_Pixel hls) {
    // The pixel is compared by its raw bits, not its float values, so 0.0 and -0.0 are converted
    // separately. A repeated input copies last_hls without calling the arithmetic again.
    if (!state->last_hls_valid || std::memcmp(&state->last_hls_input, rgb, sizeof *rgb) != 0) {
        // The conversion uses the current host's effect reference, not the one the caller passed
        // in.
        host_arithmetic::RGBtoHLS(state->host->in_data.effect_ref, rgb, state->last_hls);
        state->last_hls_input = *rgb;
        state->last_hls_valid = true;
    }
    std::memcpy(hls, state->last_hls, sizeof state->last_hls);
    return PF_Err_NONE;
}

PF_Err ColorRGBtoHLS(PF_ProgPtr effect_ref, const PF_PixelFloat* rgb, PF_HLS_Pixel hls) {
    // When CountedQuietly yields a host, the conversion runs with no Call: no record, no colour
    // log and no failure check.
    if (HostState* state = CountedQuietly(Service::RGBtoHLS, effect_ref)) {
        return Converted(state, rgb, hls);
    }
    Call call(Service::RGBtoHLS, effect_ref);
    LogColor(&call.record, rgb);
    if (!call.state()) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) return call.Fail();
    return call.Return(Converted(call.state(), rgb, hls));
}

// There is no quiet path and no colour log here, and every call reaches the arithmetic with no
// cache.
PF_Err ColorHLStoRGB(PF_ProgPtr effect_ref, const PF_HLS_Pixel hls, PF_PixelFloat* rgb) {
    Call call(Service::HLStoRGB, effect_ref);
    if (!call.state()) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) return call.Fail();
    return call.Return(host_arithmetic::HLStoRGB(effect_ref, hls, rgb));
}

PF_Err ColorLuminance(PF_ProgPtr effect_ref, const PF_PixelFloat* rgb, float* luminance) {
    // The quiet path goes straight to the arithmetic; only RGB to HLS keeps a cache of its last
    // answer.
    if (CountedQuietly(Service::Luminance, effect_ref)) {
        return host_arithmetic::Luminance(effect_ref, rgb, luminance);
    }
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
