// The dialog's control table, read from the effect's definition when asked:
// nothing is kept between calls.
#include "gimp/control_table.h"

#include <cmath>
#include <cstring>

#include "effect_definition/control_use.h"
#include "effect_definition/controls.h"

namespace {

using effect_definition::ControlDefinition;
using effect_definition::ControlKind;
using effect_definition::kControls;
using effect_definition::PopupEntries;

// The number of controls, taken from the definition array's size. Positions run from 0 to kCount-1
// in definition order.
constexpr int kCount = static_cast<int>(sizeof(kControls) / sizeof(kControls[0]));
using effect_definition::kFixedOne;

// This compile-time check lets strcpy and memcpy below write into the fixed arrays without a
// length check. Each name stays below OSTREL_LONGEST_NAME, leaving room for the zero byte.
constexpr bool TextsFit() {
    for (const ControlDefinition& control : kControls) {
        const PopupEntries entries(control.choices);
        if (entries.Count() > OSTREL_MOST_ENTRIES) return false;
        if (entries.LongestName() >= OSTREL_LONGEST_NAME) return false;
        if (effect_definition::NameOf(control.name).length >= OSTREL_LONGEST_NAME) return false;
    }
    return true;
}
static_assert(TextsFit(), "room for every control's name and entries");

// kColor, and any kind not listed, falls out of the switch and returns the colour kind.
OstrelControlKind KindOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::kSlider:
            return OSTREL_CONTROL_WHOLE;
        case ControlKind::kFixedSlider:
            return OSTREL_CONTROL_DECIMAL;
        case ControlKind::kPopup:
            return OSTREL_CONTROL_POPUP;
        case ControlKind::kCheckbox:
            return OSTREL_CONTROL_CHECKBOX;
        case ControlKind::kColor:
            break;
    }
    return OSTREL_CONTROL_COLOR;
}

}  // namespace

extern "C" int ostrel_control_count(void) { return kCount; }

extern "C" void ostrel_control_describe(int position, OstrelControl* control) {
    // Zeroing first gives memcpy'd entry names their terminators and gives unset fields, such as a
    // checkbox's lower bound, the value 0.
    std::memset(control, 0, sizeof *control);
    // -1 means that no popup decides this control. An out-of-range position returns with this
    // default and an all-zero description.
    control->decided_by = -1;
    if (position < 0 || position >= kCount) return;
    const ControlDefinition& definition = kControls[position];
    std::strcpy(control->name, definition.name);
    control->hint = definition.hint;
    control->kind = KindOf(definition.kind);
    switch (definition.kind) {
        case ControlKind::kSlider:
            control->lower = definition.valid_min;
            control->upper = definition.valid_max;
            control->slider_lower = definition.slider_min;
            control->slider_upper = definition.slider_max;
            control->dephault = definition.dephault;
            control->step = 1;
            // This matches the GEGL property's big step, so a 0..255 slider pages by 10 in both
            // places.
            control->page = definition.slider_max - definition.slider_min >= 100 ? 10 : 5;
            break;
        case ControlKind::kFixedSlider:
            control->lower = definition.valid_min / kFixedOne;
            control->upper = definition.valid_max / kFixedOne;
            control->slider_lower = definition.slider_min / kFixedOne;
            control->slider_upper = definition.slider_max / kFixedOne;
            control->dephault = definition.dephault / kFixedOne;
            control->digits = definition.precision;
            // Precision 1 gives a step of 0.1, and a 0..50 slider pages by 5.
            control->step = std::pow(10.0, -definition.precision);
            control->page = (control->slider_upper - control->slider_lower) / 10.0;
            break;
        case ControlKind::kPopup: {
            const PopupEntries entries(definition.choices);
            control->entry_count = entries.Count();
            for (int number = 1; number <= entries.Count(); ++number) {
                const effect_definition::EntryName entry = entries.Entry(number);
                std::memcpy(control->entries[number - 1], entry.text,
                            static_cast<size_t>(entry.length));
            }
            // Entry numbers run from 1, so a three-entry popup spans 1..3.
            control->lower = 1;
            control->upper = entries.Count();
            control->dephault = definition.dephault;
            break;
        }
        case ControlKind::kCheckbox:
            // A checkbox's range is 0..1, with its lower bound left at zero by the memset.
            control->upper = 1;
            control->dephault = definition.dephault;
            break;
        case ControlKind::kColor:
            control->color[0] = definition.color.red;
            control->color[1] = definition.color.green;
            control->color[2] = definition.color.blue;
            break;
    }
    // Controls with no use rule keep decided_by at -1.
    if (const effect_definition::UseRule* rule = effect_definition::UseRuleOf(definition.index)) {
        // The panel uses decided_by as a 0-based position into its own table, which is one less
        // than the number the rule gives.
        control->decided_by = rule->decided_by - 1;
    }
}

// Returns 1 when the control is in use, 0 when it is not, and -1 when the popup's value leaves it
// undecided. A position out of range, or a control with no rule, counts as in use.
extern "C" int ostrel_control_in_use(int position, int popup_value) {
    if (position < 0 || position >= kCount) return 1;
    const effect_definition::UseRule* rule =
        effect_definition::UseRuleOf(kControls[position].index);
    if (rule == nullptr) return 1;
    switch (effect_definition::UseAt(*rule, popup_value)) {
        case effect_definition::ControlUse::kInUse:
            return 1;
        case effect_definition::ControlUse::kNotInUse:
            return 0;
        case effect_definition::ControlUse::kUndecided:
            break;
    }
    return -1;
}
