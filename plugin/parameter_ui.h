// Keeps the effect controls panel in step with Edge Mode, and the instance's
// snapshot of the parameter state fresh.
#pragma once

#include "effect_definition/controls.h"
#include "host_interface/ae_effect.h"

PF_Err RefreshParameterUi(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                          PF_LayerDef* output, void* extra);

// Work copies of the definitions that the UI update may change: all cleared,
// then the controls that a popup greys out copied whole from the host's.
void CopyParamDefinitions(PF_ParamDef* const params[], PF_ParamDef work[ParamCount]);
