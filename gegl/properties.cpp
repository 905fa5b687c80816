/*
 * Turns each effect control into a GObject property of the GEGL operation and moves values between
 * those properties and the effect's stored form. Popup entry names, lower-case nicks and
 * GEnumValue tables are all built at compile time, because GObject keeps pointers to them for as
 * long as the enum type lives. InstallProperties registers each popup's enum type the first time
 * it is needed and installs one property per control. SetProperty and GetProperty copy GValues
 * into and out of a PropertyValues, using the property id as the index into its arrays.
 * ToControlValues then turns those values into the effect's fixed-point numbers and an 8-bit edge
 * colour.
 */
#include "gegl/properties.h"

#include <gegl-plugin.h>

#include <cmath>
#include <cstdio>

#include "effect_definition/effect_identity.h"

namespace ostrel_gegl {
namespace {

using effect_definition::Control;
using effect_definition::ControlDefinition;
using effect_definition::ControlKind;
using effect_definition::kControls;
using effect_definition::PopupEntries;

// ---- Popups as enum types ---------------------------------------------------
// GObject keeps an enum type's values for as long as the type lives, so they
// are read-only tables worked out by the compiler from the definition: the
// entries' names, and their names in lower case as nicks ("horizontal").

constexpr int kMostEntries = 8;
// A name must be shorter than this, so the zeroed row always keeps a terminator after the copied
// characters.
constexpr int kLongestName = 32;

// One row per entry, in entry order. Row n-1 holds entry n.
struct PopupTexts {
    char name[kMostEntries][kLongestName];
    char nick[kMostEntries][kLongestName];
};

// Copies each entry's characters with no terminator of its own. It relies on `texts{}` zeroing
// every row and on PopupsFit keeping names short enough to leave a zero behind them.
constexpr PopupTexts TextsOf(ParamIndex index) {
    PopupTexts texts{};
    const PopupEntries entries(Control(index).choices);
    // Entries are numbered from 1, so entry 1 lands in row 0.
    for (int number = 1; number <= entries.Count(); ++number) {
        const effect_definition::EntryName entry = entries.Entry(number);
        for (int i = 0; i < entry.length; ++i) {
            texts.name[number - 1][i] = entry.text[i];
            texts.nick[number - 1][i] = effect_definition::LowerAscii(entry.text[i]);
        }
    }
    return texts;
}

// GObject reads a GEnumValue array up to an all-zero entry. The extra slot keeps that zero even
// when a popup fills all kMostEntries rows.
struct PopupValues {
    GEnumValue value[kMostEntries + 1];  // ends with a zeroed entry
};

// The value of each entry is its number, so the third entry has value 3. Name and nick point into
// `texts`, so `texts` must outlive the enum type; kPopupTexts, a static constant, is what gets
// passed in.
constexpr PopupValues ValuesOf(ParamIndex index, const PopupTexts& texts) {
    PopupValues values{};
    const PopupEntries entries(Control(index).choices);
    for (int number = 1; number <= entries.Count(); ++number) {
        values.value[number - 1] =
            GEnumValue{number, texts.name[number - 1], texts.nick[number - 1]};
    }
    return values;
}

// Checked for every control, not only popups; a control without choices is assumed to report no
// entries.
constexpr bool PopupsFit() {
    for (const ControlDefinition& control : kControls) {
        const PopupEntries entries(control.choices);
        if (entries.Count() > kMostEntries || entries.LongestName() >= kLongestName) return false;
    }
    return true;
}
static_assert(PopupsFit(), "room for every popup's entries");

// Every popup's texts and values, by index: a popup added to the definition
// has its enum without a line here.
struct AllPopupTexts {
    // Indexed by ParamIndex. Slots of controls that are not popups stay zeroed.
    PopupTexts control[ParamCount];
};

constexpr AllPopupTexts MakeAllPopupTexts() {
    AllPopupTexts all{};
    for (const ControlDefinition& control : kControls) {
        if (control.kind == ControlKind::kPopup) all.control[control.index] = TextsOf(control.index);
    }
    return all;
}

// Must be defined before kPopupValues, whose name and nick pointers point into it.
constexpr AllPopupTexts kPopupTexts = MakeAllPopupTexts();

struct AllPopupValues {
    PopupValues control[ParamCount];
};

constexpr AllPopupValues MakeAllPopupValues() {
    AllPopupValues all{};
    for (const ControlDefinition& control : kControls) {
        if (control.kind == ControlKind::kPopup)
            all.control[control.index] = ValuesOf(control.index, kPopupTexts.control[control.index]);
    }
    return all;
}

constexpr AllPopupValues kPopupValues = MakeAllPopupValues();

// The enum values of popup `index`, null for a control that is no popup.
const GEnumValue* EnumValuesOf(ParamIndex index) {
    // Any non-popup control returns null, so no enum can be registered for it.
    if (Control(index).kind != ControlKind::kPopup) return nullptr;
    return kPopupValues.control[index].value;
}

// "OstrelStrataEdgeMode" for Edge Mode.
void EnumTypeName(const ControlDefinition& control, char* name, size_t size) {
    // snprintf returns the length of the effect's name prefix, and the control's name is appended
    // after it.
    size_t length = static_cast<size_t>(std::snprintf(name, size, "%s", OSTREL_EFFECT_NAME));
    // Spaces are skipped, so "Edge Mode" becomes the prefix followed by "EdgeMode". The copy stops
    // one byte short of `size` so the terminator fits.
    for (const char* c = control.name; *c != '\0' && length + 1 < size; ++c) {
        if (*c != ' ') name[length++] = *c;
    }
    name[length] = '\0';
}

// ---- Properties -------------------------------------------------------------

using effect_definition::kFixedOne;

// As GEGL's own operations declare theirs (set when the operation is made,
// and an input of the node), and with the value clamped to the property's
// range when set outside it, where GObject would otherwise warn and keep the
// old value.
constexpr GParamFlags kFlags = static_cast<GParamFlags>(
    G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_LAX_VALIDATION | GEGL_PARAM_PAD_INPUT);

// Picks the GParamSpec type from the control's kind. The valid range becomes the property's range
// and the slider range becomes the range shown in the UI.
GParamSpec* SpecOf(GTypeModule* module, const ControlDefinition& control) {
    char name[64];
    PropertyName(control, name, sizeof name);
    // What GIMP's dialog shows under the control's name.
    const char* blurb = control.hint;
    switch (control.kind) {
        case ControlKind::kSlider: {
            GParamSpec* param_spec = gegl_param_spec_int(
                name, control.name, blurb, control.valid_min, control.valid_max, control.dephault,
                control.slider_min, control.slider_max, 1.0, kFlags);
            GeglParamSpecInt* ui = GEGL_PARAM_SPEC_INT(param_spec);
            ui->ui_step_small = 1;
            // A slider spanning 0..255 gets a big step of 10, because 255 is at least 100. A
            // slider spanning 0..50 gets 5.
            ui->ui_step_big = control.slider_max - control.slider_min >= 100 ? 10 : 5;
            return param_spec;
        }
        case ControlKind::kFixedSlider: {
            GParamSpec* param_spec = gegl_param_spec_double(
                name, control.name, blurb, control.valid_min / kFixedOne,
                control.valid_max / kFixedOne, control.dephault / kFixedOne,
                control.slider_min / kFixedOne, control.slider_max / kFixedOne, 1.0, kFlags);
            GeglParamSpecDouble* ui = GEGL_PARAM_SPEC_DOUBLE(param_spec);
            ui->ui_digits = control.precision;
            // A precision of 2 gives two digits shown and a small step of 0.01.
            ui->ui_step_small = std::pow(10.0, -control.precision);
            // A big step is a tenth of the slider's span in the control's own units, so a 0..100
            // slider moves by 10.
            ui->ui_step_big = (control.slider_max - control.slider_min) / kFixedOne / 10.0;
            return param_spec;
        }
        case ControlKind::kPopup: {
            char type_name[64];
            EnumTypeName(control, type_name, sizeof type_name);
            // A module loaded twice finds its types already there.
            GType type = g_type_from_name(type_name);
            // g_type_from_name returns 0 when no type has this name yet.
            if (type == 0) {
                type = g_type_module_register_enum(module, type_name, EnumValuesOf(control.index));
            }
            // The default is an entry number, which matches the enum values built by ValuesOf.
            return gegl_param_spec_enum(name, control.name, blurb, type, control.dephault, kFlags);
        }
        case ControlKind::kCheckbox:
            // Any nonzero default becomes TRUE.
            return g_param_spec_boolean(name, control.name, blurb, control.dephault != 0, kFlags);
        case ControlKind::kColor: {
            char hex[8];
            // Eight bytes hold the '#', six hex digits and the terminator. Red 255, green 128,
            // blue 0 gives "#ff8000".
            std::snprintf(hex, sizeof hex, "#%02x%02x%02x", control.color.red, control.color.green,
                          control.color.blue);
            return gegl_param_spec_color_from_string(name, control.name, blurb, hex, kFlags);
        }
    }
    // Reached only for a kind value outside the cases above.
    return nullptr;
}

// Reads the colour as four doubles through babl and checks each of them for NaN.
bool HoldsNan(GeglColor* color) {
    gdouble rgba[4];
    gegl_color_get_pixel(color, babl_format("RGBA double"), rgba);
    return std::isnan(rgba[0]) || std::isnan(rgba[1]) || std::isnan(rgba[2]) || std::isnan(rgba[3]);
}

}  // namespace

// Copies at most size-1 characters. For example, "Minimum Length" becomes "minimum-length".
void PropertyName(const ControlDefinition& control, char* name, size_t size) {
    size_t length = 0;
    for (const char* c = control.name; *c != '\0' && length + 1 < size; ++c) {
        name[length++] = *c == ' ' ? '-' : effect_definition::LowerAscii(*c);
    }
    name[length] = '\0';
}

// The property id is the control's ParamIndex, the same id that SetProperty and GetProperty
// receive and use as the array index.
void InstallProperties(GTypeModule* module, GObjectClass* object_class) {
    for (const ControlDefinition& control : kControls) {
        g_object_class_install_property(object_class, static_cast<guint>(control.index),
                                        SpecOf(module, control));
    }
}

void SetProperty(PropertyValues* values, guint id, const GValue* value, GParamSpec* pspec) {
    // GObject keeps id 0 for itself, and ids at or past ParamCount have no slot in the arrays, so
    // both are ignored.
    if (id < 1 || id >= ParamCount) return;
    switch (Control(static_cast<ParamIndex>(id)).kind) {
        case ControlKind::kSlider:
            // Sliders, popups and checkboxes all share the `number` array. The control's kind
            // decides how each slot is read back.
            values->number[id] = g_value_get_int(value);
            return;
        case ControlKind::kFixedSlider: {
            // GObject's range check lets NaN through, and GEGL has no way to
            // refuse a value: the default, said aloud.
            gdouble decimal = g_value_get_double(value);
            if (std::isnan(decimal)) {
                decimal = Control(static_cast<ParamIndex>(id)).dephault / kFixedOne;
                g_warning(OSTREL_GEGL_OPERATION ": %s is not a number: the default %g is used",
                          pspec->name, decimal);
            }
            values->decimal[id] = decimal;
            return;
        }
        case ControlKind::kPopup:
            // Stores the entry number, starting from 1, not a position from 0.
            values->number[id] = g_value_get_enum(value);
            return;
        case ControlKind::kCheckbox:
            values->number[id] = g_value_get_boolean(value) ? 1 : 0;
            return;
        case ControlKind::kColor: {
            // g_value_dup_object gives the caller its own reference, or null when no colour is
            // set. That reference becomes the one held by `values`.
            GeglColor* color = GEGL_COLOR(g_value_dup_object(value));
            // Unset, the colour is the default again.
            if (color == nullptr) {
                // Takes a new reference on the spec's default so that `values` owns it the same
                // way as a duplicated colour.
                color = GEGL_COLOR(g_object_ref(gegl_param_spec_color_get_default(pspec)));
            } else if (HoldsNan(color)) {
                g_warning(
                    OSTREL_GEGL_OPERATION ": %s has a component that is not a number: the default "
                    "is used",
                    pspec->name);
                // The reference to the rejected colour is released before the default replaces it.
                g_object_unref(color);
                color = GEGL_COLOR(g_object_ref(gegl_param_spec_color_get_default(pspec)));
            }
            // The old colour is released only after the new one is referenced. Setting the same
            // object again therefore never drops it to zero references in between.
            if (values->edge_color != nullptr) g_object_unref(values->edge_color);
            values->edge_color = color;
            return;
        }
    }
}

// g_value_set_object takes its own reference, so `values` keeps the one it holds.
void GetProperty(const PropertyValues* values, guint id, GValue* value, GParamSpec*) {
    if (id < 1 || id >= ParamCount) return;
    switch (Control(static_cast<ParamIndex>(id)).kind) {
        case ControlKind::kSlider:
            g_value_set_int(value, values->number[id]);
            return;
        case ControlKind::kFixedSlider:
            g_value_set_double(value, values->decimal[id]);
            return;
        case ControlKind::kPopup:
            g_value_set_enum(value, values->number[id]);
            return;
        case ControlKind::kCheckbox:
            g_value_set_boolean(value, values->number[id] != 0);
            return;
        case ControlKind::kColor:
            g_value_set_object(value, values->edge_color);
            return;
    }
}

void ToControlValues(const PropertyValues& values, const Babl* color_format,
                     effect_definition::ControlValues* controls) {
    // Zeroes every slot first, so the colour control's own slot and any control kind not handled
    // below stay 0.
    __builtin_memset(controls, 0, sizeof(*controls));
    for (const ControlDefinition& control : kControls) {
        const ParamIndex i = control.index;
        switch (control.kind) {
            case ControlKind::kSlider:
            case ControlKind::kPopup:
            case ControlKind::kCheckbox:
                controls->value[i] = values.number[i];
                break;
            // A decimal of 12.5 is stored as llround(12.5 × kFixedOne), the nearest whole
            // fixed-point number.
            case ControlKind::kFixedSlider:
                // As the effect stores a typed value; the property's range
                // keeps it inside the 32-bit range.
                controls->value[i] =
                    static_cast<A_long>(std::llround(values.decimal[i] * kFixedOne));
                break;
            case ControlKind::kColor:
                break;
        }
    }
    // When there is no colour object, opaque white is used.
    guint8 rgba[4] = {255, 255, 255, 255};
    // The colour is read as 8-bit bytes in the caller's format, so rgba receives that format's own
    // components.
    if (values.edge_color != nullptr) gegl_color_get_pixel(values.edge_color, color_format, rgba);
    // 255 goes in the pixel's first field, followed by the first three bytes read; the fourth byte
    // read is not used.
    controls->edge_color = PF_Pixel{255, rgba[0], rgba[1], rgba[2]};
}

}  // namespace ostrel_gegl
