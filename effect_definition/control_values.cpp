/*
 * Fills the engine's render settings from the stored control values, scaling the three pixel
 * lengths by the down-sampling factor and copying the rest unchanged.
 */
#include "effect_definition/control_values.h"

namespace effect_definition {

void MakeRenderSettings(const ControlValues& values, double scale, RenderSettings* settings) {
    // Zeroing first leaves padding and any field not assigned below defined, so every byte of the
    // record is written.
    __builtin_memset(settings, 0, sizeof(*settings));
    settings->scale = scale;
    settings->direction = values.value[ParamDirection];
    settings->invert = values.value[ParamInvert];
    // Lengths follow the horizontal factor alone, whichever way they run.
    settings->strip_width = ScaleLength(values.value[ParamWidth], scale);
    settings->min_length = ScaleLength(values.value[ParamMinimumLength], scale);
    settings->mode = values.value[ParamMode];
    settings->threshold = values.value[ParamThreshold];
    settings->edge_thickness = ScaleLength(values.value[ParamEdgeThickness], scale);
    settings->edge_mode = values.value[ParamEdgeMode];
    // The colour comes from its own field, not from the value array.
    settings->edge_color = values.edge_color;
    settings->edge_lightness = values.value[ParamEdgeLightness];
    settings->color_invert = values.value[ParamColorInvert];
}

}  // namespace effect_definition
