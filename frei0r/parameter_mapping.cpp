/*
 * Connects frei0r's parameter calls to the effect's control table kControls, where a frei0r
 * parameter index selects the control and the control's own index selects its slot in the stored
 * values. The parameter explanations are built by the compiler into kExplanations, and a
 * static_assert fails the build if any of them would be cut short. SetParameter turns host values
 * (unit doubles, bools carried as doubles, popup names and float colours) into the stored A_long
 * values, clamping them and skipping NaN. GetParameter turns them back, and ResetControls fills in
 * the defaults. Popup names are kept lower case in the instance's entry_names, so GetParameter can
 * return a pointer to text the instance owns.
 */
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

using effect_definition::kFixedOne;

// ---- Explanations -------------------------------------------------------------
// Each parameter's explanation is the control's hint with what frei0r's users
// need besides, worked out from the table by the compiler: a number's range in
// its own units and how v maps onto it, a popup's names, a checkbox's
// threshold. "Strip width in pixels (from 1 to 10000: v = pixels / 10000)".

constexpr int kExplanationSize = 256;

// Must start zeroed, as ExplanationOf does with {}. `length` counts the characters written, and
// `overflowed` stays set once any character did not fit.
struct Explanation {
    char text[kExplanationSize];
    int length;
    bool overflowed;

    constexpr void Add(const char* more, int count = -1) {
        // A negative count copies up to the terminating NUL; otherwise exactly `count` characters
        // are copied.
        for (int i = 0; count < 0 ? more[i] != '\0' : i < count; ++i) {
            // The last byte is kept free for the NUL written in ExplanationOf, so a full buffer
            // stops one short of kExplanationSize.
            if (length + 1 >= kExplanationSize) {
                overflowed = true;
                return;
            }
            text[length++] = more[i];
        }
    }
    constexpr void AddLower(EntryName name) {
        for (int i = 0; i < name.length; ++i) {
            const char c = LowerAscii(name.text[i]);
            Add(&c, 1);
        }
    }
    constexpr void AddWhole(long long value) {
        if (value < 0) {
            Add("-");
            value = -value;
        }
        char digits[24] = {};
        int count = 0;
        // The do-while writes "0" for zero. Digits are collected least significant first and added
        // in reverse, so 407 gives "7","0","4" and prints "407".
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (count > 0) Add(&digits[--count], 1);
    }
    // A stored value in the control's own units: whole when it is, else with
    // the control's decimals.
    constexpr void AddValue(const ControlDefinition& control, A_long raw) {
        // Values of non-fixed sliders are already whole units.
        if (control.kind != ControlKind::kFixedSlider) return AddWhole(raw);
        // An exact multiple of one unit prints with no decimal point.
        if (raw % OSTREL_FIXED_ONE == 0) return AddWhole(raw / OSTREL_FIXED_ONE);
        long long scale = 1;
        for (int i = 0; i < control.precision; ++i) scale *= 10;
        // This rounds raw/ONE to `precision` decimals, with halves going up. With precision 1 and
        // raw = 1.25 units: (12.5·ONE·2 + ONE)/(2·ONE) = 13, which prints as "1.3".
        const long long scaled =
            (static_cast<long long>(raw) * scale * 2 + OSTREL_FIXED_ONE) / (2 * OSTREL_FIXED_ONE);
        AddWhole(scaled / scale);
        Add(".");
        long long fraction = scaled % scale;
        // Fraction digits keep their leading zeros: with precision 2 and a fraction of 5, this
        // prints "05".
        for (long long place = scale / 10; place > 0; place /= 10) {
            const char digit = static_cast<char>('0' + fraction / place);
            Add(&digit, 1);
            fraction %= place;
        }
    }
};

// This names the unit in the "v = unit / max" part of an explanation.
constexpr const char* UnitWord(effect_definition::ControlUnit unit) {
    switch (unit) {
        case effect_definition::ControlUnit::kPixels:
            return "pixels";
        case effect_definition::ControlUnit::kPercent:
            return "percent";
        default:
            return "value";
    }
}

constexpr Explanation ExplanationOf(const ControlDefinition& control) {
    Explanation explanation{};
    explanation.Add(control.hint);
    switch (control.kind) {
        case ControlKind::kSlider:
        case ControlKind::kFixedSlider:
            explanation.Add(" (from ");
            explanation.AddValue(control, control.valid_min);
            explanation.Add(" to ");
            explanation.AddValue(control, control.valid_max);
            explanation.Add(": v = ");
            explanation.Add(UnitWord(control.unit));
            explanation.Add(" / ");
            explanation.AddValue(control, control.valid_max);
            explanation.Add(")");
            break;
        case ControlKind::kPopup: {
            const PopupEntries entries(control.choices);
            explanation.Add(" (");
            // Entries are numbered from 1. Later entries are joined with ", ", and " or " comes
            // before the last, so three entries read "a, b or c".
            for (int number = 1; number <= entries.Count(); ++number) {
                if (number > 1) explanation.Add(number == entries.Count() ? " or " : ", ");
                explanation.AddLower(entries.Entry(number));
            }
            explanation.Add(")");
            break;
        }
        case ControlKind::kCheckbox:
            explanation.Add(" (on when v >= 0.5)");
            break;
        case ControlKind::kColor:
            break;
    }
    // The overflow check in Add always leaves room for this NUL.
    explanation.text[explanation.length] = '\0';
    return explanation;
}

// The array is wrapped in a struct so a constexpr function can return it by value.
struct Explanations {
    Explanation parameter[kParameterCount];
};

constexpr Explanations MakeExplanations() {
    Explanations explanations{};
    for (int i = 0; i < kParameterCount; ++i) explanations.parameter[i] = ExplanationOf(kControls[i]);
    return explanations;
}

// The text is built at compile time and lives in static storage, so the pointers DescribeParameter
// returns stay valid for the whole program.
constexpr Explanations kExplanations = MakeExplanations();

constexpr bool ExplanationsFit() {
    for (const Explanation& explanation : kExplanations.parameter) {
        if (explanation.overflowed) return false;
    }
    return true;
}
static_assert(ExplanationsFit(), "room for every parameter's explanation");

// ---- Popups -----------------------------------------------------------------

// Entry `entry` (from 1) of the popup, lower case, into `name`.
void CopyEntryName(const ControlDefinition& control, A_long entry, char name[kEntryNameSize]) {
    // Names longer than kEntryNameSize-1 are cut short so the NUL always fits.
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
    // NaN passes through unchanged; other values are clamped, so 1.5 becomes 1 and -0.2 becomes 0.
    if (std::isnan(v)) return v;
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// X = round(v * max), halves away from zero, kept in the valid range: v = 0
// gives the minimum.
A_long SliderValue(const ControlDefinition& control, double v) {
    const double scale = Frei0rScale(control);
    const double x = std::round(v * scale);
    // The comparison is done in double before the cast, so an out-of-range product is never
    // converted to A_long.
    if (x < control.valid_min) return control.valid_min;
    if (x > control.valid_max) return control.valid_max;
    return static_cast<A_long>(x);
}

// X = v * max in the control's units (percent for Threshold), stored as the
// effect stores it: llround(X * 65536).
A_long FixedValue(const ControlDefinition& control, double v) {
    // There is no clamp here, because SetParameter passes only a v that UnitValue has already put
    // in [0, 1].
    return static_cast<A_long>(std::llround(v * Frei0rScale(control) * kFixedOne));
}


// A NaN channel keeps its current value. Otherwise the channel is clamped and scaled, so 0.5 gives
// lround(127.5) = 128.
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
        // Both slider kinds fall through to the double type.
        case ControlKind::kSlider:
        case ControlKind::kFixedSlider:
            break;
    }
    return F0R_PARAM_DOUBLE;
}

}  // namespace

// The struct is value-initialised first so fields no control sets are zero.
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
    // A null param or an index out of range is ignored without any effect.
    if (param == nullptr || index < 0 || index >= kParameterCount) return;
    const ControlDefinition& control = kControls[index];
    // control.index picks the storage slot, which need not equal the frei0r index.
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
            // frei0r carries bools as doubles; the 0.5 threshold matches the checkbox explanation.
            const double v = *static_cast<const f0r_param_bool*>(param);
            if (std::isnan(v)) return;
            raw = v >= 0.5 ? 1 : 0;
            return;
        }
        case ControlKind::kPopup: {
            const char* name = *static_cast<const f0r_param_string*>(param);
            // Find returns 0 for a name it does not know (entries start at 1), so an unknown or
            // null name leaves the popup unchanged.
            const A_long entry =
                name != nullptr
                    ? PopupEntries(control.choices).Find(effect_definition::NameOf(name))
                    : 0;
            if (entry == 0) return;
            raw = entry;
            // The name is stored so that GetParameter can return this instance's own copy.
            CopyEntryName(control, entry, values->entry_names[control.index]);
            return;
        }
        case ControlKind::kColor: {
            const f0r_param_color_t& color = *static_cast<const f0r_param_color_t*>(param);
            PF_Pixel& edge = values->values.edge_color;
            edge.red = ColorChannel(color.r, edge.red);
            edge.green = ColorChannel(color.g, edge.green);
            edge.blue = ColorChannel(color.b, edge.blue);
            // frei0r's colour has no alpha, so alpha is always set opaque.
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
    // An index out of range returns false and leaves every output untouched.
    if (index < 0 || index >= kParameterCount) return false;
    *name = kControls[index].name;
    *type = Frei0rType(kControls[index].kind);
    *explanation = kExplanations.parameter[index].text;
    return true;
}

}  // namespace ostrel_frei0r
