// The effect's controls as the host meets them: registration and the work
// copies the UI update changes. The table itself is in control_table.h.
#pragma once

#include "host_interface/ae_effect.h"
#include "plugin/control_table.h"

// Work copies of the definitions that the UI update may change: all cleared,
// then the two edge controls copied whole from the host's.
void CopyParamDefinitions(PF_ParamDef* const params[], PF_ParamDef work[ParamCount]);
