// The effect's controls as the host meets them: registration. The table
// itself is the effect's definition, in effect_definition/controls.h.
#pragma once

#include "effect_definition/controls.h"
#include "host_interface/ae_effect.h"

PF_Err DefineParameters(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        PF_LayerDef* output);

// The host's parameter type for a kind of control.
PF_ParamType ParamTypeOf(effect_definition::ControlKind kind);
