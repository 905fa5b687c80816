// Smart pre-render: the frame's settings for the render, and the input layer.
#pragma once

#include "host_interface/ae_effect.h"
#include "host_interface/ae_smart_render.h"

// The id under which pre-render asks for the input layer and render fetches it.
constexpr A_long kInputCheckoutId = 0;

PF_Err PrepareRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);

// Grows `target` to hold `source` too. An empty target takes the source as it
// is, empty or not; an empty source changes nothing.
void AccumulateRect(const PF_LRect& source, PF_LRect* target);
