#include "frei0r/parameter_mapping.h"

// The header declares C functions without saying so.
extern "C" {
#include <frei0r.h>
}

#include <cmath>

namespace ostrel_frei0r {
namespace {

using control_table::kControls;

constexpr double kFixedOne = 65536.0;

// One line per control, in control order, with its range in the control's
// own units so that a user can work out v.
constexpr const char* kExplanations[kParameterCount] = {
    "Strip width in pixels, from 1 to 10000: v = (pixels - 1) / 9999",
    "Shortest run in pixels, from 1 to 1000: v = (pixels - 1) / 999",
    "Which way the strips run: horizontal or vertical",
    "Scan each strip from its far end (on when v >= 0.5)",
    "Largest colour difference within a run, percent from 0 to 100: v = percent / 100",
    "What the runs compare: rgb, luminance, hue, lightness or saturation",
    "Border width in pixels, from 1 to 100: v = (pixels - 1) / 99",
    "Border colour: lightness (the run's own colour, lightened) or color (Edge Color)",
    "Border lightness exponent, from 0 to 5: v = exponent / 5",
    "Border colour when Edge Mode is color",
    "Border and fill colours trade places (on when v >= 0.5)",
};

// ---- Compile-time checks that each explanation names its control's range ----

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` holds `word` (the first `length` characters of it, lower-cased).
constexpr bool Contains(const char* text, const char* word, int length) {
    for (int start = 0; text[start] != '\0'; ++start) {
        int i = 0;
        while (i < length && text[start + i] != '\0' && text[start + i] == Lower(word[i])) ++i;
        if (i == length) return true;
    }
    return false;
}

constexpr bool ContainsNumber(const char* text, A_long number) {
    char digits[12] = {};
    int length = 0;
    char reversed[12] = {};
    do {
        reversed[length++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    for (int i = 0; i < length; ++i) digits[i] = reversed[length - 1 - i];
    return Contains(text, digits, length);
}

constexpr bool ExplainsRange(const ControlDefinition& control, const char* text) {
    switch (control.kind) {
        case PF_Param_SLIDER:
            return ContainsNumber(text, control.valid_min) &&
                   ContainsNumber(text, control.valid_max);
        case PF_Param_FIX_SLIDER:
            return control.valid_min % 65536 == 0 && control.valid_max % 65536 == 0 &&
                   ContainsNumber(text, control.valid_min / 65536) &&
                   ContainsNumber(text, control.valid_max / 65536);
        case PF_Param_POPUP: {
            const char* entry = control.choices;
            while (*entry != '\0') {
                int length = 0;
                while (entry[length] != '\0' && entry[length] != '|') ++length;
                if (!Contains(text, entry, length)) return false;
                entry += entry[length] == '|' ? length + 1 : length;
            }
            return true;
        }
        default:
            return true;
    }
}

constexpr bool EveryExplanationNamesItsRange() {
    for (int i = 0; i < kParameterCount; ++i) {
        if (!ExplainsRange(kControls[i], kExplanations[i])) return false;
    }
    return true;
}
static_assert(EveryExplanationNamesItsRange(), "an explanation disagrees with the control table");

// ---- Popups -----------------------------------------------------------------

// Entry `entry` (1-based) of the popup's choices, lower case, into `name`.
void EntryName(const ControlDefinition& control, A_long entry, char name[kEntryNameSize]) {
    const char* choice = control.choices;
    for (A_long i = 1; i < entry && *choice != '\0'; ++i) {
        while (*choice != '\0' && *choice != '|') ++choice;
        if (*choice == '|') ++choice;
    }
    int length = 0;
    while (choice[length] != '\0' && choice[length] != '|' && length < kEntryNameSize - 1) {
        name[length] = Lower(choice[length]);
        ++length;
    }
    name[length] = '\0';
}

// The entry (1-based) whose name is `wanted`, in any case; 0 for none.
A_long FindEntry(const ControlDefinition& control, const char* wanted) {
    const char* choice = control.choices;
    for (A_long entry = 1; *choice != '\0'; ++entry) {
        int length = 0;
        while (choice[length] != '\0' && choice[length] != '|' &&
               Lower(choice[length]) == Lower(wanted[length])) {
            ++length;
        }
        const bool choice_ended = choice[length] == '\0' || choice[length] == '|';
        if (choice_ended && wanted[length] == '\0' && length > 0) return entry;
        while (*choice != '\0' && *choice != '|') ++choice;
        if (*choice == '|') ++choice;
    }
    return 0;
}

constexpr bool EveryEntryNameFits() {
    for (const ControlDefinition& control : kControls) {
        if (control.kind != PF_Param_POPUP) continue;
        int length = 0;
        for (const char* c = control.choices;; ++c) {
            if (*c == '|' || *c == '\0') {
                if (length >= kEntryNameSize) return false;
                length = 0;
                if (*c == '\0') break;
            } else {
                ++length;
            }
        }
    }
    return true;
}
static_assert(EveryEntryNameFits(), "entry names fit the instance's copies");

// ---- Numbers ----------------------------------------------------------------

// [0, 1], or NaN for "keep the current value".
double UnitValue(double v) {
    if (std::isnan(v)) return v;
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

A_long SliderValue(const ControlDefinition& control, double v) {
    // round() goes half away from zero.
    return control.valid_min + static_cast<A_long>(std::round(
                                   v * static_cast<double>(control.valid_max - control.valid_min)));
}

// X in the control's units (percent for Threshold), stored as the effect
// stores it: llround(X * 65536).
A_long FixedValue(const ControlDefinition& control, double v) {
    const double low = control.valid_min / kFixedOne;
    const double span = (control.valid_max - control.valid_min) / kFixedOne;
    const double x = low + v * span;
    return static_cast<A_long>(std::llround(x * kFixedOne));
}

double SliderUnit(const ControlDefinition& control, A_long raw) {
    return static_cast<double>(raw - control.valid_min) /
           static_cast<double>(control.valid_max - control.valid_min);
}

double FixedUnit(const ControlDefinition& control, A_long raw) {
    const double low = control.valid_min / kFixedOne;
    const double span = (control.valid_max - control.valid_min) / kFixedOne;
    return (raw / kFixedOne - low) / span;
}

A_u_char ColorChannel(float c, A_u_char current) {
    if (std::isnan(c)) return current;
    const double unit = c < 0.0f ? 0.0 : (c > 1.0f ? 1.0 : static_cast<double>(c));
    return static_cast<A_u_char>(std::lround(unit * 255.0));
}

int Frei0rType(PF_ParamType kind) {
    switch (kind) {
        case PF_Param_POPUP:
            return F0R_PARAM_STRING;
        case PF_Param_CHECKBOX:
            return F0R_PARAM_BOOL;
        case PF_Param_COLOR:
            return F0R_PARAM_COLOR;
        default:
            return F0R_PARAM_DOUBLE;
    }
}

}  // namespace

void ResetControls(ControlValues* values) {
    *values = ControlValues{};
    for (const ControlDefinition& control : kControls) {
        values->raw[control.index] = control.dephault;
        if (control.kind == PF_Param_POPUP) {
            EntryName(control, control.dephault, values->entry_names[control.index]);
        }
        if (control.kind == PF_Param_COLOR) values->edge_color = control.color;
    }
}

void SetParameter(ControlValues* values, const void* param, int index) {
    if (param == nullptr || index < 0 || index >= kParameterCount) return;
    const ControlDefinition& control = kControls[index];
    A_long& raw = values->raw[control.index];
    switch (control.kind) {
        case PF_Param_SLIDER:
        case PF_Param_FIX_SLIDER: {
            const double v = UnitValue(*static_cast<const f0r_param_double*>(param));
            if (std::isnan(v)) return;
            raw =
                control.kind == PF_Param_SLIDER ? SliderValue(control, v) : FixedValue(control, v);
            return;
        }
        case PF_Param_CHECKBOX: {
            const double v = *static_cast<const f0r_param_bool*>(param);
            if (std::isnan(v)) return;
            raw = v >= 0.5 ? 1 : 0;
            return;
        }
        case PF_Param_POPUP: {
            const char* name = *static_cast<const f0r_param_string*>(param);
            const A_long entry = name != nullptr ? FindEntry(control, name) : 0;
            if (entry == 0) return;
            raw = entry;
            EntryName(control, entry, values->entry_names[control.index]);
            return;
        }
        case PF_Param_COLOR: {
            const f0r_param_color_t& color = *static_cast<const f0r_param_color_t*>(param);
            PF_Pixel& edge = values->edge_color;
            edge.red = ColorChannel(color.r, edge.red);
            edge.green = ColorChannel(color.g, edge.green);
            edge.blue = ColorChannel(color.b, edge.blue);
            edge.alpha = 255;
            return;
        }
        default:
            return;
    }
}

void GetParameter(ControlValues* values, void* param, int index) {
    if (param == nullptr || index < 0 || index >= kParameterCount) return;
    const ControlDefinition& control = kControls[index];
    const A_long raw = values->raw[control.index];
    switch (control.kind) {
        case PF_Param_SLIDER:
            *static_cast<f0r_param_double*>(param) = SliderUnit(control, raw);
            return;
        case PF_Param_FIX_SLIDER:
            *static_cast<f0r_param_double*>(param) = FixedUnit(control, raw);
            return;
        case PF_Param_CHECKBOX:
            *static_cast<f0r_param_bool*>(param) = raw != 0 ? 1.0 : 0.0;
            return;
        case PF_Param_POPUP:
            *static_cast<f0r_param_string*>(param) = values->entry_names[control.index];
            return;
        case PF_Param_COLOR: {
            const PF_Pixel& edge = values->edge_color;
            *static_cast<f0r_param_color_t*>(param) =
                f0r_param_color_t{edge.red / 255.0f, edge.green / 255.0f, edge.blue / 255.0f};
            return;
        }
        default:
            return;
    }
}

bool DescribeParameter(int index, const char** name, int* type, const char** explanation) {
    if (index < 0 || index >= kParameterCount) return false;
    *name = kControls[index].name;
    *type = Frei0rType(kControls[index].kind);
    *explanation = kExplanations[index];
    return true;
}

RenderSettings SettingsOf(const ControlValues& values) {
    // As the plug-in fills them at full resolution: lengths unscaled.
    RenderSettings settings{};
    settings.scale = 1.0;
    settings.direction = values.raw[ParamDirection];
    settings.invert = values.raw[ParamInvert];
    settings.strip_width = ScaleLength(values.raw[ParamWidth], settings.scale);
    settings.min_length = ScaleLength(values.raw[ParamMinimumLength], settings.scale);
    settings.mode = values.raw[ParamMode];
    settings.threshold = values.raw[ParamThreshold];
    settings.edge_thickness = ScaleLength(values.raw[ParamEdgeThickness], settings.scale);
    settings.edge_mode = values.raw[ParamEdgeMode];
    settings.edge_color = values.edge_color;
    settings.edge_lightness = values.raw[ParamEdgeLightness];
    settings.color_invert = values.raw[ParamColorInvert];
    return settings;
}

}  // namespace ostrel_frei0r
