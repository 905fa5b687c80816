// The effect's controls for C++: the table of effect_table.h in the host's
// types, with their indices (which are also their parameter IDs). Every
// binding reads it: the plug-in registers it with the host, the frei0r
// filter maps it onto frei0r's parameters, the GEGL operation onto
// properties.
#pragma once

#include "effect_definition/effect_table.h"
#include "effect_definition/popup_entries.h"
#include "engine/render_settings.h"
#include "host_interface/ae_types.h"

// The controls the engine's settings are made from, by name. Every other
// control exists by its line in the table alone; ParamCount follows it.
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
    ParamCount = OSTREL_CONTROL_COUNT + 1,  // including the input layer
};

namespace effect_definition {

enum class ControlKind {
    kSlider = OSTREL_KIND_SLIDER,
    kFixedSlider = OSTREL_KIND_FIXED_SLIDER,
    kPopup = OSTREL_KIND_POPUP,
    kCheckbox = OSTREL_KIND_CHECKBOX,
    kColor = OSTREL_KIND_COLOR,
};

enum class ControlUnit {
    kPixels = OSTREL_UNIT_PIXELS,
    kPercent = OSTREL_UNIT_PERCENT,
    kRatio = OSTREL_UNIT_RATIO,
    kChoice = OSTREL_UNIT_CHOICE,
    kSwitch = OSTREL_UNIT_SWITCH,
    kColor = OSTREL_UNIT_COLOR,
};

inline constexpr double kFixedOne = OSTREL_FIXED_ONE;

// One line of the table (effect_table.h) in the host's types, with its index.
struct ControlDefinition {
    ParamIndex index = ParamInput;
    const char* name = nullptr;
    ControlKind kind = ControlKind::kSlider;
    ControlUnit unit = ControlUnit::kRatio;
    A_long valid_min = 0, valid_max = 0;
    A_long slider_min = 0, slider_max = 0;
    A_long dephault = 0;
    A_short precision = 0;
    const char* choices = nullptr;   // popup entries, separated by '|'
    PF_Pixel color = {0, 0, 0, 0};
    const char* hint = nullptr;      // what the control does, in a line
};

inline constexpr PF_Fixed FixedFromInt(A_long value) { return value * OSTREL_FIXED_ONE; }

struct ControlTable {
    ControlDefinition control[ParamCount - 1];
};

inline constexpr ControlTable MakeControlTable() {
    ControlTable table{};
    for (A_long i = 0; i < ParamCount - 1; ++i) {
        const OstrelControlDefinition& line = ostrel_controls[i];
        ControlDefinition& control = table.control[i];
        control.index = static_cast<ParamIndex>(i + 1);
        control.name = line.name;
        control.kind = static_cast<ControlKind>(line.kind);
        control.unit = static_cast<ControlUnit>(line.unit);
        control.valid_min = line.valid_min;
        control.valid_max = line.valid_max;
        control.slider_min = line.slider_min;
        control.slider_max = line.slider_max;
        control.dephault = line.dephault;
        control.precision = line.precision;
        control.choices = line.choices;
        control.color = PF_Pixel{line.color.alpha, line.color.red, line.color.green, line.color.blue};
        control.hint = line.hint;
    }
    return table;
}

inline constexpr ControlTable kControlTable = MakeControlTable();

// The controls in the order the user sees them, which is also index order.
inline constexpr const ControlDefinition (&kControls)[ParamCount - 1] = kControlTable.control;

// The definition of control `index`, 1 to ParamCount - 1.
inline constexpr const ControlDefinition& Control(ParamIndex index) { return kControls[index - 1]; }

// The index of the control called `name`; ParamInput for none.
inline constexpr ParamIndex IndexOf(const char* name) {
    if (name == nullptr) return ParamInput;
    for (const ControlDefinition& control : kControls) {
        if (SameName(NameOf(control.name), NameOf(name))) return control.index;
    }
    return ParamInput;
}

inline constexpr bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Every control has a name, one of its own, and a hint; the popups have
// entries, the others none; the units suit the kinds.
inline constexpr bool TableIsSound() {
    for (const ControlDefinition& control : kControls) {
        if (control.name == nullptr || control.name[0] == '\0') return false;
        if (IndexOf(control.name) != control.index) return false;
        if (control.hint == nullptr || control.hint[0] == '\0') return false;
        const bool popup = control.kind == ControlKind::kPopup;
        if (popup != (PopupEntries(control.choices).Count() > 0)) return false;
        if (popup != (control.unit == ControlUnit::kChoice)) return false;
        if ((control.kind == ControlKind::kCheckbox) != (control.unit == ControlUnit::kSwitch))
            return false;
        if ((control.kind == ControlKind::kColor) != (control.unit == ControlUnit::kColor))
            return false;
        if (popup && (control.dephault < 1 || control.dephault > PopupEntries(control.choices).Count()))
            return false;
    }
    return true;
}
static_assert(TableIsSound(), "each control named once, with a hint, a unit of its kind");

// The controls the engine reads by index are where their names say.
inline constexpr bool NamedIndicesHold() {
    return SameText(Control(ParamWidth).name, "Width") &&
           SameText(Control(ParamMinimumLength).name, "Minimum Length") &&
           SameText(Control(ParamDirection).name, "Direction") &&
           SameText(Control(ParamInvert).name, "Invert") &&
           SameText(Control(ParamThreshold).name, "Threshold") &&
           SameText(Control(ParamMode).name, "Mode") &&
           SameText(Control(ParamEdgeThickness).name, "Edge Thickness") &&
           SameText(Control(ParamEdgeMode).name, "Edge Mode") &&
           SameText(Control(ParamEdgeLightness).name, "Edge Lightness") &&
           SameText(Control(ParamEdgeColor).name, "Edge Color") &&
           SameText(Control(ParamColorInvert).name, "Color Invert");
}
static_assert(NamedIndicesHold(), "the engine's controls keep their indices");

// ---- Popup entries against the engine's values ----------------------------
// A popup's value is the number of its entry, and the engine reads that
// number as one of its own values: entry n must mean value n. Reordering the
// entries, or the engine's values, stops the build here.

struct EntryMeaning {
    ParamIndex control;
    const char* entry;
    A_long engine_value;
};

inline constexpr EntryMeaning kEntryMeanings[] = {
    {ParamDirection, "Horizontal", DirectionHorizontal},
    {ParamDirection, "Vertical", DirectionVertical},
    {ParamMode, "RGB", CompareRgb},
    {ParamMode, "Luminance", CompareLuminance},
    {ParamMode, "Hue", CompareHue},
    {ParamMode, "Lightness", CompareLightness},
    {ParamMode, "Saturation", CompareSaturation},
    {ParamEdgeMode, "Lightness", EdgeModeLightness},
    {ParamEdgeMode, "Color", EdgeModeColor},
};

// The popups whose value the engine reads.
inline constexpr ParamIndex kEnginePopups[] = {ParamDirection, ParamMode, ParamEdgeMode};

// Every entry is where its engine value says, and every entry of every popup
// the engine reads has its meaning listed (a popup only the host shows has
// none).
inline constexpr bool EntriesInEngineOrder() {
    for (const EntryMeaning& meaning : kEntryMeanings) {
        const PopupEntries entries(Control(meaning.control).choices);
        if (entries.Find(NameOf(meaning.entry)) != meaning.engine_value) return false;
    }
    for (const ParamIndex popup : kEnginePopups) {
        const ControlDefinition& control = Control(popup);
        if (control.kind != ControlKind::kPopup) return false;
        int listed = 0;
        for (const EntryMeaning& meaning : kEntryMeanings) {
            if (meaning.control == control.index) ++listed;
        }
        if (listed != PopupEntries(control.choices).Count()) return false;
    }
    return true;
}
static_assert(EntriesInEngineOrder(), "popup entries in the order of the engine's values");

}  // namespace effect_definition
