// The definition as every reader meets it: the same table from C and C++,
// and docs/controls.md made from it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "effect_definition/control_use.h"
#include "effect_definition/controls.h"
#include "effect_definition/effect_identity.h"
#include "tests/effect_definition/c_table.h"
#include "tests/effect_definition/controls_markdown.h"

namespace {

using effect_definition::ControlDefinition;
using effect_definition::kControls;

// C sees the same lines as C++: its own copy of the data, the same values.
TEST(Definition, CReadsTheSameTable) {
    ASSERT_EQ(c_control_count(), ParamCount - 1);
    for (const ControlDefinition& control : kControls) {
        SCOPED_TRACE(control.name);
        const OstrelControlDefinition* line = c_control(control.index - 1);
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line->name, control.name);
        EXPECT_STREQ(line->hint, control.hint);
        EXPECT_EQ(static_cast<int>(line->kind), static_cast<int>(control.kind));
        EXPECT_EQ(static_cast<int>(line->unit), static_cast<int>(control.unit));
        EXPECT_EQ(line->valid_min, control.valid_min);
        EXPECT_EQ(line->valid_max, control.valid_max);
        EXPECT_EQ(line->dephault, control.dephault);
        EXPECT_EQ(line->color.red, control.color.red);
    }
    EXPECT_EQ(c_control(ParamCount - 1), nullptr);
    EXPECT_STREQ(c_effect_summary(), OSTREL_EFFECT_SUMMARY);
}

// The rules read by name from the table: each edge control in use only at
// its own entry of Edge Mode, everything else always.
TEST(Definition, UseRulesComeFromTheTable) {
    for (const ControlDefinition& control : kControls) {
        SCOPED_TRACE(control.name);
        const effect_definition::UseRule* rule = effect_definition::UseRuleOf(control.index);
        const OstrelControlDefinition* line = c_control(control.index - 1);
        ASSERT_EQ(rule != nullptr, line->used_when_popup != nullptr);
        if (rule == nullptr) continue;
        EXPECT_STREQ(effect_definition::Control(rule->decided_by).name, line->used_when_popup);
    }
    const effect_definition::UseRule* lightness = effect_definition::UseRuleOf(ParamEdgeLightness);
    const effect_definition::UseRule* color = effect_definition::UseRuleOf(ParamEdgeColor);
    ASSERT_NE(lightness, nullptr);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(lightness->decided_by, ParamEdgeMode);
    EXPECT_EQ(effect_definition::UseAt(*lightness, EdgeModeLightness),
              effect_definition::ControlUse::kInUse);
    EXPECT_EQ(effect_definition::UseAt(*lightness, EdgeModeColor),
              effect_definition::ControlUse::kNotInUse);
    EXPECT_EQ(effect_definition::UseAt(*color, EdgeModeColor),
              effect_definition::ControlUse::kInUse);
    EXPECT_EQ(effect_definition::UseAt(*color, 3), effect_definition::ControlUse::kUndecided);
}

// docs/controls.md is what the definition makes: a control added to the table
// and not to the page fails here, with the page's new text to copy.
TEST(Definition, ControlsPageIsUpToDate) {
    std::ifstream file(OSTREL_SOURCE_DIR "/docs/controls.md", std::ios::binary);
    ASSERT_TRUE(file) << "docs/controls.md is missing";
    std::ostringstream text;
    text << file.rdbuf();
    const std::string expected = ostrel_docs::ControlsMarkdown();
    EXPECT_EQ(text.str(), expected)
        << "docs/controls.md is out of date: write it again with\n"
           "  build/native/bin/ostrel_controls_markdown > docs/controls.md";
    for (const ControlDefinition& control : kControls) {
        EXPECT_NE(expected.find(std::string("| ") + control.name + " |"), std::string::npos);
        EXPECT_NE(expected.find(std::string(control.hint) + " |"), std::string::npos);
    }
}

}  // namespace
