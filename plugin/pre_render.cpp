// Smart pre-render: reads the controls at the frame's time into a settings
// record for the render, and asks for the input layer.
#include "plugin/pre_render.h"

#include "effect_definition/control_values.h"
#include "engine/render_settings.h"
#include "plugin/owned_handle.h"
#include "plugin/suite_handler.h"

namespace {

// The order in which the engine's controls are read, which the host sees.
constexpr ParamIndex kEngineOrder[] = {
    ParamDirection, ParamInvert,    ParamWidth,         ParamMinimumLength,
    ParamMode,      ParamThreshold, ParamEdgeThickness, ParamEdgeLightness,
    ParamEdgeMode,  ParamEdgeColor, ParamColorInvert,
};

constexpr bool InEngineOrder(ParamIndex index) {
    for (const ParamIndex listed : kEngineOrder) {
        if (listed == index) return true;
    }
    return false;
}

// Every control is read: the engine's in their order, then any other control
// of the definition in index order.
struct CheckoutOrder {
    ParamIndex index[ParamCount - 1];
};

constexpr CheckoutOrder MakeCheckoutOrder() {
    CheckoutOrder order{};
    int count = 0;
    for (const ParamIndex index : kEngineOrder) order.index[count++] = index;
    for (const effect_definition::ControlDefinition& control : effect_definition::kControls) {
        if (!InEngineOrder(control.index)) order.index[count++] = control.index;
    }
    return order;
}

constexpr CheckoutOrder kCheckoutOrder = MakeCheckoutOrder();

constexpr bool EveryControlReadOnce() {
    for (const effect_definition::ControlDefinition& control : effect_definition::kControls) {
        int times = 0;
        for (const ParamIndex index : kCheckoutOrder.index) {
            if (index == control.index) ++times;
        }
        if (times != 1) return false;
    }
    return true;
}
static_assert(EveryControlReadOnce(), "every control is read once");

bool IsEmpty(const PF_LRect& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

// The control values at the frame's time, indexed by ParamIndex.
struct CheckedOutControls {
    PF_ParamDef defs[ParamCount];
    A_long count;  // how many of kCheckoutOrder the host handed out
};

PF_Err CheckOutControls(PF_InData* in_data, CheckedOutControls* controls) {
    __builtin_memset(controls, 0, sizeof(*controls));
    for (const ParamIndex index : kCheckoutOrder.index) {
        const PF_Err err = in_data->inter.checkout_param(
            in_data->effect_ref, index, in_data->current_time, in_data->time_step,
            in_data->time_scale, &controls->defs[index]);
        if (err) {
            return err;
        }
        ++controls->count;
    }
    return PF_Err_NONE;
}

// Every definition handed out is handed back, whatever happened after: the
// values were copied where they are needed. Like a suite release, a refused
// check-in cannot be mended here and does not spoil the frame.
void CheckInControls(PF_InData* in_data, CheckedOutControls* controls) {
    for (A_long i = 0; i < controls->count; ++i) {
        in_data->inter.checkin_param(in_data->effect_ref,
                                     &controls->defs[kCheckoutOrder.index[i]]);
    }
}

// The stored values of the checked-out definitions, each from the member of
// the union that its kind fills.
void ReadControlValues(const PF_ParamDef defs[], effect_definition::ControlValues* values) {
    using effect_definition::ControlKind;
    __builtin_memset(values, 0, sizeof(*values));
    for (const effect_definition::ControlDefinition& control : effect_definition::kControls) {
        const PF_ParamDefUnion& u = defs[control.index].u;
        A_long& value = values->value[control.index];
        switch (control.kind) {
            case ControlKind::kSlider:
                value = u.sd.value;
                break;
            case ControlKind::kFixedSlider:
                value = u.fd.value;
                break;
            case ControlKind::kPopup:
                value = u.pd.value;
                break;
            case ControlKind::kCheckbox:
                value = u.bd.value;
                break;
            case ControlKind::kColor:
                values->edge_color = u.cd.value;
                break;
        }
    }
}

}  // namespace

void AccumulateRect(const PF_LRect& source, PF_LRect* target) {
    if (IsEmpty(*target)) {
        *target = source;
    } else if (!IsEmpty(source)) {
        if (source.left < target->left) target->left = source.left;
        if (source.top < target->top) target->top = source.top;
        if (source.right > target->right) target->right = source.right;
        if (source.bottom > target->bottom) target->bottom = source.bottom;
    }
}

PF_Err PrepareRender(PF_InData* in_data, PF_OutData* /*out_data*/, PF_PreRenderExtra* extra) {
    // A factor with no denominator has no meaning; refuse it before making anything.
    if (in_data->downsample_x.den == 0) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_RenderRequest input_request = extra->input->output_request;
    SuiteHandler suites(in_data->pica_basicP);
    const HandleSuiteTable* handles = suites.HandleSuite();

    // The record is given back to the host here unless it reaches the render.
    OwnedHandle settings_handle(handles->host_new_handle(sizeof(RenderSettings)), *handles);
    if (!settings_handle.get()) {
        return PF_Err_OUT_OF_MEMORY;
    }
    RenderSettings* settings =
        static_cast<RenderSettings*>(settings_handle.Lock(handles->host_lock_handle));
    if (!settings) {
        return PF_Err_OUT_OF_MEMORY;
    }

    CheckedOutControls controls;
    PF_Err err = CheckOutControls(in_data, &controls);

    PF_CheckoutResult input_result;
    if (!err) {
        // The layer is read as stored, colour under zero alpha included.
        input_request.preserve_rgb_of_zero_alpha = 1;
        __builtin_memset(&input_result, 0, sizeof(input_result));
        err = extra->cb->checkout_layer(in_data->effect_ref, ParamInput, kInputCheckoutId,
                                        &input_request, in_data->current_time, in_data->time_step,
                                        in_data->time_scale, &input_result);
    }
    if (!err) {
        const double scale = static_cast<double>(in_data->downsample_x.num) /
                             static_cast<double>(in_data->downsample_x.den);
        effect_definition::ControlValues values;
        ReadControlValues(controls.defs, &values);
        effect_definition::MakeRenderSettings(values, scale, settings);
    }

    CheckInControls(in_data, &controls);
    if (err) {
        // A record left unfilled is not handed over: it goes back to the host
        // as settings_handle ends, and pre_render_data stays as it was.
        return err;
    }

    AccumulateRect(input_result.result_rect, &extra->output->result_rect);
    AccumulateRect(input_result.max_result_rect, &extra->output->max_result_rect);
    // The render locks the record again to read it, and gives it back.
    settings_handle.Unlock();
    extra->output->pre_render_data = settings_handle.Release();
    return PF_Err_NONE;
}
