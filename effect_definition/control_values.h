// From the controls' values to the settings a frame renders with: the one
// step every binding takes before it calls the engine.
#pragma once

#include "effect_definition/controls.h"
#include "engine/render_settings.h"

namespace effect_definition {

// The controls' values as the effect stores them, indexed by ParamIndex:
// slider pixels at full resolution, 16.16 fixed, popup entry (from 1),
// checkbox 0 or 1; the colour apart. The input layer's slot is unused.
struct ControlValues {
    A_long value[ParamCount];
    PF_Pixel edge_color;
};

inline constexpr bool OnlyEdgeColorIsAColor() {
    for (const ControlDefinition& control : kControls) {
        if ((control.kind == ControlKind::kColor) != (control.index == ParamEdgeColor))
            return false;
    }
    return true;
}
static_assert(OnlyEdgeColorIsAColor(), "one colour control, held in edge_color");

// The settings record for `values` at a down-sampling `scale` (the
// horizontal factor, 1 at full resolution): every byte written, the three
// lengths scaled by it, everything else as stored.
void MakeRenderSettings(const ControlValues& values, double scale, RenderSettings* settings);

}  // namespace effect_definition
