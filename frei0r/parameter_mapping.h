// The effect's controls as frei0r parameters: frei0r index i is control
// i + 1, in the effect's control order and under the control's name. Values
// arrive in frei0r's units (doubles in [0, 1], colours in [0, 1] per channel,
// popup entries by name) and are kept as the effect stores them.
#pragma once

#include "effect_definition/control_values.h"
#include "effect_definition/controls.h"
#include "effect_definition/effect_identity.h"

namespace ostrel_frei0r {

constexpr int kParameterCount = ParamCount - 1;

// What the filter does, in a line: frei0r's plug-in explanation and the
// editors' descriptions.
constexpr const char* kFilterExplanation = OSTREL_EFFECT_SUMMARY;

// The control value that frei0r's 1.0 stands for, in the control's own units
// (pixels, percent): v = X / scale. No offset, because editors that scale a
// frei0r value for display (Kdenlive's factor) know none: 0 stands for 0,
// which a slider starting at 1 reads as its minimum.
constexpr double Frei0rScale(const effect_definition::ControlDefinition& control) {
    return control.kind == effect_definition::ControlKind::kFixedSlider
               ? control.valid_max / effect_definition::kFixedOne
               : static_cast<double>(control.valid_max);
}

// A number's stored value in the control's own units (pixels, percent).
constexpr double OwnUnits(const effect_definition::ControlDefinition& control, A_long raw) {
    return control.kind == effect_definition::ControlKind::kFixedSlider
               ? raw / effect_definition::kFixedOne
               : static_cast<double>(raw);
}

// The frei0r value v of a number's stored value.
constexpr double Frei0rValue(const effect_definition::ControlDefinition& control, A_long raw) {
    return OwnUnits(control, raw) / Frei0rScale(control);
}

constexpr bool ScalesStartAtZero() {
    for (const effect_definition::ControlDefinition& control : effect_definition::kControls) {
        if (control.kind == effect_definition::ControlKind::kFixedSlider && control.valid_min != 0)
            return false;
        if (control.kind == effect_definition::ControlKind::kSlider &&
            (control.valid_min < 0 || control.valid_max < 1))
            return false;
    }
    return true;
}
static_assert(ScalesStartAtZero(), "v = 0 must be a valid value or clamp to the minimum");

// Room for the longest popup entry name with its terminator.
constexpr int LongestEntryName() {
    int longest = 0;
    for (const effect_definition::ControlDefinition& control : effect_definition::kControls) {
        const int length = effect_definition::PopupEntries(control.choices).LongestName();
        if (length > longest) longest = length;
    }
    return longest;
}
constexpr int kEntryNameSize = LongestEntryName() + 1;

// One instance's parameters.
struct FilterParameters {
    // As the effect stores them; what a frame renders with.
    effect_definition::ControlValues values;
    // What f0r_get_param_value hands out for each popup: the instance's own
    // copy of the entry's name, lower case, as frei0r asks.
    char entry_names[ParamCount][kEntryNameSize];
};

// The effect's defaults.
void ResetControls(FilterParameters* values);

// `param` points at what frei0r passes for the parameter's type: a double, an
// f0r_param_color, or a char* (for popups). A double outside [0, 1] is
// clamped, NaN keeps the current value, an unknown or missing name keeps the
// current entry. An index outside the table or a null pointer changes nothing.
void SetParameter(FilterParameters* values, const void* param, int index);
// The current value in the same units.
void GetParameter(FilterParameters* values, void* param, int index);

// Name, frei0r type and explanation of parameter `index`; false outside the table.
bool DescribeParameter(int index, const char** name, int* type, const char** explanation);

}  // namespace ostrel_frei0r
