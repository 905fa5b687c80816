// Reading a popup's entry text, and the one rule by which a typed name
// chooses an entry.
#include "effect_definition/popup_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using effect_definition::EntryName;
using effect_definition::NameOf;
using effect_definition::PopupEntries;

// Entry text is a pointer and a length, so the copy takes exactly length bytes.
std::string Text(EntryName name) { return std::string(name.text, name.length); }

// Null and empty text both give zero entries, while every bar starts a new entry, so a trailing
// bar adds an empty last one.
TEST(PopupEntries, SplitsTheTextAtEveryBar) {
    const struct {
        const char* text;
        std::vector<std::string> entries;
    } cases[] = {
        {nullptr, {}},
        {"", {}},
        {"Hue", {"Hue"}},
        {"Horizontal|Vertical", {"Horizontal", "Vertical"}},
        {"RGB|Luminance|Hue|Lightness|Saturation",
         {"RGB", "Luminance", "Hue", "Lightness", "Saturation"}},
        {"A||B|", {"A", "", "B", ""}},  // empty entries are entries too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        const PopupEntries entries(c.text);
        ASSERT_EQ(entries.Count(), static_cast<int>(c.entries.size()));
        for (int number = 1; number <= entries.Count(); ++number) {
            EXPECT_EQ(Text(entries.Entry(number)), c.entries[number - 1]);
        }
        // Numbers outside 1 to Count, whether 0, negative or one past the end, all give a
        // zero-length entry.
        EXPECT_EQ(entries.Entry(0).length, 0);
        EXPECT_EQ(entries.Entry(entries.Count() + 1).length, 0);
        EXPECT_EQ(entries.Entry(-1).length, 0);
    }
}

// Find returns the 1-based entry number and 0 when nothing matches. The whole name must match,
// ignoring letter case only.
TEST(PopupEntries, FindsAWholeNameInAnyCase) {
    const PopupEntries mode("RGB|Luminance|Hue|Lightness|Saturation");
    const struct {
        const char* wanted;
        int entry;
    } cases[] = {
        {"RGB", 1},        {"rgb", 1},   {"lIGHTNESS", 4}, {"Saturation", 5},
        {"", 0},           {"Light", 0},  // a prefix chooses nothing
        {"Lightnesss", 0}, {"hue ", 0},  {"Hu", 0},        {"Luminance|Hue", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(mode.Find(NameOf(c.wanted)), c.entry);
    }
    // Only letters fold: other bytes must match exactly.
    EXPECT_EQ(PopupEntries("a@|a`").Find(NameOf("A`")), 2);
    // An empty name chooses nothing, even though "x|" has an empty second entry.
    EXPECT_EQ(PopupEntries("x|").Find(NameOf("")), 0);
}

// The result is the length of the longest entry, for example 4 for "defg" among "ab|c|defg".
TEST(PopupEntries, LongestNameCountsEveryEntry) {
    EXPECT_EQ(PopupEntries("").LongestName(), 0);
    EXPECT_EQ(PopupEntries("Lightness|Color").LongestName(), 9);
    EXPECT_EQ(PopupEntries("ab|c|defg").LongestName(), 4);
}

}  // namespace
