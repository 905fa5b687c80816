#include "plugin/parameters.h"

#include "plugin/commands.h"

namespace {

// Fills `def`, already cleared, with what the host is told about `control`.
void DescribeControl(const ControlDefinition& control, const PF_InData* in_data, PF_ParamDef* def) {
    def->param_type = control.kind;
    in_data->utils->ansi.strcpy(def->name, control.name);
    switch (control.kind) {
        case PF_Param_SLIDER:
            def->u.sd.valid_min = control.valid_min;
            def->u.sd.valid_max = control.valid_max;
            def->u.sd.slider_min = control.slider_min;
            def->u.sd.slider_max = control.slider_max;
            def->u.sd.dephault = control.dephault;
            def->u.sd.value = control.dephault;
            break;
        case PF_Param_FIX_SLIDER:
            def->u.fd.valid_min = control.valid_min;
            def->u.fd.valid_max = control.valid_max;
            def->u.fd.slider_min = control.slider_min;
            def->u.fd.slider_max = control.slider_max;
            def->u.fd.dephault = control.dephault;
            def->u.fd.value = control.dephault;
            def->u.fd.precision = control.precision;
            def->u.fd.display_flags = control.display_flags;
            break;
        case PF_Param_POPUP:
            def->u.pd.num_choices = control.num_choices;
            def->u.pd.dephault = static_cast<A_short>(control.dephault);
            def->u.pd.value = control.dephault;
            def->u.pd.u.namesptr = control.choices;
            break;
        case PF_Param_CHECKBOX:
            def->u.bd.value = control.dephault;
            def->u.bd.dephault = static_cast<PF_Boolean>(control.dephault);
            def->u.bd.u.nameptr = "";
            break;
        case PF_Param_COLOR:
            def->u.cd.value = control.color;
            def->u.cd.dephault = control.color;
            break;
    }
    def->uu.id = control.index;
}

}  // namespace

PF_Err DefineParameters(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                        PF_LayerDef* /*output*/) {
    // One record serves every control: the host copies what it is given.
    PF_ParamDef def;
    for (const ControlDefinition& control : control_table::kControls) {
        __builtin_memset(&def, 0, sizeof(def));
        DescribeControl(control, in_data, &def);
        const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
        if (err) {
            return err;
        }
    }
    out_data->num_params = ParamCount;
    return PF_Err_NONE;
}
