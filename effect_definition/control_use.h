// When a control is in use, and so shown active rather than greyed out: each
// edge control only while Edge Mode chooses it. Every host that can grey out
// a control follows this one rule.
#pragma once

#include "effect_definition/controls.h"

namespace effect_definition {

// `control` is in use while the popup `decided_by` holds entry `in_use_at`,
// and not while it holds any other of its entries.
struct UseRule {
    ParamIndex control;
    ParamIndex decided_by;
    A_long in_use_at;
};

inline constexpr UseRule kUseRules[] = {
    {ParamEdgeLightness, ParamEdgeMode, EdgeModeLightness},
    {ParamEdgeColor, ParamEdgeMode, EdgeModeColor},
};

enum class ControlUse {
    kInUse,
    kNotInUse,
    kUndecided,  // the deciding popup holds no entry of its own: leave the control as it is
};

// The rule for `control`; null for a control that is always in use.
inline constexpr const UseRule* UseRuleOf(ParamIndex control) {
    for (const UseRule& rule : kUseRules) {
        if (rule.control == control) return &rule;
    }
    return nullptr;
}

// Whether the rule's control is in use while its popup holds `value`.
inline constexpr ControlUse UseAt(const UseRule& rule, A_long value) {
    if (value < 1 || value > PopupEntries(Control(rule.decided_by).choices).Count()) {
        return ControlUse::kUndecided;
    }
    return value == rule.in_use_at ? ControlUse::kInUse : ControlUse::kNotInUse;
}

inline constexpr bool RulesAreSound() {
    for (const UseRule& rule : kUseRules) {
        const ControlDefinition& popup = Control(rule.decided_by);
        if (popup.kind != ControlKind::kPopup) return false;
        if (rule.in_use_at < 1 || rule.in_use_at > PopupEntries(popup.choices).Count())
            return false;
        if (UseRuleOf(rule.control) != &rule) return false;  // one rule a control
    }
    return true;
}
static_assert(RulesAreSound(), "each rule is decided by an entry of a popup, one rule a control");

}  // namespace effect_definition
