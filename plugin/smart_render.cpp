// Smart render: takes the frame's settings back from the host, borrows the
// input and output worlds and the suites the scan needs, and paints the frame.
#include "plugin/smart_render.h"

#include "engine/pixels.h"
#include "engine/render_context.h"
#include "engine/render_settings.h"
#include "engine/strip_scan.h"
#include "plugin/owned_handle.h"
#include "plugin/pre_render.h"
#include "plugin/suite_handler.h"

namespace {

// Our own code for worlds whose rows or heights do not fit the input's.
constexpr PF_Err kWorldsDoNotFit = 255;

const char kLoadMessage[] = "Couldn't load suite.";

bool DepthOfFormat(PF_PixelFormat format, PixelDepth* depth) {
    switch (format) {
        case PF_PixelFormat_ARGB32:
            *depth = PixelDepth8;
            return true;
        case PF_PixelFormat_ARGB64:
            *depth = PixelDepth16;
            return true;
        case PF_PixelFormat_ARGB128:
            *depth = PixelDepthFloat;
            return true;
        default:
            return false;
    }
}

// Everything after the worlds and suites are in hand: the engine's view of
// the worlds, which refuses worlds that its reads and fills would leave, the
// clear and the scan.
PF_Err PaintFrame(PF_InData* in_data, PF_EffectWorld* input, PF_EffectWorld* output,
                  PixelDepth depth, const RenderSettings& settings,
                  const PF_ColorCallbacksFloatSuite1* color_suite,
                  const PF_FillMatteSuite2* fill_suite) {
    RenderContext context;
    if (!MakeRenderContext(in_data, input, output, depth, color_suite, fill_suite, &context)) {
        return kWorldsDoNotFit;
    }

    // Strips whose middle line is transparent are left as cleared.
    const PF_Pixel transparent_black = {0, 0, 0, 0};
    in_data->utils->fill(in_data->effect_ref, &transparent_black, nullptr, output);

    PF_Err err = PF_Err_NONE;
    PaintStrips(context, settings, &err);
    return err;
}

}  // namespace

PF_Err RenderFrame(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
    // The settings record was made for this frame alone and nothing else
    // frees it: it goes back to the host on every way out of this command.
    // The utility callbacks can give it back even when no suite can be had.
    OwnedHandle settings_handle(static_cast<PF_Handle>(extra->input->pre_render_data),
                                *in_data->utils);
    SuiteHandler suites(in_data->pica_basicP);
    const HandleSuiteTable* handles = suites.HandleSuite();
    const RenderSettings* settings =
        settings_handle.get()
            ? static_cast<const RenderSettings*>(settings_handle.Lock(handles->host_lock_handle))
            : nullptr;
    if (!settings) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }

    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, kInputCheckoutId, &input);
    // A checkout that hands out no world has nothing to check back in.
    const bool input_checked_out = !err && input;
    if (!err) {
        err = extra->cb->checkout_output(in_data->effect_ref, &output);
    }
    if (!err && (!input || !output)) {
        err = PF_Err_BAD_CALLBACK_PARAM;  // a checkout that handed out no world
    }
    // The handler holds these too, and gives them back as the command ends.
    const PF_WorldSuite2* world_suite = nullptr;
    const PF_ColorCallbacksFloatSuite1* color_suite = nullptr;
    const PF_FillMatteSuite2* fill_suite = nullptr;
    if (!err) {
        err = AcquireOrReport(in_data, out_data, kLoadMessage, [&] {
            world_suite = suites.WorldSuite();
            color_suite = suites.ColorSuite();
            fill_suite = suites.FillSuite();
        });
    }
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    if (!err) {
        err = world_suite->PF_GetPixelFormat(input, &format);
    }

    // Whatever failed above, the frame is refused as a bad call rather than
    // with the failing call's own code.
    PixelDepth depth = PixelDepth8;
    if (err || !DepthOfFormat(format, &depth)) {
        err = PF_Err_BAD_CALLBACK_PARAM;
    } else {
        err = PaintFrame(in_data, input, output, depth, *settings, color_suite, fill_suite);
    }

    // The scan is done with the input; the host may reuse it at once.
    if (input_checked_out) {
        extra->cb->checkin_layer_pixels(in_data->effect_ref, kInputCheckoutId);
    }
    // The handler gives every suite back whichever way the frame ended; the
    // host's answer to a release changes nothing.
    return err;
}
