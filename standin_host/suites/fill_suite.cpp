// Fills: "PF Fill Matte Suite" 2, and utils->fill at the world's depth.
#include "host_arithmetic/fill_services.h"
#include "host_arithmetic/pixel_format.h"
#include "standin_host/suites/service_call.h"

namespace standin {
namespace {

// Paint is the arithmetic chosen at compile time for each service, so all four fill entry points
// share one logging and failure path.
template <typename Pixel,
          PF_Err (*Paint)(PF_ProgPtr, const Pixel*, const PF_Rect*, PF_EffectWorld*)>
PF_Err LoggedFill(Service service, PF_ProgPtr effect_ref, const Pixel* color, const PF_Rect* rect,
                  PF_EffectWorld* world) {
    // Rect, colour and world are logged before the host check, so even a call rejected for lack of
    // a host shows its arguments.
    Call call(service, effect_ref);
    LogRect(&call.record, rect);
    LogColor(&call.record, color);
    call.record.world = world;
    if (!call.state()) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) return call.Fail();
    return call.Return(Paint(effect_ref, color, rect, world));
}

// The utility fill takes an 8-bit colour but paints a world of any depth, as
// the real host's does: the colour is widened to the world's depth. A world
// the host does not know is painted as an 8-bit one.
PF_Err FillAtWorldDepth(PF_ProgPtr, const PF_Pixel* color, const PF_Rect* rect,
                        PF_EffectWorld* world) {
    if (!color) return PF_Err_BAD_CALLBACK_PARAM;
    HostState* state = CurrentHost();
    // With no current host or no world, the format falls back to ARGB32. A format whose
    // BytesPerPixel is zero is also painted as ARGB32, so an unknown world is painted as 8-bit.
    const PF_PixelFormat format = state && world ? state->FormatOf(world) : PF_PixelFormat_ARGB32;
    const PF_PixelFormat painted =
        host_arithmetic::BytesPerPixel(format) ? format : PF_PixelFormat_ARGB32;
    // The visitor passes the lambda a tag whose Pixel type matches the format. The 8-bit colour is
    // widened to that type once and used for the whole fill. PF_Err_BAD_CALLBACK_PARAM is the
    // fallback result handed to VisitPixelFormat.
    return host_arithmetic::VisitPixelFormat(
        painted, PF_Err{PF_Err_BAD_CALLBACK_PARAM}, [&](auto type) {
            using Pixel = typename decltype(type)::Pixel;
            const Pixel widened = host_arithmetic::WidenPixel8<Pixel>(*color);
            return host_arithmetic::FillWorld(&widened, rect, world);
        });
}

PF_Err UtilsFill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* rect,
                 PF_EffectWorld* world) {
    return LoggedFill<PF_Pixel, FillAtWorldDepth>(Service::UtilsFill, effect_ref, color, rect,
                                                  world);
}
// Unlike UtilsFill, the suite fills take the colour at the depth the effect chose and do no
// widening.
PF_Err SuiteFill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* rect,
                 PF_EffectWorld* world) {
    return LoggedFill<PF_Pixel, host_arithmetic::Fill>(Service::Fill, effect_ref, color, rect,
                                                       world);
}
PF_Err SuiteFill16(PF_ProgPtr effect_ref, const PF_Pixel16* color, const PF_Rect* rect,
                   PF_EffectWorld* world) {
    return LoggedFill<PF_Pixel16, host_arithmetic::Fill16>(Service::Fill16, effect_ref, color, rect,
                                                           world);
}
PF_Err SuiteFillFloat(PF_ProgPtr effect_ref, const PF_PixelFloat* color, const PF_Rect* rect,
                      PF_EffectWorld* world) {
    return LoggedFill<PF_PixelFloat, host_arithmetic::FillFloat>(Service::FillFloat, effect_ref,
                                                                 color, rect, world);
}

}  // namespace

// utils->fill goes through the depth-aware path, and each of the matte suite's three entries keeps
// its own Service tag in the records.
void InstallFillSuites(HostState* state) {
    state->utils.fill = UtilsFill;
    state->fill_suite.fill = SuiteFill;
    state->fill_suite.fill16 = SuiteFill16;
    state->fill_suite.fill_float = SuiteFillFloat;
}

}  // namespace standin
