// The effect's controls: their indices (which are also their parameter IDs)
// and, in one table, everything the host is told about each. Plain data and
// no code, so that other bindings of the engine read the same table.
#pragma once

#include "host_interface/ae_effect.h"

enum ParamIndex : A_long {
    ParamInput = 0,  // the input layer, which the host adds by itself
    ParamWidth = 1,
    ParamMinimumLength = 2,
    ParamDirection = 3,
    ParamInvert = 4,
    ParamThreshold = 5,
    ParamMode = 6,
    ParamEdgeThickness = 7,
    ParamEdgeMode = 8,
    ParamEdgeLightness = 9,
    ParamEdgeColor = 10,
    ParamColorInvert = 11,
    ParamCount = 12,  // including the input layer
};

// One control as registered. Sliders use the four limits and the default;
// fixed sliders hold them raw (16.16) and add precision and display flags;
// popups use the default, choice count and choices; checkboxes default to off
// with an empty label; the colour uses `color`.
struct ControlDefinition {
    ParamIndex index;
    const char* name;
    PF_ParamType kind;
    A_long valid_min, valid_max;
    A_long slider_min, slider_max;
    A_long dephault;
    A_short precision;
    A_short display_flags;
    A_short num_choices;
    const char* choices;
    PF_Pixel color;
};

namespace control_table {

inline constexpr PF_Fixed FixedFromInt(A_long value) { return value * 65536; }

inline constexpr PF_Pixel kOpaqueWhite = {255, 255, 255, 255};
inline constexpr PF_Pixel kNoColor = {0, 0, 0, 0};

// The controls in the order the user sees them, which is also index order.
// Lengths are in pixels at full resolution.
inline constexpr ControlDefinition kControls[] = {
    {ParamWidth, "Width", PF_Param_SLIDER, 1, 10000, 1, 100, 10, 0, 0, 0, nullptr, kNoColor},
    {ParamMinimumLength, "Minimum Length", PF_Param_SLIDER, 1, 1000, 1, 50, 10, 0, 0, 0, nullptr,
     kNoColor},
    {ParamDirection, "Direction", PF_Param_POPUP, 0, 0, 0, 0, 1, 0, 0, 2, "Horizontal|Vertical",
     kNoColor},
    {ParamInvert, "Invert", PF_Param_CHECKBOX, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, kNoColor},
    {ParamThreshold, "Threshold", PF_Param_FIX_SLIDER, 0, FixedFromInt(100), 0, FixedFromInt(100),
     FixedFromInt(10), 1, PF_ValueDisplayFlag_PERCENT, 0, nullptr, kNoColor},
    {ParamMode, "Mode", PF_Param_POPUP, 0, 0, 0, 0, 1, 0, 0, 5,
     "RGB|Luminance|Hue|Lightness|Saturation", kNoColor},
    {ParamEdgeThickness, "Edge Thickness", PF_Param_SLIDER, 1, 100, 1, 10, 1, 0, 0, 0, nullptr,
     kNoColor},
    {ParamEdgeMode, "Edge Mode", PF_Param_POPUP, 0, 0, 0, 0, 1, 0, 0, 2, "Lightness|Color",
     kNoColor},
    // The valid range reaches past the slider's for users who type a value.
    {ParamEdgeLightness, "Edge Lightness", PF_Param_FIX_SLIDER, 0, FixedFromInt(5), 0,
     FixedFromInt(2), FixedFromInt(1), 2, PF_ValueDisplayFlag_NONE, 0, nullptr, kNoColor},
    {ParamEdgeColor, "Edge Color", PF_Param_COLOR, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, kOpaqueWhite},
    {ParamColorInvert, "Color Invert", PF_Param_CHECKBOX, 0, 0, 0, 0, 0, 0, 0, 0, nullptr,
     kNoColor},
};

static_assert(sizeof(kControls) / sizeof(kControls[0]) == ParamCount - 1,
              "one definition per control");

inline constexpr bool ControlsInIndexOrder() {
    for (A_long i = 0; i < ParamCount - 1; ++i) {
        if (kControls[i].index != i + 1) {
            return false;
        }
    }
    return true;
}
static_assert(ControlsInIndexOrder(), "the table is indexed by ParamIndex");

}  // namespace control_table

// The definition of control `index`, ParamWidth to ParamColorInvert.
inline const ControlDefinition& Control(ParamIndex index) {
    return control_table::kControls[index - 1];
}
