/*
 * Maps the controls an effect registers to command-line options and their values. DescribeControl
 * derives each ControlDescription from a standin::ControlInfo: the option name from the control's
 * name, the kind from the parameter type, ranges and precision for sliders, and entries for
 * popups. ParseControlValue checks an option's text against that description and yields a
 * ControlValue. DescribeValidValues, FormatControlValue and ListControls render the same
 * description for refusals, --help and --list-params. Slider ranges, defaults and parsed values of
 * number controls are all kept in the raw units that kFixedOne scales to.
 */
#include "renderer/cli/control_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "effect_definition/controls.h"
#include "effect_definition/popup_entries.h"

namespace ostrel_render {
namespace {

using effect_definition::kFixedOne;

// Popup entries are written in lower case and matched as every binding
// matches them; the entries themselves still come from what the effect
// registered.
std::string Lower(std::string text) {
    // Lower-cases byte by byte with the effect definition's LowerAscii, so popup entries are
    // printed in the same case in which they are matched.
    for (char& c : text) c = effect_definition::LowerAscii(c);
    return text;
}

// The EntryName points into `text`, so it is valid only while that string lives; here it lives for
// the duration of the SameName call.
effect_definition::EntryName NameOf(const std::string& text) {
    return effect_definition::EntryName{text.data(), static_cast<int>(text.size())};
}

// Prints the raw value divided by kFixedOne with `precision` decimals; DescribeControl limits
// precision to 0 through 6.
std::string FormatFixed(A_long raw, int precision) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", precision, raw / kFixedOne);
    return text;
}

// Fills the "kind" column of ListControls. A percent slider shows as "percent", and kOther, like
// any value the switch does not list, falls through to "other".
std::string KindName(const ControlDescription& control) {
    switch (control.kind) {
        case ControlKind::kInteger:
            return "integer";
        case ControlKind::kFixed:
            return control.percent ? "percent" : "number";
        case ControlKind::kPopup:
            return "popup";
        case ControlKind::kCheckbox:
            return "checkbox";
        case ControlKind::kColor:
            return "colour";
        case ControlKind::kOther:
            break;
    }
    return "other";
}

// Builds messages such as --size "x": not an integer; Size takes an integer from 1 to 10.
Outcome Refuse(const ControlDescription& control, const std::string& text, const char* problem) {
    return Outcome::Usage(control.option + " \"" + text + "\": " + problem + "; " + control.name +
                          " takes " + DescribeValidValues(control));
}

// The whole text must be the number: no spaces, no trailing characters.
template <typename Number>
bool ParseWhole(const std::string& given, Number* number, bool* out_of_range) {
    // A '+' is removed first because from_chars does not accept it.
    const std::string text = WithoutPlusSign(given);
    const char* begin = text.data();
    const char* end = begin + text.size();
    const std::from_chars_result result = std::from_chars(begin, end, *number);
    *out_of_range = result.ec == std::errc::result_out_of_range;
    // Out-of-range counts as fully read, so callers can report "out of range" instead of "not a
    // number". In that case from_chars has left *number unchanged.
    return result.ptr == end && (result.ec == std::errc() || *out_of_range) && !text.empty();
}

// Returns -1 for any character that is not a hexadecimal digit, in either case.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string WithoutPlusSign(const std::string& text) {
    // Drops '+' only before a digit or '.': "+5" becomes "5" and "+.5" becomes ".5". A lone "+" or
    // "+x" is left as it is, and the parsers then refuse it.
    const bool plus = text.size() >= 2 && text[0] == '+' &&
                      (std::isdigit(static_cast<unsigned char>(text[1])) || text[1] == '.');
    return plus ? text.substr(1) : text;
}

// Includes the leading space, so it can be appended straight after the option name. It is empty
// for a checkbox or an unsupported kind.
std::string OptionPlaceholder(const ControlDescription& control) {
    switch (control.kind) {
        case ControlKind::kInteger:
            return " N";
        case ControlKind::kFixed:
            return " X";
        case ControlKind::kPopup:
            return " NAME";
        case ControlKind::kColor:
            return " RRGGBB";
        case ControlKind::kCheckbox:
        case ControlKind::kOther:
            break;
    }
    return "";
}

// Turns "Blur Radius" into "--blur-radius". Other characters are kept as they are, and names that
// differ only in case, or in space versus '-', give the same option.
std::string OptionNameOf(const std::string& control_name) {
    std::string option = "--";
    for (char c : control_name) {
        option += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return option;
}

ControlDescription DescribeControl(const standin::ControlInfo& info) {
    ControlDescription control;
    control.index = info.index;
    control.name = info.name;
    control.option = OptionNameOf(info.name);
    control.greyed_out = info.disabled();
    control.default_value = info.default_value;
    switch (info.type) {
        case PF_Param_SLIDER:
        case PF_Param_FIX_SLIDER:
            // An integer slider and a fixed slider share the same range fields; only the kind
            // differs.
            control.kind =
                info.type == PF_Param_SLIDER ? ControlKind::kInteger : ControlKind::kFixed;
            control.valid_min = info.valid_min;
            control.valid_max = info.valid_max;
            control.slider_min = info.slider_min;
            control.slider_max = info.slider_max;
            // The clamp keeps the displayed decimals between 0 and 6 whatever the effect
            // registered.
            control.precision = std::clamp<int>(info.precision, 0, 6);
            control.percent = (info.display_flags & PF_ValueDisplayFlag_PERCENT) != 0;
            break;
        case PF_Param_POPUP:
            control.kind = ControlKind::kPopup;
            // Entries are kept in registration order; a popup value n selects choices[n - 1].
            control.choices = info.choices;
            break;
        case PF_Param_CHECKBOX:
            control.kind = ControlKind::kCheckbox;
            break;
        case PF_Param_COLOR:
            control.kind = ControlKind::kColor;
            control.default_color = info.default_color;
            break;
        // Any other parameter type becomes kOther, which ParseControlValue refuses and the
        // listings show without values.
        default:
            control.kind = ControlKind::kOther;
            break;
    }
    return control;
}

// The phrase is placed after "takes" in messages, so each case reads as a noun phrase. Popup
// entries are listed in lower case.
std::string DescribeValidValues(const ControlDescription& control) {
    switch (control.kind) {
        case ControlKind::kInteger:
            return "an integer from " + std::to_string(control.valid_min) + " to " +
                   std::to_string(control.valid_max);
        case ControlKind::kFixed:
            return std::string(control.percent ? "a percentage" : "a number") + " from " +
                   FormatFixed(control.valid_min, control.precision) + " to " +
                   FormatFixed(control.valid_max, control.precision);
        case ControlKind::kPopup: {
            std::string text = "one of ";
            for (size_t i = 0; i < control.choices.size(); ++i) {
                text += (i == 0 ? "" : ", ") + Lower(control.choices[i]);
            }
            return text;
        }
        case ControlKind::kCheckbox:
            return "no value (it switches the checkbox on)";
        case ControlKind::kColor:
            return "a colour as six hexadecimal digits RRGGBB, optionally after #";
        case ControlKind::kOther:
            break;
    }
    return "nothing: the renderer cannot set it";
}

std::string FormatColor(const PF_Pixel& color) {
    char text[16];
    // Lower-case hexadecimal with '#', without alpha: red 255, green 128, blue 0 prints "#ff8000".
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red, color.green, color.blue);
    return text;
}

std::string FormatControlValue(const ControlDescription& control, A_long raw) {
    switch (control.kind) {
        case ControlKind::kInteger:
            return std::to_string(raw);
        case ControlKind::kFixed:
            return FormatFixed(raw, control.precision);
        case ControlKind::kPopup:
            // Popup values are 1-based. A value outside 1 through the number of entries is shown
            // as "entry N" instead of indexing out of range.
            if (raw >= 1 && static_cast<size_t>(raw) <= control.choices.size()) {
                return Lower(control.choices[static_cast<size_t>(raw) - 1]);
            }
            return "entry " + std::to_string(raw);
        case ControlKind::kCheckbox:
            return raw != 0 ? "on" : "off";
        case ControlKind::kColor:
        case ControlKind::kOther:
            break;
    }
    return std::to_string(raw);
}

Outcome ParseControlValue(const ControlDescription& control, const std::string& text,
                          ControlValue* value) {
    *value = ControlValue{};
    value->index = control.index;
    value->kind = control.kind;
    switch (control.kind) {
        case ControlKind::kInteger: {
            long long number = 0;
            bool out_of_range = false;
            // "1.5" fails here because from_chars stops at the '.'. Digits beyond long long's
            // range are reported as out of range instead.
            if (!ParseWhole(text, &number, &out_of_range))
                return Refuse(control, text, "not an integer");
            if (out_of_range || number < control.valid_min || number > control.valid_max) {
                return Refuse(control, text, "out of range");
            }
            value->value = static_cast<A_long>(number);
            return Outcome::Ok();
        }
        case ControlKind::kFixed: {
            double number = 0.0;
            bool out_of_range = false;
            // from_chars reads "nan" and "inf", so these are refused explicitly.
            if (!ParseWhole(text, &number, &out_of_range) || std::isnan(number) ||
                std::isinf(number)) {
                return Refuse(control, text, "not a number");
            }
            // A number too small or too large for a double is judged like the
            // others, by the value it rounds to: 1e-400 is 0.
            if (out_of_range) number = std::strtod(text.c_str(), nullptr);
            // Judged as stored: the nearest 16.16 value. Far-off values are
            // refused before llround could overflow.
            const double scaled = number * kFixedOne;
            // The negated comparison also refuses NaN. 4e18 lies below the long long limit of
            // about 9.2e18, so llround cannot overflow.
            if (!(std::fabs(scaled) < 4.0e18)) return Refuse(control, text, "out of range");
            const long long raw = std::llround(scaled);
            // The range test uses the rounded raw value, so text just past a bound that rounds
            // onto it is accepted.
            if (raw < control.valid_min || raw > control.valid_max) {
                return Refuse(control, text, "out of range");
            }
            value->value = static_cast<A_long>(raw);
            return Outcome::Ok();
        }
        case ControlKind::kPopup: {
            for (size_t i = 0; i < control.choices.size(); ++i) {
                // The first entry that SameName matches wins. An empty text never matches, even if
                // an entry is empty.
                if (!text.empty() &&
                    effect_definition::SameName(NameOf(control.choices[i]), NameOf(text))) {
                    // Stored 1-based, the same way FormatControlValue reads it.
                    value->value = static_cast<A_long>(i + 1);
                    return Outcome::Ok();
                }
            }
            return Refuse(control, text, "no such entry");
        }
        case ControlKind::kCheckbox:
            // The text is ignored; ParseCommandLine passes an empty value for a checkbox flag.
            value->value = 1;
            return Outcome::Ok();
        case ControlKind::kColor: {
            // Exactly six hexadecimal digits, after an optional '#'. "#FF8000" gives red 255,
            // green 128 and blue 0, with alpha always 255.
            const size_t skip = !text.empty() && text[0] == '#' ? 1 : 0;
            if (text.size() != skip + 6) return Refuse(control, text, "not a colour");
            int digits[6];
            for (size_t i = 0; i < 6; ++i) {
                digits[i] = HexDigit(text[skip + i]);
                if (digits[i] < 0) return Refuse(control, text, "not a colour");
            }
            value->color.alpha = 255;
            value->color.red = static_cast<A_u_char>(digits[0] * 16 + digits[1]);
            value->color.green = static_cast<A_u_char>(digits[2] * 16 + digits[3]);
            value->color.blue = static_cast<A_u_char>(digits[4] * 16 + digits[5]);
            return Outcome::Ok();
        }
        case ControlKind::kOther:
            break;
    }
    // Reached for kOther and for any kind the switch does not list.
    return Outcome::Usage(control.option + ": " + control.name +
                          " is a kind of control the renderer cannot set");
}

std::string ListControls(const std::string& effect_name,
                         const std::vector<ControlDescription>& controls) {
    // The first row is the header. Its widths count along with the data rows.
    std::vector<std::vector<std::string>> rows;
    rows.push_back(
        {"option", "control", "kind", "valid values", "slider range", "default", "state"});
    for (const ControlDescription& control : controls) {
        std::string valid, slider, dephault;
        switch (control.kind) {
            case ControlKind::kInteger:
            case ControlKind::kFixed:
                valid = FormatControlValue(control, control.valid_min) + " to " +
                        FormatControlValue(control, control.valid_max);
                // Only sliders fill the slider column; for the other kinds it stays empty.
                slider = FormatControlValue(control, control.slider_min) + " to " +
                         FormatControlValue(control, control.slider_max);
                dephault = FormatControlValue(control, control.default_value);
                break;
            case ControlKind::kPopup:
                for (size_t i = 0; i < control.choices.size(); ++i) {
                    valid += (i == 0 ? "" : "|") + Lower(control.choices[i]);
                }
                dephault = FormatControlValue(control, control.default_value);
                break;
            case ControlKind::kCheckbox:
                valid = "on";
                dephault = FormatControlValue(control, control.default_value);
                break;
            case ControlKind::kColor:
                valid = "RRGGBB";
                dephault = FormatColor(control.default_color);
                break;
            case ControlKind::kOther:
                break;
        }
        rows.push_back({control.option + OptionPlaceholder(control), control.name,
                        KindName(control), valid, slider, dephault,
                        control.greyed_out ? "greyed out" : "enabled"});
    }
    // All rows are built first so that each column's width is the longest cell in it.
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    std::string text = "Controls of " + effect_name + ", as the effect registers them:\n";
    for (const auto& row : rows) {
        // Each line starts with two spaces. Every cell except the last is padded to its column
        // width plus one, followed by the next cell's leading space, so the columns line up.
        std::string line = " ";
        for (size_t column = 0; column < row.size(); ++column) {
            line += " " + row[column];
            if (column + 1 < row.size())
                line += std::string(widths[column] - row[column].size() + 1, ' ');
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace ostrel_render
