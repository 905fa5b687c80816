// Which controls the effect reads for the values given: Edge Mode chooses
// between Edge Lightness and Edge Color, and the one not chosen is greyed out.
// Plain data, so that a binding (or a generator of an editor's description)
// greys out exactly what the effect ignores.
#pragma once

#include "effect_definition/controls.h"

namespace effect_definition {

// `control` is in use only while the popup `chooser` shows entry `entry`.
struct InUseRule {
    ParamIndex control;
    ParamIndex chooser;
    A_long entry;  // numbered from 1, as the popup's value
};

inline constexpr InUseRule kInUseRules[] = {
    {ParamEdgeLightness, ParamEdgeMode, EdgeModeLightness},
    {ParamEdgeColor, ParamEdgeMode, EdgeModeColor},
};

// The rule of `control`, or nullptr for a control that is always in use.
inline constexpr const InUseRule* InUseRuleOf(ParamIndex control) {
    for (const InUseRule& rule : kInUseRules) {
        if (rule.control == control) return &rule;
    }
    return nullptr;
}

// Every chooser is a popup, and every entry one it has.
inline constexpr bool InUseRulesNamePopupEntries() {
    for (const InUseRule& rule : kInUseRules) {
        const ControlDefinition& chooser = Control(rule.chooser);
        if (chooser.kind != ControlKind::kPopup) return false;
        if (rule.entry < 1 || rule.entry > PopupEntries(chooser.choices).Count()) return false;
    }
    return true;
}
static_assert(InUseRulesNamePopupEntries(), "a rule names an entry its popup lacks");

}  // namespace effect_definition
