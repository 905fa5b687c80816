// "PF Param Utils Suite" 1 and 2: UI updates and parameter states.
#include "standin_host/suites/service_call.h"

namespace standin {
namespace {

// A kind that differs from the registered one is reported, but the update still goes ahead. The
// whole definition is kept as ui_copy, while only its ui_flags reach the registered definition;
// the registered type and value stay as added.
PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* def) {
    Call call(Service::UpdateParamUI, effect_ref);
    call.record.param_index = index;
    LogDefinition(&call.record, def);
    HostState* state = call.state();
    if (!state || !def) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (index < 0 || index >= static_cast<A_long>(state->params.size())) {
        return call.Return(PF_Err_INVALID_INDEX);
    }
    if (call.failing()) return call.Fail();
    ParamSlot& slot = *state->params[index];
    if (def->param_type != slot.def.param_type) {
        state->Problem("PF_UpdateParamUI for parameter " + std::to_string(index) + " of kind " +
                       std::to_string(def->param_type) + ", registered as kind " +
                       std::to_string(slot.def.param_type));
    }
    slot.ui_copy = *def;
    slot.ui_updated = true;
    slot.def.ui_flags = def->ui_flags;
    return call.Return(PF_Err_NONE);
}

PF_Err GetCurrentState(PF_ProgPtr effect_ref, PF_State* state) {
    Call call(Service::GetCurrentState, effect_ref);
    HostState* host_state = call.state();
    if (!host_state || !state) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) return call.Fail();
    *state = host_state->host->CurrentState();
    return call.Return(PF_Err_NONE);
}

// Compares a snapshot taken earlier with the host's current one. reserved[0] must match for the
// snapshot to be judged at all, and reserved[1] is the point a single slot's last_change is
// compared against.
PF_Err HasParamChanged(PF_ProgPtr effect_ref, const PF_State* state, PF_ParamIndex index,
                       PF_Boolean* changed) {
    Call call(Service::HasParamChanged, effect_ref);
    call.record.param_index = index;
    HostState* host_state = call.state();
    if (!host_state || !state || !changed) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    const A_long count = static_cast<A_long>(host_state->params.size());
    // Indices from PF_ParamIndex_CHECK_ALL_HONOR_EXCLUDE up to -1 ask about all parameters;
    // anything lower, or at or past the count, is rejected.
    if (index >= count || index < PF_ParamIndex_CHECK_ALL_HONOR_EXCLUDE) {
        return call.Return(PF_Err_INVALID_INDEX);
    }
    if (call.failing()) return call.Fail();
    const PF_State now = host_state->host->CurrentState();
    bool differs;
    if (state->reserved[0] != now.reserved[0]) {
        differs = true;  // not a state of this host's (or none yet): treat as changed
    } else if (index < 0) {
        // For an all-parameters query, a difference in any byte of the snapshot counts as a
        // change.
        differs = std::memcmp(state, &now, sizeof(now)) != 0;
    } else {
        // For example, last_change 5 against a snapshot mark of 4 gives changed; a mark of 5 gives
        // unchanged.
        differs = host_state->params[index]->last_change > state->reserved[1];
    }
    *changed = differs ? 1 : 0;
    return call.Return(PF_Err_NONE);
}

}  // namespace

void InstallParamUtilsSuite(HostState* state) {
    state->param_utils_suite.PF_UpdateParamUI = UpdateParamUI;
    state->param_utils_suite.PF_GetCurrentState = GetCurrentState;
    state->param_utils_suite.PF_HasParamChanged = HasParamChanged;
}

}  // namespace standin
