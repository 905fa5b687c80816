// The operation built from a definition with one control more, "Extra
// Spacing" (tests/support/extra_control.inc): GEGL sees it as a property after
// the others, with its range, default and hint, from the table alone.
#include <gegl.h>
#include <gtest/gtest.h>

#include "effect_definition/effect_table.h"

namespace {

TEST(ExtraControl, IsAPropertyWithItsRangeAndHint) {
    g_setenv("GEGL_PATH", OSTREL_EXTRA_GEGL_DIR, TRUE);
    gegl_init(nullptr, nullptr);
    ASSERT_TRUE(gegl_has_operation("ostrel:strata"));
    GParamSpec* property = gegl_operation_find_property("ostrel:strata", "extra-spacing");
    ASSERT_NE(property, nullptr);
    EXPECT_STREQ(g_param_spec_get_nick(property), "Extra Spacing");
    EXPECT_STREQ(g_param_spec_get_blurb(property), "A length the tests add, which the effect ignores");
    ASSERT_TRUE(G_IS_PARAM_SPEC_INT(property));
    const GParamSpecInt* range = G_PARAM_SPEC_INT(property);
    EXPECT_EQ(range->minimum, 0);
    EXPECT_EQ(range->maximum, 40);
    EXPECT_EQ(range->default_value, 7);

    guint count = 0;
    GParamSpec** specs = gegl_operation_list_properties("ostrel:strata", &count);
    ASSERT_GT(count, 0u);
    guint writable = 0;
    for (guint i = 0; i < count; ++i) {
        if (specs[i]->flags & G_PARAM_WRITABLE) ++writable;
    }
    g_free(specs);
    EXPECT_EQ(writable, static_cast<guint>(OSTREL_CONTROL_COUNT));
    gegl_exit();
}

}  // namespace
