// The dialog's control table built from a definition with one control more,
// "Extra Spacing" (tests/support/extra_control.inc): the panel gets its row,
// hint and rule from the table alone.
#include <gtest/gtest.h>

#include <string>

#include "effect_definition/effect_table.h"
#include "gimp/control_table.h"

namespace {

TEST(ExtraControl, TheTableHasItsRowWithHintAndRule) {
    const int count = ostrel_control_count();
    // The table as this test's build sees it, the extra line included.
    ASSERT_EQ(count, OSTREL_CONTROL_COUNT);
    OstrelControl control;
    ostrel_control_describe(count - 1, &control);
    EXPECT_STREQ(control.name, "Extra Spacing");
    EXPECT_EQ(control.kind, OSTREL_CONTROL_WHOLE);
    EXPECT_EQ(control.lower, 0);
    EXPECT_EQ(control.upper, 40);
    EXPECT_EQ(control.slider_upper, 20);
    EXPECT_EQ(control.dephault, 7);
    EXPECT_STREQ(control.hint, "A length the tests add, which the effect ignores");

    // Decided by Edge Mode, in use at its second entry, Color.
    OstrelControl popup;
    ASSERT_GE(control.decided_by, 0);
    ostrel_control_describe(control.decided_by, &popup);
    EXPECT_STREQ(popup.name, "Edge Mode");
    EXPECT_EQ(ostrel_control_in_use(count - 1, 2), 1);
    EXPECT_EQ(ostrel_control_in_use(count - 1, 1), 0);
    EXPECT_EQ(ostrel_control_in_use(count - 1, 3), -1);
}

}  // namespace
