// in_data->inter: parameters added, checked out and in, progress and abort.
#include <memory>

#include "standin_host/suites/service_call.h"

namespace standin {
namespace {

// Appends a copy of `def` as the next parameter slot, and only while the effect is handling
// PF_Cmd_PARAMS_SETUP. The null, command and index checks come before the armed-failure check, so
// an injected failure only replaces the answer to a call that would otherwise succeed.
PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    Call call(Service::AddParam, effect_ref);
    call.record.param_index = index;
    LogDefinition(&call.record, def);
    HostState* state = call.state();
    if (!state || !def) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (state->current_cmd != PF_Cmd_PARAMS_SETUP) {
        state->Problem("add_param outside parameter set-up");
        return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    }
    const A_long count = static_cast<A_long>(state->params.size());
    // Parameters must be added in order: with 3 already added, index -1 or 3 is accepted, while 2
    // or 4 gives PF_Err_INVALID_INDEX.
    if (index != -1 && index != count) return call.Return(PF_Err_INVALID_INDEX);
    if (call.failing()) return call.Fail();

    std::unique_ptr<ParamSlot> slot(new ParamSlot);
    slot->def = *def;
    // The definition's strings belong to the effect: keep copies.
    if (def->param_type == PF_Param_POPUP) {
        // A null names pointer is stored as an empty string, so the repointed definition never
        // carries a null pointer.
        slot->choices = def->u.pd.u.namesptr ? def->u.pd.u.namesptr : "";
        slot->def.u.pd.u.namesptr = slot->choices.c_str();
    } else if (def->param_type == PF_Param_CHECKBOX) {
        slot->checkbox_label = def->u.bd.u.nameptr ? def->u.bd.u.nameptr : "";
        slot->def.u.bd.u.nameptr = slot->checkbox_label.c_str();
    }
    // The slot lives on the heap, so moving the unique_ptr into the vector does not move the slot.
    // The c_str pointers set above keep pointing at the slot's own strings even when the vector
    // regrows.
    state->params.push_back(std::move(slot));
    state->MarkChanged(*state->params.back());
    return call.Return(PF_Err_NONE);
}

// Answers with the host's value at `what_time` in `time_scale`; `time_step` is only logged. Each
// checkout raises the slot's checked_out count, and CheckinParam requires that count to be above
// zero.
PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef* param) {
    Call call(Service::CheckoutParam, effect_ref);
    call.record.param_index = index;
    LogTime(&call.record, what_time, time_step, time_scale);
    HostState* state = call.state();
    if (!state || !param) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (index < 0 || index >= static_cast<A_long>(state->params.size())) {
        return call.Return(PF_Err_INVALID_INDEX);
    }
    if (call.failing()) return call.Fail();
    *param = state->host->ValueAt(index, what_time, time_scale);
    // Checkouts nest: two checkouts of the same index need two checkins before the slot counts as
    // returned.
    ++state->params[index]->checked_out;
    // Logged after the copy, so the record shows the definition handed back rather than whatever
    // the effect passed in.
    LogDefinition(&call.record, param);
    return call.Return(PF_Err_NONE);
}

// Takes the first slot whose id matches and that still has a checkout outstanding. A checkin of an
// unknown id, or one more checkin than there were checkouts, reaches the problem report below.
PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
    Call call(Service::CheckinParam, effect_ref);
    LogDefinition(&call.record, param);
    HostState* state = call.state();
    if (!state || !param) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    // Found by id, as the definition handed out carries it.
    for (size_t index = 0; index < state->params.size(); ++index) {
        ParamSlot& slot = *state->params[index];
        if (slot.def.uu.id == param->uu.id && slot.checked_out > 0) {
            call.record.param_index = static_cast<PF_ParamIndex>(index);
            // The armed failure is consulted only once a matching checkout exists, and it leaves
            // the count unchanged.
            if (call.failing()) return call.Fail();
            --slot.checked_out;
            return call.Return(PF_Err_NONE);
        }
    }
    state->Problem("checkin_param of a parameter (id " + std::to_string(param->uu.id) +
                   ") that is not checked out");
    return call.Return(PF_Err_BAD_CALLBACK_PARAM);
}

PF_Err Progress(PF_ProgPtr effect_ref, A_long current, A_long total) {
    Call call(Service::Progress, effect_ref);
    call.record.done = current;
    call.record.total = total;
    HostState* state = call.state();
    if (!state) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    // The observer runs before the failure check, so it sees every progress call, including one
    // that is made to fail.
    if (state->progress_observer) state->progress_observer(current, total);
    if (call.failing()) return call.Fail();
    return call.Return(state->CancelRequested() ? PF_Interrupt_CANCEL : PF_Err_NONE);
}

// Gives the same cancel answer as Progress, without reporting any progress.
PF_Err Abort(PF_ProgPtr effect_ref) {
    Call call(Service::Abort, effect_ref);
    HostState* state = call.state();
    if (!state) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) return call.Fail();
    return call.Return(state->CancelRequested() ? PF_Interrupt_CANCEL : PF_Err_NONE);
}

}  // namespace

// Needs `state->host` to be set, since the table it fills sits in the host's in_data.
void InstallInteractCallbacks(HostState* state) {
    PF_InteractCallbacks& inter = state->host->in_data.inter;
    inter.checkout_param = CheckoutParam;
    inter.checkin_param = CheckinParam;
    inter.add_param = AddParam;
    inter.abort = Abort;
    inter.progress = Progress;
}

}  // namespace standin
