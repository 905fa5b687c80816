/*
 * Registers the effect's controls with the host in table order and reports how many parameters the
 * effect has. Each definition in effect_definition::kControls becomes a cleared PF_ParamDef: the
 * host type comes from ParamTypeOf, and the union member filled depends on the control's kind.
 * ParamTypeOf is also used by the panel update when it rewrites definitions.
 */
#include "plugin/parameters.h"

using effect_definition::ControlDefinition;
using effect_definition::ControlKind;
using effect_definition::ControlUnit;

namespace {

// Fills `def`, already cleared, with what the host is told about `control`.
void DescribeControl(const ControlDefinition& control, const PF_InData* in_data, PF_ParamDef* def) {
    def->param_type = ParamTypeOf(control.kind);
    in_data->utils->ansi.strcpy(def->name, control.name);
    switch (control.kind) {
        case ControlKind::kSlider:
            def->u.sd.valid_min = control.valid_min;
            def->u.sd.valid_max = control.valid_max;
            def->u.sd.slider_min = control.slider_min;
            def->u.sd.slider_max = control.slider_max;
            def->u.sd.dephault = control.dephault;
            // A new control starts at its default, so the current value is set to it as well.
            def->u.sd.value = control.dephault;
            break;
        case ControlKind::kFixedSlider:
            def->u.fd.valid_min = control.valid_min;
            def->u.fd.valid_max = control.valid_max;
            def->u.fd.slider_min = control.slider_min;
            def->u.fd.slider_max = control.slider_max;
            def->u.fd.dephault = control.dephault;
            def->u.fd.value = control.dephault;
            def->u.fd.precision = control.precision;
            // Only a percent unit shows a percent sign; every other unit gets no display flag.
            def->u.fd.display_flags = control.unit == ControlUnit::kPercent
                                          ? PF_ValueDisplayFlag_PERCENT
                                          : PF_ValueDisplayFlag_NONE;
            break;
        case ControlKind::kPopup:
            // The choice count is taken from the choices string itself, so it follows whatever
            // names the string holds.
            def->u.pd.num_choices =
                static_cast<A_short>(effect_definition::PopupEntries(control.choices).Count());
            def->u.pd.dephault = static_cast<A_short>(control.dephault);
            def->u.pd.value = control.dephault;
            def->u.pd.u.namesptr = control.choices;
            break;
        case ControlKind::kCheckbox:
            def->u.bd.value = control.dephault;
            def->u.bd.dephault = static_cast<PF_Boolean>(control.dephault);
            // A checkbox gets an empty label beside its box.
            def->u.bd.u.nameptr = "";
            break;
        case ControlKind::kColor:
            def->u.cd.value = control.color;
            def->u.cd.dephault = control.color;
            break;
    }
    // The control's index is also its parameter ID.
    def->uu.id = control.index;
}

}  // namespace

PF_ParamType ParamTypeOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::kSlider:
            return PF_Param_SLIDER;
        case ControlKind::kFixedSlider:
            return PF_Param_FIX_SLIDER;
        case ControlKind::kPopup:
            return PF_Param_POPUP;
        case ControlKind::kCheckbox:
            return PF_Param_CHECKBOX;
        case ControlKind::kColor:
            return PF_Param_COLOR;
    }
    // Keeps the compiler satisfied that every path returns a value.
    return PF_Param_LAYER;  // not reached: every kind is listed
}

PF_Err DefineParameters(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                        PF_LayerDef* /*output*/) {
    // One record serves every control: the host copies what it is given.
    PF_ParamDef def;
    // Controls are added in table order, which the table keeps equal to ParamIndex order after the
    // input layer.
    for (const ControlDefinition& control : effect_definition::kControls) {
        // The record is cleared each time because DescribeControl fills only the union member for
        // its kind. Without this, leftovers from the previous control would be registered too.
        __builtin_memset(&def, 0, sizeof(def));
        DescribeControl(control, in_data, &def);
        const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
        // Registration stops at the first control the host refuses, and num_params is then left
        // unset.
        if (err) {
            return err;
        }
    }
    // ParamCount counts the input layer too: eleven controls plus the input make twelve.
    out_data->num_params = ParamCount;
    return PF_Err_NONE;
}
