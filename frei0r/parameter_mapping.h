// The effect's controls as frei0r parameters: frei0r index i is control
// i + 1, in the effect's control order and under the control's name. Values
// arrive in frei0r's units (doubles in [0, 1], colours in [0, 1] per channel,
// popup entries by name) and are kept as the effect stores them.
#pragma once

#include "engine/render_settings.h"
#include "plugin/control_table.h"

namespace ostrel_frei0r {

constexpr int kParameterCount = ParamCount - 1;

// The longest popup entry name, lower case, with its terminator.
constexpr int kEntryNameSize = 16;

// Raw control values, indexed by ParamIndex: slider pixels, 16.16 fixed,
// popup entry (1-based), checkbox 0 or 1; the colour apart.
struct ControlValues {
    A_long raw[ParamCount];
    PF_Pixel edge_color;
    // What f0r_get_param_value hands out for each popup: the instance's own
    // copy of the entry's name, as frei0r asks.
    char entry_names[ParamCount][kEntryNameSize];
};

// The effect's defaults.
void ResetControls(ControlValues* values);

// `param` points at what frei0r passes for the parameter's type: a double, an
// f0r_param_color, or a char* (for popups). A double outside [0, 1] is
// clamped, NaN keeps the current value, an unknown or missing name keeps the
// current entry. An index outside the table or a null pointer changes nothing.
void SetParameter(ControlValues* values, const void* param, int index);
// The current value in the same units.
void GetParameter(ControlValues* values, void* param, int index);

// Name, frei0r type and explanation of parameter `index`; false outside the table.
bool DescribeParameter(int index, const char** name, int* type, const char** explanation);

// The settings a full-resolution frame renders with.
RenderSettings SettingsOf(const ControlValues& values);

}  // namespace ostrel_frei0r
