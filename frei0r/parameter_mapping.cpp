#include "frei0r/parameter_mapping.h"

// The header declares C functions without saying so.
extern "C" {
#include <frei0r.h>
}

#include <cmath>

namespace ostrel_frei0r {
namespace {

using effect_definition::ControlDefinition;
using effect_definition::ControlKind;
using effect_definition::EntryName;
using effect_definition::kControls;
using effect_definition::LowerAscii;
using effect_definition::PopupEntries;

constexpr double kFixedOne = 65536.0;

// One line per control, in control order, with its range in the control's
// own units so that a user can work out v.
constexpr const char* kExplanations[kParameterCount] = {
    "Strip width in pixels, from 1 to 10000: v = pixels / 10000",
    "Shortest run in pixels, from 1 to 1000: v = pixels / 1000",
    "Which way the strips run: horizontal or vertical",
    "Scan each strip from its far end (on when v >= 0.5)",
    "Largest colour difference within a run, percent from 0 to 100: v = percent / 100",
    "What the runs compare: rgb, luminance, hue, lightness or saturation",
    "Border width in pixels, from 1 to 100: v = pixels / 100",
    "Border colour: lightness (the run's own colour, lightened) or color (Edge Color)",
    "Border lightness exponent, from 0 to 5: v = exponent / 5",
    "Border colour when Edge Mode is color",
    "Border and fill colours trade places (on when v >= 0.5)",
};

// ---- Popups -----------------------------------------------------------------

// Entry `entry` (from 1) of the popup, lower case, into `name`.
void CopyEntryName(const ControlDefinition& control, A_long entry, char name[kEntryNameSize]) {
    const EntryName choice = PopupEntries(control.choices).Entry(entry);
    int length = 0;
    for (; length < choice.length && length < kEntryNameSize - 1; ++length) {
        name[length] = LowerAscii(choice.text[length]);
    }
    name[length] = '\0';
}

// ---- Numbers ----------------------------------------------------------------

// [0, 1], or NaN for "keep the current value".
double UnitValue(double v) {
    if (std::isnan(v)) return v;
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// X = round(v * max), halves away from zero, kept in the valid range: v = 0
// gives the minimum.
A_long SliderValue(const ControlDefinition& control, double v) {
    const double scale = Frei0rScale(control);
    const double x = std::round(v * scale);
    if (x < control.valid_min) return control.valid_min;
    if (x > control.valid_max) return control.valid_max;
    return static_cast<A_long>(x);
}

// X = v * max in the control's units (percent for Threshold), stored as the
// effect stores it: llround(X * 65536).
A_long FixedValue(const ControlDefinition& control, double v) {
    return static_cast<A_long>(std::llround(v * Frei0rScale(control) * kFixedOne));
}


A_u_char ColorChannel(float c, A_u_char current) {
    if (std::isnan(c)) return current;
    const double unit = c < 0.0f ? 0.0 : (c > 1.0f ? 1.0 : static_cast<double>(c));
    return static_cast<A_u_char>(std::lround(unit * 255.0));
}

int Frei0rType(ControlKind kind) {
    switch (kind) {
        case ControlKind::kPopup:
            return F0R_PARAM_STRING;
        case ControlKind::kCheckbox:
            return F0R_PARAM_BOOL;
        case ControlKind::kColor:
            return F0R_PARAM_COLOR;
        case ControlKind::kSlider:
        case ControlKind::kFixedSlider:
            break;
    }
    return F0R_PARAM_DOUBLE;
}

}  // namespace

void ResetControls(FilterParameters* values) {
    *values = FilterParameters{};
    for (const ControlDefinition& control : kControls) {
        values->values.value[control.index] = control.dephault;
        if (control.kind == ControlKind::kPopup) {
            CopyEntryName(control, control.dephault, values->entry_names[control.index]);
        }
        if (control.kind == ControlKind::kColor) values->values.edge_color = control.color;
    }
}

void SetParameter(FilterParameters* values, const void* param, int index) {
    if (param == nullptr || index < 0 || index >= kParameterCount) return;
    const ControlDefinition& control = kControls[index];
    A_long& raw = values->values.value[control.index];
    switch (control.kind) {
        case ControlKind::kSlider:
        case ControlKind::kFixedSlider: {
            const double v = UnitValue(*static_cast<const f0r_param_double*>(param));
            if (std::isnan(v)) return;
            raw = control.kind == ControlKind::kSlider ? SliderValue(control, v)
                                                       : FixedValue(control, v);
            return;
        }
        case ControlKind::kCheckbox: {
            const double v = *static_cast<const f0r_param_bool*>(param);
            if (std::isnan(v)) return;
            raw = v >= 0.5 ? 1 : 0;
            return;
        }
        case ControlKind::kPopup: {
            const char* name = *static_cast<const f0r_param_string*>(param);
            const A_long entry =
                name != nullptr
                    ? PopupEntries(control.choices).Find(effect_definition::NameOf(name))
                    : 0;
            if (entry == 0) return;
            raw = entry;
            CopyEntryName(control, entry, values->entry_names[control.index]);
            return;
        }
        case ControlKind::kColor: {
            const f0r_param_color_t& color = *static_cast<const f0r_param_color_t*>(param);
            PF_Pixel& edge = values->values.edge_color;
            edge.red = ColorChannel(color.r, edge.red);
            edge.green = ColorChannel(color.g, edge.green);
            edge.blue = ColorChannel(color.b, edge.blue);
            edge.alpha = 255;
            return;
        }
    }
}

void GetParameter(FilterParameters* values, void* param, int index) {
    if (param == nullptr || index < 0 || index >= kParameterCount) return;
    const ControlDefinition& control = kControls[index];
    const A_long raw = values->values.value[control.index];
    switch (control.kind) {
        case ControlKind::kSlider:
        case ControlKind::kFixedSlider:
            *static_cast<f0r_param_double*>(param) = Frei0rValue(control, raw);
            return;
        case ControlKind::kCheckbox:
            *static_cast<f0r_param_bool*>(param) = raw != 0 ? 1.0 : 0.0;
            return;
        case ControlKind::kPopup:
            *static_cast<f0r_param_string*>(param) = values->entry_names[control.index];
            return;
        case ControlKind::kColor: {
            const PF_Pixel& edge = values->values.edge_color;
            *static_cast<f0r_param_color_t*>(param) =
                f0r_param_color_t{edge.red / 255.0f, edge.green / 255.0f, edge.blue / 255.0f};
            return;
        }
    }
}

bool DescribeParameter(int index, const char** name, int* type, const char** explanation) {
    if (index < 0 || index >= kParameterCount) return false;
    *name = kControls[index].name;
    *type = Frei0rType(kControls[index].kind);
    *explanation = kExplanations[index];
    return true;
}

}  // namespace ostrel_frei0r
