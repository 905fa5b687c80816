// Smart render: paints the frame from the settings that pre-render handed over.
#pragma once

#include "host_interface/ae_effect.h"
#include "host_interface/ae_smart_render.h"

PF_Err RenderFrame(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);
