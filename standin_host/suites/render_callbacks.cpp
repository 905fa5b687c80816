// The callbacks of smart pre-render (checkout_layer) and smart render (the
// layer's pixels and the output).
#include <algorithm>

#include "standin_host/suites/service_call.h"

namespace standin {
namespace {

// Valid only in smart pre-render and only for an index that names a layer parameter. The answer is
// the request clipped to the input world. For example, extent 0,0,100,50 and request -10,10,60,80
// give 0,10,60,50, while a request of 150,0,200,10 leaves left at or past right and becomes all
// zeros. The checkout id is then registered for the smart render callbacks.
PF_Err CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest* request, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_CheckoutResult* result) {
    Call call(Service::CheckoutLayer, effect_ref);
    call.record.param_index = index;
    call.record.checkout_id = checkout_id;
    LogTime(&call.record, what_time, time_step, time_scale);
    if (request) call.record.request = *request;
    HostState* state = call.state();
    if (!state || !request || !result) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (state->current_cmd != PF_Cmd_SMART_PRE_RENDER) {
        state->Problem("checkout_layer outside smart pre-render");
        return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    }
    if (index < 0 || index >= static_cast<A_long>(state->params.size()) ||
        state->params[index]->def.param_type != PF_Param_LAYER) {
        return call.Return(PF_Err_INVALID_INDEX);
    }
    if (call.failing()) return call.Fail();
    // Checked only after the failure check, so an injected failure is answered even when there is
    // no input world.
    if (!state->input_world) return call.Return(PF_Err_BAD_CALLBACK_PARAM);

    // The layer covers its own extent; what is asked for outside it is empty.
    const PF_LRect extent{0, 0, state->input_world->width(), state->input_world->height()};
    PF_LRect answer{
        std::max(extent.left, request->rect.left), std::max(extent.top, request->rect.top),
        std::min(extent.right, request->rect.right), std::min(extent.bottom, request->rect.bottom)};
    if (answer.left >= answer.right || answer.top >= answer.bottom) answer = PF_LRect{0, 0, 0, 0};
    result->result_rect = answer;
    result->max_result_rect = extent;
    result->par = PF_RationalScale{1, 1};
    result->ref_width = extent.right;
    result->ref_height = extent.bottom;
    // The hook runs after every default is filled in, so it may replace any field of the result.
    if (state->checkout_layer_answer) state->checkout_layer_answer(*request, result);
    // emplace leaves an existing entry alone, so an id checked out twice keeps its pixel count.
    state->layer_checkouts.emplace(checkout_id, 0);
    return call.Return(PF_Err_NONE);
}

// Lends the input world for any id registered in pre-render, whatever layer index that checkout
// named. Each lend raises the id's count, which CheckinLayerPixels requires to be above zero. The
// failure check comes before the id check, so an injected failure with null_result nulls `*pixels`
// even for an unknown id.
PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
    Call call(Service::CheckoutLayerPixels, effect_ref);
    call.record.checkout_id = checkout_id;
    HostState* state = call.state();
    if (!state || !pixels) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) {
        if (call.null_result()) *pixels = nullptr;
        return call.Fail();
    }
    const auto registered = state->layer_checkouts.find(checkout_id);
    if (registered == state->layer_checkouts.end()) {
        state->Problem("checkout_layer_pixels of checkout id " + std::to_string(checkout_id) +
                       ", which smart pre-render did not check out");
        return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    }
    if (!state->input_world) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    // Lent for reading, as the host lends its layers.
    *pixels = const_cast<PF_EffectWorld*>(state->input_world->effect_world());
    call.record.world = *pixels;
    // Counts outstanding lends, so two checkouts of one id need two checkins.
    ++registered->second;
    return call.Return(PF_Err_NONE);
}

PF_Err CheckinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id) {
    Call call(Service::CheckinLayerPixels, effect_ref);
    call.record.checkout_id = checkout_id;
    HostState* state = call.state();
    if (!state) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    const auto registered = state->layer_checkouts.find(checkout_id);
    // Reached for an id never registered, and for a checkin with no lend outstanding.
    if (registered == state->layer_checkouts.end() || registered->second <= 0) {
        state->Problem("checkin_layer_pixels of checkout id " + std::to_string(checkout_id) +
                       ", whose pixels are not checked out");
        return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    }
    // An injected failure leaves the count where it was, so the lend stays outstanding.
    if (call.failing()) return call.Fail();
    --registered->second;
    return call.Return(PF_Err_NONE);
}

// Hands out the host's output world. When there is none, `*output` is nulled and
// PF_Err_OUT_OF_MEMORY is returned, so the effect never sees a stale pointer.
PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
    Call call(Service::CheckoutOutput, effect_ref);
    HostState* state = call.state();
    if (!state || !output) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) {
        if (call.null_result()) *output = nullptr;
        return call.Fail();
    }
    if (!state->output_world) {
        // No output world could be had for this frame.
        *output = nullptr;
        return call.Return(PF_Err_OUT_OF_MEMORY);
    }
    *output = state->output_world->effect_world();
    call.record.world = *output;
    return call.Return(PF_Err_NONE);
}

}  // namespace

// Fills the pre-render and smart render tables in the host, so `state->host` must be set.
void InstallRenderCallbacks(HostState* state) {
    state->host->pre_render_callbacks.checkout_layer = CheckoutLayer;
    state->host->smart_render_callbacks.checkout_layer_pixels = CheckoutLayerPixels;
    state->host->smart_render_callbacks.checkin_layer_pixels = CheckinLayerPixels;
    state->host->smart_render_callbacks.checkout_output = CheckoutOutput;
}

}  // namespace standin
