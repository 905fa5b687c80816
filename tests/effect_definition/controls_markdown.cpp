/*
 * Builds the Markdown text of the controls page from the effect's definition and returns it as one
 * string. ControlsMarkdown writes a fixed heading from the effect identity macros, then one table
 * row per entry of effect_definition::kControls, in table order. Each cell comes from a helper in
 * the unnamed namespace that switches on the control's kind or unit. Entry reads a popup's entry
 * text by its 1-based number and is shared by the values, frei0r and in-use cells.
 */
#include "tests/effect_definition/controls_markdown.h"

#include <cstdio>

#include "effect_definition/control_use.h"
#include "effect_definition/controls.h"
#include "effect_definition/effect_identity.h"
#include "effect_definition/number_text.h"
#include "frei0r/parameter_mapping.h"

namespace ostrel_docs {
namespace {

using effect_definition::ControlDefinition;
using effect_definition::ControlKind;
using effect_definition::ControlUnit;
using effect_definition::NumberText;
using effect_definition::PopupEntries;

// Entries come back as a pointer and a length, so the string is built from both rather than read
// up to a terminator. With lower set, each byte goes through LowerAscii, which gives the frei0r
// column's lowercase names.
std::string Entry(const ControlDefinition& control, int number, bool lower) {
    const effect_definition::EntryName name = PopupEntries(control.choices).Entry(number);
    std::string text(name.text, static_cast<size_t>(name.length));
    if (lower) {
        for (char& c : text) c = effect_definition::LowerAscii(c);
    }
    return text;
}

// Fixed sliders name their precision and make the word plural unless it is exactly 1: precision 2
// gives "number, 2 decimals" and precision 1 gives "number, 1 decimal".
std::string Kind(const ControlDefinition& control) {
    switch (control.kind) {
        case ControlKind::kSlider:
            return "whole number";
        case ControlKind::kFixedSlider:
            return "number, " + std::to_string(control.precision) + " decimal" +
                   (control.precision == 1 ? "" : "s");
        case ControlKind::kPopup:
            return "choice";
        case ControlKind::kCheckbox:
            return "checkbox";
        case ControlKind::kColor:
            return "colour";
    }
    // Reached only by a kind value outside the five listed cases, which leaves the cell empty.
    return "";
}

// Only pixels and percent get a suffix, and it carries its own leading space so it can follow a
// number directly.
std::string UnitAfter(const ControlDefinition& control) {
    switch (control.unit) {
        case ControlUnit::kPixels:
            return " pixels";
        case ControlUnit::kPercent:
            return " percent";
        default:
            return "";
    }
}

std::string Values(const ControlDefinition& control) {
    switch (control.kind) {
        case ControlKind::kSlider:
        case ControlKind::kFixedSlider: {
            using ostrel_frei0r::OwnUnits;
            // Limits are stored values converted by OwnUnits into the units a reader sees, and the
            // unit word follows only the valid range.
            std::string text = NumberText(OwnUnits(control, control.valid_min)) + " to " +
                               NumberText(OwnUnits(control, control.valid_max)) + UnitAfter(control);
            // The slider's range is mentioned only when either end differs from the valid range,
            // so most rows show a single range.
            if (control.slider_min != control.valid_min || control.slider_max != control.valid_max)
                text += ", slider " + NumberText(OwnUnits(control, control.slider_min)) + " to " +
                        NumberText(OwnUnits(control, control.slider_max));
            // The default is shown last, in parentheses, in the same units as the range.
            return text + " (" + NumberText(OwnUnits(control, control.dephault)) + ")";
        }
        case ControlKind::kPopup: {
            std::string text;
            // Entries are numbered from 1 to Count inclusive, and dephault is read as one of those
            // entry numbers for the parenthesised default.
            for (int number = 1; number <= PopupEntries(control.choices).Count(); ++number)
                text += (number > 1 ? ", " : "") + Entry(control, number, false);
            return text + " (" + Entry(control, control.dephault, false) + ")";
        }
        case ControlKind::kCheckbox:
            // Any nonzero default counts as on.
            return std::string("off, on (") + (control.dephault ? "on" : "off") + ")";
        case ControlKind::kColor: {
            // The 8 bytes hold '#', six hex digits and the terminator; for example red 255, green
            // 128, blue 0 gives "#ff8000". snprintf truncates rather than overruns if the text
            // would be longer.
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02x%02x%02x", control.color.red,
                          control.color.green, control.color.blue);
            return std::string("any colour (`") + hex + "`)";
        }
    }
    return "";
}

// Gives how frei0r's value v in [0, 1] maps to X. For sliders the divisor is Frei0rScale of the
// control.
std::string Frei0rValue(const ControlDefinition& control) {
    switch (control.kind) {
        case ControlKind::kSlider:
        case ControlKind::kFixedSlider:
            return "v = X / " + NumberText(ostrel_frei0r::Frei0rScale(control));
        case ControlKind::kPopup: {
            std::string text;
            // Popups list every entry lowercased and in backticks, comma separated.
            for (int number = 1; number <= PopupEntries(control.choices).Count(); ++number)
                text += std::string(number > 1 ? ", " : "") + "`" + Entry(control, number, true) +
                        "`";
            return text;
        }
        case ControlKind::kCheckbox:
            return "on when v >= 0.5";
        case ControlKind::kColor:
            return "each channel X / 255";
    }
    return "";
}

// With no UseRule the control is "always" in use. Otherwise the row names the deciding popup and
// its entry at in_use_at, in the form "while <popup> is <entry>".
std::string InUse(const ControlDefinition& control) {
    const effect_definition::UseRule* rule = effect_definition::UseRuleOf(control.index);
    if (rule == nullptr) return "always";
    const ControlDefinition& popup = effect_definition::Control(rule->decided_by);
    return std::string("while ") + popup.name + " is " + Entry(popup, rule->in_use_at, false);
}

// "minimum-length": the GEGL property and, after "--", ostrel-render's option.
std::string OptionName(const ControlDefinition& control) {
    // Each space becomes one hyphen, so two spaces give two hyphens, and every other byte goes
    // through LowerAscii.
    std::string text;
    for (const char* c = control.name; *c != '\0'; ++c)
        text += *c == ' ' ? '-' : effect_definition::LowerAscii(*c);
    return text;
}

}  // namespace

std::string ControlsMarkdown() {
    // The identity macros are string literals joined at compile time. Only the version numbers
    // need std::to_string, which makes the whole expression a std::string.
    std::string text =
        "# The controls\n"
        "\n"
        "<!-- Made from effect_definition/effect_table.h by ostrel_controls_markdown; a test "
        "checks it. -->\n"
        "\n"
        "**" OSTREL_EFFECT_NAME "** " + std::to_string(OSTREL_EFFECT_MAJOR_VERSION) + "." +
        std::to_string(OSTREL_EFFECT_MINOR_VERSION) +
        " by " OSTREL_EFFECT_AUTHOR ": " OSTREL_EFFECT_SUMMARY ".\n"
        "It is the frei0r filter `" OSTREL_FREI0R_NAME "`, the GEGL operation `" OSTREL_GEGL_OPERATION
        "` and the GIMP procedure `" OSTREL_GIMP_PROCEDURE "`.\n"
        "\n"
        "Every binding shows these controls in this order, with these hints. The name column is "
        "the GEGL property and, after `--`, the `ostrel-render` option; `#` is the frei0r "
        "parameter's index, and the frei0r column says how frei0r's value v in [0, 1] stands "
        "for the control's value X.\n"
        "\n"
        "| # | control | name | kind | values (default) | frei0r | in use | what it does |\n"
        "|---|---|---|---|---|---|---|---|\n";
    // Counting from 0 gives the frei0r parameter index named by the # column.
    int position = 0;
    for (const ControlDefinition& control : effect_definition::kControls) {
        // Names and hints go into the cells as written, and each row ends with a newline.
        text += "| " + std::to_string(position++) + " | " + control.name + " | `" +
                OptionName(control) + "` | " + Kind(control) + " | " + Values(control) + " | " +
                Frei0rValue(control) + " | " + InUse(control) + " | " + control.hint + " |\n";
    }
    return text;
}

}  // namespace ostrel_docs
