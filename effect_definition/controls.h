// The effect's controls: their indices (which are also their parameter IDs)
// and, in one table, everything a host is told about each. Plain data that
// every binding reads: the plug-in registers it with the host, the frei0r
// filter maps it onto frei0r's parameters.
#pragma once

#include "effect_definition/popup_entries.h"
#include "engine/render_settings.h"
#include "host_interface/ae_types.h"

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

namespace effect_definition {

enum class ControlKind {
    kSlider,       // whole numbers
    kFixedSlider,  // 16.16 fixed point
    kPopup,        // a choice among named entries, numbered from 1
    kCheckbox,     // 0 or 1
    kColor,        // an 8-bit colour
};

// One control. Sliders use the four limits and the default; fixed sliders
// hold them raw (16.16) and add the decimals shown and whether the value is
// shown as a percentage; popups use the default and their entries;
// checkboxes default to off; the colour uses `color`.
struct ControlDefinition {
    ParamIndex index;
    const char* name;
    ControlKind kind;
    A_long valid_min, valid_max;
    A_long slider_min, slider_max;
    A_long dephault;
    A_short precision;
    bool percent;
    const char* choices;  // popup entries, separated by '|'
    PF_Pixel color;
};

inline constexpr PF_Fixed FixedFromInt(A_long value) { return value * 65536; }

inline constexpr PF_Pixel kOpaqueWhite = {255, 255, 255, 255};
inline constexpr PF_Pixel kNoColor = {0, 0, 0, 0};

// The controls in the order the user sees them, which is also index order.
// Lengths are in pixels at full resolution.
inline constexpr ControlDefinition kControls[] = {
    {ParamWidth, "Width", ControlKind::kSlider, 1, 10000, 1, 100, 10, 0, false, nullptr, kNoColor},
    {ParamMinimumLength, "Minimum Length", ControlKind::kSlider, 1, 1000, 1, 50, 10, 0, false,
     nullptr, kNoColor},
    {ParamDirection, "Direction", ControlKind::kPopup, 0, 0, 0, 0, 1, 0, false,
     "Horizontal|Vertical", kNoColor},
    {ParamInvert, "Invert", ControlKind::kCheckbox, 0, 0, 0, 0, 0, 0, false, nullptr, kNoColor},
    {ParamThreshold, "Threshold", ControlKind::kFixedSlider, 0, FixedFromInt(100), 0,
     FixedFromInt(100), FixedFromInt(10), 1, true, nullptr, kNoColor},
    {ParamMode, "Mode", ControlKind::kPopup, 0, 0, 0, 0, 1, 0, false,
     "RGB|Luminance|Hue|Lightness|Saturation", kNoColor},
    {ParamEdgeThickness, "Edge Thickness", ControlKind::kSlider, 1, 100, 1, 10, 1, 0, false,
     nullptr, kNoColor},
    {ParamEdgeMode, "Edge Mode", ControlKind::kPopup, 0, 0, 0, 0, 1, 0, false, "Lightness|Color",
     kNoColor},
    // The valid range reaches past the slider's for users who type a value.
    {ParamEdgeLightness, "Edge Lightness", ControlKind::kFixedSlider, 0, FixedFromInt(5), 0,
     FixedFromInt(2), FixedFromInt(1), 2, false, nullptr, kNoColor},
    {ParamEdgeColor, "Edge Color", ControlKind::kColor, 0, 0, 0, 0, 0, 0, false, nullptr,
     kOpaqueWhite},
    {ParamColorInvert, "Color Invert", ControlKind::kCheckbox, 0, 0, 0, 0, 0, 0, false, nullptr,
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

// The definition of control `index`, ParamWidth to ParamColorInvert.
inline constexpr const ControlDefinition& Control(ParamIndex index) { return kControls[index - 1]; }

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

// Every entry is where its engine value says, and every entry of every popup
// has its meaning listed.
inline constexpr bool EntriesInEngineOrder() {
    for (const EntryMeaning& meaning : kEntryMeanings) {
        const PopupEntries entries(Control(meaning.control).choices);
        if (entries.Find(NameOf(meaning.entry)) != meaning.engine_value) return false;
    }
    for (const ControlDefinition& control : kControls) {
        if (control.kind != ControlKind::kPopup) continue;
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
