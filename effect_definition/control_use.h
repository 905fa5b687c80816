// When a control is in use, and so shown active rather than greyed out, as
// the table says (each edge control only while Edge Mode chooses it). Every
// host that can grey out a control follows this one rule.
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

// The rules as the table words them, by name: a control's popup and entry.
struct UseRules {
    UseRule rule[ParamCount];
    int count;
    constexpr const UseRule* begin() const { return rule; }
    constexpr const UseRule* end() const { return rule + count; }
};

inline constexpr UseRules MakeUseRules() {
    UseRules rules{};
    for (A_long i = 0; i < ParamCount - 1; ++i) {
        const OstrelControlDefinition& line = ostrel_controls[i];
        if (line.used_when_popup == nullptr) continue;
        const ParamIndex popup = IndexOf(line.used_when_popup);
        const A_long entry =
            line.used_at_entry == nullptr || popup == ParamInput
                ? 0
                : PopupEntries(Control(popup).choices).Find(NameOf(line.used_at_entry));
        rules.rule[rules.count++] = UseRule{static_cast<ParamIndex>(i + 1), popup, entry};
    }
    return rules;
}

inline constexpr UseRules kUseRules = MakeUseRules();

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
        if (rule.decided_by == ParamInput) return false;  // no control of that name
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
