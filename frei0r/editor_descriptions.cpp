// Writes the editors' descriptions of the frei0r filter from the effect's
// definition, at build time, so that they can never disagree with it:
//
//   OUT/kdenlive/frei0r_ostrelstrata.xml      Kdenlive's effect description
//   OUT/shotcut/ostrelstrata/meta.qml, ui.qml  Shotcut's filter
//
// Both editors keep frei0r's units in their project files (v, a name, 0/1, a
// colour) and show the control's own units: a number is shown as v times
// its scale, which needs no offset with the filter's mapping. Shotcut shows
// the controls in the effect's order and greys out a control that the effect
// ignores (effect_definition/control_use.h); Kdenlive keeps the order for
// all but the keyframable numbers, which it gathers into its keyframe panel,
// and its format has no way to grey out.
//
// Usage: ostrel_editor_descriptions OUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "effect_definition/control_use.h"
#include "effect_definition/controls.h"
#include "effect_definition/effect_identity.h"
#include "effect_definition/number_text.h"
#include "frei0r/parameter_mapping.h"

extern "C" {
#include <frei0r.h>
}

namespace {

using effect_definition::ControlDefinition;
using effect_definition::ControlKind;
using effect_definition::EntryName;
using effect_definition::kControls;
using effect_definition::LowerAscii;
using effect_definition::NumberText;
using effect_definition::PopupEntries;
using ostrel_frei0r::Frei0rScale;
using ostrel_frei0r::Frei0rValue;
using ostrel_frei0r::OwnUnits;

constexpr const char* kService = "frei0r." OSTREL_FREI0R_NAME;
constexpr const char* kGenerated =
    "Made by the build from the effect's definition (ostrel_editor_descriptions): do not edit.";

// ---- Values ---------------------------------------------------------------

bool IsNumber(const ControlDefinition& control) {
    return control.kind == ControlKind::kSlider || control.kind == ControlKind::kFixedSlider;
}

// The frei0r value of the control's default.
double DefaultValue(const ControlDefinition& control) {
    return Frei0rValue(control, control.dephault);
}

int Decimals(const ControlDefinition& control) {
    return control.kind == ControlKind::kFixedSlider ? control.precision : 0;
}

double Step(const ControlDefinition& control) {
    double step = 1.0;
    for (int i = 0; i < Decimals(control); ++i) step /= 10.0;
    return step;
}

// The unit after a number, space included.
std::string Suffix(const ControlDefinition& control) {
    switch (control.unit) {
        case effect_definition::ControlUnit::kPixels:
            return " px";
        case effect_definition::ControlUnit::kPercent:
            return " %";
        default:
            return "";
    }
}

std::string Entry(EntryName name, bool lower) {
    std::string text(name.text, static_cast<size_t>(name.length));
    if (lower) {
        for (char& c : text) c = LowerAscii(c);
    }
    return text;
}

// A popup's entries: as frei0r names them (lower case), or as shown.
std::vector<std::string> Entries(const ControlDefinition& control, bool lower) {
    const PopupEntries entries(control.choices);
    std::vector<std::string> names;
    for (int number = 1; number <= entries.Count(); ++number)
        names.push_back(Entry(entries.Entry(number), lower));
    return names;
}

std::string ColorHex(const PF_Pixel& color) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", color.red, color.green, color.blue);
    return text;
}

// ---- Kdenlive -------------------------------------------------------------

std::string Xml(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string Joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : separator) + items[i];
    return text;
}

std::string KdenliveParameter(const ControlDefinition& control) {
    std::ostringstream xml;
    const std::string name = Xml(control.name);
    xml << "    <parameter name=\"" << name << "\"";
    switch (control.kind) {
        case ControlKind::kSlider:
        case ControlKind::kFixedSlider:
            // Kdenlive shows v * factor, with `decimals` places: one step is
            // one unit of the last place. "animated" keeps them keyframable
            // (and projects with keyframes for them loading), though Kdenlive
            // gathers every animated parameter into one keyframe panel.
            xml << " type=\"animated\" default=\"" << NumberText(DefaultValue(control))
                << "\" min=\"" << NumberText(OwnUnits(control, control.valid_min)) << "\" max=\""
                << NumberText(OwnUnits(control, control.valid_max)) << "\" factor=\""
                << NumberText(Frei0rScale(control)) << "\" decimals=\"" << Decimals(control)
                << "\"";
            if (!Suffix(control).empty()) xml << " suffix=\"" << Xml(Suffix(control)) << "\"";
            xml << ">\n";
            break;
        case ControlKind::kPopup:
            xml << " type=\"list\" default=\""
                << Xml(Entry(PopupEntries(control.choices).Entry(control.dephault), true))
                << "\" paramlist=\"" << Xml(Joined(Entries(control, true), ";")) << "\">\n"
                << "        <paramlistdisplay>" << Xml(Joined(Entries(control, false), ","))
                << "</paramlistdisplay>\n";
            break;
        case ControlKind::kCheckbox:
            xml << " type=\"bool\" default=\"" << control.dephault << "\">\n";
            break;
        case ControlKind::kColor:
            xml << " type=\"color\" default=\"0x" << ColorHex(control.color) << "ff\">\n";
            break;
    }
    xml << "        <name>" << name << "</name>\n"
        // Kdenlive shows the control's own units: the hint, without frei0r's v.
        << "        <comment>" << Xml(control.hint) << "</comment>\n"
        << "    </parameter>\n";
    return xml.str();
}

std::string KdenliveDescription() {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n<!-- " << kGenerated << " -->\n"
        << "<effect LC_NUMERIC=\"C\" tag=\"" << kService << "\" id=\"" << kService << "\">\n"
        << "    <name>" << Xml(OSTREL_EFFECT_NAME) << "</name>\n"
        << "    <description>" << Xml(ostrel_frei0r::kFilterExplanation) << "</description>\n"
        << "    <author>" << Xml(OSTREL_EFFECT_AUTHOR) << "</author>\n";
    for (int i = 0; i < ostrel_frei0r::kParameterCount; ++i)
        xml << KdenliveParameter(kControls[i]);
    xml << "</effect>\n";
    return xml.str();
}

// ---- Shotcut --------------------------------------------------------------

// A JavaScript string in single quotes.
std::string Js(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

std::string JsList(const std::vector<std::string>& items, bool translated) {
    std::vector<std::string> quoted;
    for (const std::string& item : items)
        quoted.push_back(translated ? "qsTr(" + Js(item) + ")" : Js(item));
    return "[" + Joined(quoted, ", ") + "]";
}

// The numbers are keyframable; the popups, checkboxes and the colour are
// not, as in Shotcut's own frei0r filters.
std::vector<const ControlDefinition*> Numbers() {
    std::vector<const ControlDefinition*> numbers;
    for (const ControlDefinition& control : kControls) {
        if (IsNumber(control)) numbers.push_back(&control);
    }
    return numbers;
}

std::string Id(const ControlDefinition& control) {
    return "control" + std::to_string(control.index);
}

// QML that is true while the effect reads `control`: its chooser shows the
// rule's entry. "true" for a control always in use.
std::string InUse(const ControlDefinition& control) {
    const effect_definition::UseRule* rule = effect_definition::UseRuleOf(control.index);
    if (rule == nullptr) return "true";
    return Id(effect_definition::Control(rule->decided_by)) +
           ".currentIndex === " + std::to_string(rule->in_use_at - 1);
}
std::string KeyframesId(const ControlDefinition& control) {
    return "keyframes" + std::to_string(control.index);
}

std::string ShotcutMeta() {
    std::ostringstream qml;
    qml << "// " << kGenerated << "\n"
        << "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\nMetadata {\n"
        << "    type: Metadata.Filter\n"
        << "    name: " << Js(OSTREL_EFFECT_NAME) << "\n"
        << "    keywords: 'strata bars strips runs " << OSTREL_EFFECT_NAME << "'\n"
        << "    mlt_service: " << Js(kService) << "\n"
        << "    qml: 'ui.qml'\n\n"
        << "    keyframes {\n        allowAnimateIn: true\n        allowAnimateOut: true\n";
    std::vector<std::string> names;
    for (const ControlDefinition* control : Numbers()) names.push_back(control->name);
    qml << "        simpleProperties: " << JsList(names, false) << "\n"
        << "        parameters: [\n";
    const std::vector<const ControlDefinition*> numbers = Numbers();
    for (size_t i = 0; i < numbers.size(); ++i) {
        const ControlDefinition& control = *numbers[i];
        qml << "            Parameter {\n"
            << "                name: qsTr(" << Js(control.name) << ")\n"
            << "                property: " << Js(control.name) << "\n"
            << "                isCurve: true\n"
            << "                minimum: "
            << NumberText(Frei0rValue(control, control.valid_min)) << "\n"
            << "                maximum: 1\n"
            << "            }" << (i + 1 < numbers.size() ? "," : "") << "\n";
    }
    qml << "        ]\n    }\n}\n";
    return qml.str();
}

// One row of four cells: label, control, undo, keyframes (or nothing).
std::string ShotcutRow(const ControlDefinition& control) {
    const std::string id = Id(control);
    const std::string property = Js(control.name);
    std::ostringstream qml;
    // Greyed out, label and all, while the effect ignores the control; a
    // number also while simple keyframes hold it (enableControls).
    const std::string in_use = InUse(control);
    const std::string enabled = in_use == "true" ? "" : "            enabled: " + in_use + "\n";
    const std::string number_enabled =
        "            enabled: simpleControlsEnabled" +
        (in_use == "true" ? std::string() : " && " + in_use) + "\n";
    qml << "        Label {\n            text: qsTr(" << Js(control.name)
        << ")\n            Layout.alignment: Qt.AlignRight\n" << enabled << "        }\n\n";
    switch (control.kind) {
        case ControlKind::kSlider:
        case ControlKind::kFixedSlider: {
            const std::string scale = NumberText(Frei0rScale(control));
            qml << "        Shotcut.SliderSpinner {\n"
                << "            id: " << id << "\n\n"
                << number_enabled
                << "            minimumValue: " << NumberText(OwnUnits(control, control.valid_min))
                << "\n"
                << "            maximumValue: " << NumberText(OwnUnits(control, control.valid_max))
                << "\n"
                << "            stepSize: " << NumberText(Step(control)) << "\n"
                << "            decimals: " << Decimals(control) << "\n"
                << "            suffix: " << Js(Suffix(control)) << "\n"
                << "            onValueChanged: updateFilter(" << property << ", value / " << scale
                << ", " << KeyframesId(control) << ", getPosition())\n"
                << "        }\n\n"
                << "        Shotcut.UndoButton {\n"
                << enabled
                << "            onClicked: " << id
                << ".value = " << NumberText(OwnUnits(control, control.dephault)) << "\n"
                << "        }\n\n"
                << "        Shotcut.KeyframesButton {\n"
                << "            id: " << KeyframesId(control) << "\n\n"
                << enabled
                << "            onToggled: {\n"
                << "                enableControls(true);\n"
                << "                toggleKeyframes(checked, " << property << ", " << id
                << ".value / " << scale << ");\n"
                << "            }\n"
                << "        }\n\n";
            return qml.str();
        }
        case ControlKind::kPopup:
            qml << "        Shotcut.ComboBox {\n"
                << "            id: " << id << "\n\n"
                << "            property var entries: " << JsList(Entries(control, true), false)
                << "\n\n"
                << "            implicitWidth: 180\n"
                << "            model: " << JsList(Entries(control, false), true) << "\n"
                << "            currentIndex: " << control.dephault - 1 << "\n"
                << "            onActivated: filter.set(" << property
                << ", entries[currentIndex])\n"
                << "        }\n\n"
                << "        Shotcut.UndoButton {\n"
                << "            onClicked: {\n"
                << "                " << id << ".currentIndex = " << control.dephault - 1 << ";\n"
                << "                filter.set(" << property << ", " << id << ".entries["
                << control.dephault - 1 << "]);\n"
                << "            }\n"
                << "        }\n\n"
                << "        Item {\n            width: 1\n        }\n\n";
            return qml.str();
        case ControlKind::kCheckbox:
            qml << "        CheckBox {\n"
                << "            id: " << id << "\n\n"
                << "            onClicked: filter.set(" << property << ", checked ? 1 : 0)\n"
                << "        }\n\n"
                << "        Shotcut.UndoButton {\n"
                << "            onClicked: {\n"
                << "                " << id
                << ".checked = " << (control.dephault ? "true" : "false") << ";\n"
                << "                filter.set(" << property << ", " << control.dephault << ");\n"
                << "            }\n"
                << "        }\n\n"
                << "        Item {\n            width: 1\n        }\n\n";
            return qml.str();
        case ControlKind::kColor:
            qml << "        Shotcut.ColorPicker {\n"
                << "            id: " << id << "\n\n"
                << enabled
                << "            property bool isReady: false\n\n"
                << "            Component.onCompleted: isReady = true\n"
                << "            onValueChanged: {\n"
                << "                if (isReady && !blockUpdate) {\n"
                << "                    filter.set(" << property << ", value);\n"
                << "                    filter.set('disable', 0);\n"
                << "                }\n"
                << "            }\n"
                << "            onPickStarted: filter.set('disable', 1)\n"
                << "            onPickCancelled: filter.set('disable', 0)\n"
                << "        }\n\n"
                << "        Shotcut.UndoButton {\n"
                << enabled
                << "            onClicked: " << id << ".value = '#" << ColorHex(control.color)
                << "'\n"
                << "        }\n\n"
                << "        Item {\n            width: 1\n        }\n\n";
            return qml.str();
    }
    return qml.str();
}

std::string ShotcutUi() {
    const std::vector<const ControlDefinition*> numbers = Numbers();
    std::vector<std::string> keyframable, defaults, all;
    for (const ControlDefinition* control : numbers) {
        keyframable.push_back(Js(control->name));
        defaults.push_back(NumberText(DefaultValue(*control)));
    }
    for (const ControlDefinition& control : kControls) all.push_back(Js(control.name));

    std::ostringstream qml;
    qml << "// " << kGenerated << "\n"
        << "// The filter holds frei0r's values: a number is its control's value over its\n"
        << "// scale, a popup the entry's name, a checkbox 0 or 1.\n"
        << "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Layouts 1.12\n"
        << "import Shotcut.Controls 1.0 as Shotcut\n\n"
        << "Shotcut.KeyframableFilter {\n"
        << "    function setControls() {\n"
        << "        var position = getPosition();\n"
        << "        blockUpdate = true;\n";
    for (const ControlDefinition& control : kControls) {
        const std::string id = Id(control);
        const std::string property = Js(control.name);
        switch (control.kind) {
            case ControlKind::kSlider:
            case ControlKind::kFixedSlider:
                // Rounded to the places shown (Width 0.0006 is 6, not 5.999...);
                // a value the project does not hold is the filter's default.
                qml << "        " << id << ".value = filter.get(" << property << ") === '' ? "
                    << NumberText(OwnUnits(control, control.dephault))
                    << " : Math.round(filter.getDouble(" << property << ", position) * "
                    << NumberText(Frei0rScale(control) / Step(control)) << ") / "
                    << NumberText(1.0 / Step(control)) << ";\n"
                    << "        " << KeyframesId(control)
                    << ".checked = filter.animateIn <= 0 && filter.animateOut <= 0 && "
                       "filter.keyframeCount("
                    << property << ") > 0;\n";
                break;
            case ControlKind::kPopup:
                // A name the filter does not know keeps the entry shown.
                qml << "        var " << id << "Entry = " << id
                    << ".entries.indexOf(String(filter.get(" << property << ")).toLowerCase());\n"
                    << "        if (" << id << "Entry >= 0)\n"
                    << "            " << id << ".currentIndex = " << id << "Entry;\n";
                break;
            case ControlKind::kCheckbox:
                qml << "        " << id << ".checked = filter.getDouble(" << property
                    << ") >= 0.5;\n";
                break;
            case ControlKind::kColor:
                qml << "        " << id << ".value = filter.get(" << property << ");\n";
                break;
        }
    }
    qml << "        blockUpdate = false;\n"
        << "        enableControls(isSimpleKeyframesActive());\n"
        << "    }\n\n"
        << "    // The numbers' own enabled bindings read it, with their in-use rule.\n"
        << "    property bool simpleControlsEnabled: true\n\n"
        << "    function enableControls(enabled) {\n"
        << "        simpleControlsEnabled = enabled;\n    }\n\n"
        << "    function updateSimpleKeyframes() {\n        setControls();\n";
    for (const ControlDefinition* control : numbers) {
        qml << "        updateFilter(" << Js(control->name) << ", " << Id(*control) << ".value / "
            << NumberText(Frei0rScale(*control)) << ", " << KeyframesId(*control) << ", null);\n";
    }
    qml << "    }\n\n"
        << "    keyframableParameters: [" << Joined(keyframable, ", ") << "]\n"
        << "    startValues: [" << Joined(defaults, ", ") << "]\n"
        << "    middleValues: [" << Joined(defaults, ", ") << "]\n"
        << "    endValues: [" << Joined(defaults, ", ") << "]\n"
        << "    width: 420\n"
        << "    height: " << 60 + 36 * ostrel_frei0r::kParameterCount << "\n"
        << "    Component.onCompleted: {\n"
        << "        if (filter.isNew) {\n";
    for (const ControlDefinition& control : kControls) {
        qml << "            filter.set(" << Js(control.name) << ", ";
        switch (control.kind) {
            case ControlKind::kSlider:
            case ControlKind::kFixedSlider:
                qml << NumberText(DefaultValue(control));
                break;
            case ControlKind::kPopup:
                qml << Js(Entry(PopupEntries(control.choices).Entry(control.dephault), true));
                break;
            case ControlKind::kCheckbox:
                qml << control.dephault;
                break;
            case ControlKind::kColor:
                qml << Js("#" + ColorHex(control.color));
                break;
        }
        qml << ");\n";
    }
    qml << "            filter.savePreset(preset.parameters);\n"
        << "        }\n"
        << "        setControls();\n"
        << "    }\n\n"
        << "    GridLayout {\n"
        << "        anchors.fill: parent\n"
        << "        anchors.margins: 8\n"
        << "        columns: 4\n\n"
        << "        Label {\n            text: qsTr('Preset')\n"
        << "            Layout.alignment: Qt.AlignRight\n        }\n\n"
        << "        Shotcut.Preset {\n"
        << "            id: preset\n\n"
        << "            parameters: [" << Joined(all, ", ") << "]\n"
        << "            Layout.columnSpan: 3\n"
        << "            onBeforePresetLoaded: resetSimpleKeyframes()\n"
        << "            onPresetSelected: {\n"
        << "                setControls();\n"
        << "                initializeSimpleKeyframes();\n"
        << "            }\n"
        << "        }\n\n";
    for (const ControlDefinition& control : kControls) qml << ShotcutRow(control);
    qml << "        Item {\n            Layout.fillHeight: true\n        }\n"
        << "    }\n\n"
        << "    Connections {\n"
        << "        function onChanged() {\n            setControls();\n        }\n\n"
        << "        function onInChanged() {\n            updateSimpleKeyframes();\n        }\n\n"
        << "        function onOutChanged() {\n            updateSimpleKeyframes();\n        }\n\n"
        << "        function onAnimateInChanged() {\n            updateSimpleKeyframes();\n"
        << "        }\n\n"
        << "        function onAnimateOutChanged() {\n            updateSimpleKeyframes();\n"
        << "        }\n\n"
        << "        function onPropertyChanged(name) {\n            setControls();\n        }\n\n"
        << "        target: filter\n"
        << "    }\n\n"
        << "    Connections {\n"
        << "        function onPositionChanged() {\n            setControls();\n        }\n\n"
        << "        target: producer\n"
        << "    }\n"
        << "}\n";
    return qml.str();
}

// ---- Files ------------------------------------------------------------------

bool Write(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "ostrel_editor_descriptions: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const bool written =
        Write(out / "kdenlive" / "frei0r_ostrelstrata.xml", KdenliveDescription()) &&
        Write(out / "shotcut" / "ostrelstrata" / "meta.qml", ShotcutMeta()) &&
        Write(out / "shotcut" / "ostrelstrata" / "ui.qml", ShotcutUi());
    return written ? 0 : 1;
}
