// The dialog's controls as a user meets them: the panel built on an X display
// of its own, its widgets read back and compared with the effect's
// definition (ranges, defaults, popup entries, which control is greyed out
// when), and its values edited and reset through the widgets.
#include "gimp/control_panel.h"

#include <gegl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libgimpbase/gimpbase.h>
#include <libgimpcolor/gimpcolor.h>
#include <libgimpconfig/gimpconfig.h>
#include <libgimpwidgets/gimpwidgets.h>

#include <string>
#include <vector>

#include "effect_definition/control_use.h"
#include "effect_definition/controls.h"
#include "tests/support/virtual_display.h"

namespace {

using effect_definition::ControlDefinition;
using effect_definition::ControlKind;
using effect_definition::kControls;
using effect_definition::PopupEntries;

// The number of controls, taken from the definition table. It sizes `values`, and it is the panel
// position one past the last widget.
constexpr int kCount = static_cast<int>(sizeof(kControls) / sizeof(kControls[0]));
using effect_definition::kFixedOne;

// Starts one virtual X display for the whole test program and points DISPLAY at it. GTK is then
// initialised there, so every panel the tests build has a display to use.
class Display : public ::testing::Environment {
  public:
    void SetUp() override {
        display_ = new ostrel_test::VirtualDisplay;
        ASSERT_TRUE(display_->running());
        g_setenv("DISPLAY", display_->name().c_str(), TRUE);
        int argc = 0;
        // gtk_init_check returns false rather than aborting when the display cannot be opened, so
        // a dead display fails this assertion instead of killing the run.
        ASSERT_TRUE(gtk_init_check(&argc, nullptr));
    }
    // Runs once after every test has finished, and closes the virtual display.
    void TearDown() override { delete display_; }

  private:
    ostrel_test::VirtualDisplay* display_ = nullptr;
};
// Registration happens during static initialisation, before main runs the tests. GoogleTest takes
// ownership of the environment, and the pointer is kept only so that the call is made.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new Display);

// The panel's change callback. Its user data is the fixture's `changes`, so every reported change
// adds one.
void CountChange(gpointer changes) { ++*static_cast<int*>(changes); }

class PanelTest : public ::testing::Test {
  protected:
    // Each test gets freshly defaulted values and a new panel bound to them. Changes are counted
    // in `changes` from zero.
    void SetUp() override {
        ostrel_values_default(values.data());
        panel = ostrel_panel_new(values.data(), G_CALLBACK(CountChange), &changes);
    }
    void TearDown() override { ostrel_panel_free(panel); }

    // ParamIndex numbers start at 1 and panel positions at 0. For example, the control with index
    // 1 is widget 0.
    GtkWidget* Widget(ParamIndex index) { return ostrel_panel_control(panel, index - 1); }
    // Each control owns OSTREL_STORED_PER_CONTROL consecutive doubles, and this reads the first of
    // them. For a colour control that first value is red as a fraction, for example 26/255.
    double Value(ParamIndex index) const { return values[(index - 1) * OSTREL_STORED_PER_CONTROL]; }
    // The slider beside a spin button.
    GtkAdjustment* SliderOf(ParamIndex index) {
        // The spin button's adjustment is the handle GIMP uses to reach the rest of its scale
        // entry.
        GtkAdjustment* entry = gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(Widget(index)));
        // The slider has its own adjustment with a narrower range than the spin button.
        return gtk_range_get_adjustment(GTK_RANGE(GIMP_SCALE_ENTRY_SCALE(entry)));
    }

    // The panel keeps values.data(), so this vector must not be resized while the panel exists.
    std::vector<gdouble> values = std::vector<gdouble>(kCount * OSTREL_STORED_PER_CONTROL);
    int changes = 0;
    OstrelPanel* panel = nullptr;
};

// The combo box's rows as (value, label).
std::vector<std::pair<int, std::string>> RowsOf(GtkWidget* combo) {
    std::vector<std::pair<int, std::string>> rows;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
        gint value = 0;
        gchar* label = nullptr;
        // gtk_tree_model_get hands back a newly allocated copy of the label. It is freed below,
        // after a null label has been turned into an empty string.
        gtk_tree_model_get(model, &iter, GIMP_INT_STORE_VALUE, &value, GIMP_INT_STORE_LABEL, &label,
                           -1);
        rows.emplace_back(value, label ? label : "");
        g_free(label);
    }
    return rows;
}

TEST_F(PanelTest, ControlsAreTheDefinitions) {
    // Proves that the panel has exactly kCount controls.
    EXPECT_EQ(ostrel_panel_control(panel, kCount), nullptr);
    for (const ControlDefinition& control : kControls) {
        SCOPED_TRACE(control.name);
        GtkWidget* widget = Widget(control.index);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(std::string(gtk_widget_get_name(widget)), control.name);
        // The hint is the control's tooltip.
        gchar* tooltip = gtk_widget_get_tooltip_text(widget);
        EXPECT_STREQ(tooltip, control.hint);
        g_free(tooltip);
        switch (control.kind) {
            case ControlKind::kSlider:
            case ControlKind::kFixedSlider: {
                // A fixed slider's definition values are in units of kFixedOne. The widget shows
                // each one divided by kFixedOne, while plain sliders show them unchanged.
                const double one = control.kind == ControlKind::kSlider ? 1.0 : kFixedOne;
                ASSERT_TRUE(GTK_IS_SPIN_BUTTON(widget));
                GtkAdjustment* typed = gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(widget));
                // The spin button spans the full valid range, while the slider below spans only
                // slider_min to slider_max.
                EXPECT_EQ(gtk_adjustment_get_lower(typed), control.valid_min / one);
                EXPECT_EQ(gtk_adjustment_get_upper(typed), control.valid_max / one);
                EXPECT_EQ(gtk_adjustment_get_value(typed), control.dephault / one);
                EXPECT_EQ(gtk_spin_button_get_digits(GTK_SPIN_BUTTON(widget)),
                          static_cast<guint>(control.precision));
                GtkAdjustment* slider = SliderOf(control.index);
                EXPECT_EQ(gtk_adjustment_get_lower(slider), control.slider_min / one);
                EXPECT_EQ(gtk_adjustment_get_upper(slider), control.slider_max / one);
                // The label is reached through the spin button's adjustment, and it must carry the
                // control's name.
                EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(GIMP_SCALE_ENTRY_LABEL(typed))),
                             control.name);
                break;
            }
            case ControlKind::kPopup: {
                ASSERT_TRUE(GIMP_IS_INT_COMBO_BOX(widget));
                const PopupEntries entries(control.choices);
                std::vector<std::pair<int, std::string>> expected;
                // Popup entries are numbered from 1, and an entry's number is also its stored
                // value and its default.
                for (int number = 1; number <= entries.Count(); ++number) {
                    const effect_definition::EntryName entry = entries.Entry(number);
                    expected.emplace_back(number, std::string(entry.text, entry.length));
                }
                EXPECT_EQ(RowsOf(widget), expected);
                gint active = 0;
                ASSERT_TRUE(gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(widget), &active));
                EXPECT_EQ(active, control.dephault);
                break;
            }
            case ControlKind::kCheckbox:
                ASSERT_TRUE(GTK_IS_CHECK_BUTTON(widget));
                EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(widget)), control.name);
                EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)),
                          control.dephault != 0);
                break;
            case ControlKind::kColor: {
                ASSERT_TRUE(GIMP_IS_COLOR_BUTTON(widget));
                GimpRGB rgb;
                gimp_color_button_get_color(GIMP_COLOR_BUTTON(widget), &rgb);
                guchar r, g, b;
                // The colour is compared at 8 bits per channel, after gimp_rgb_get_uchar has
                // converted it.
                gimp_rgb_get_uchar(&rgb, &r, &g, &b);
                EXPECT_EQ(r, control.color.red);
                EXPECT_EQ(g, control.color.green);
                EXPECT_EQ(b, control.color.blue);
                break;
            }
        }
    }
    EXPECT_EQ(changes, 0);  // building the panel is no change
}

// Each entry of each deciding popup, chosen in its combo box: the controls
// that the rule puts in use are active, the others greyed out, and no other
// control changes.
TEST_F(PanelTest, GreyedOutAsTheDefinitionSays) {
    for (const effect_definition::UseRule& rule : effect_definition::kUseRules) {
        // Every entry of the deciding popup is tried in turn. Earlier choices are not undone, so
        // controls governed by other popups keep whatever was set last.
        const int entries =
            PopupEntries(effect_definition::Control(rule.decided_by).choices).Count();
        for (int number = 1; number <= entries; ++number) {
            SCOPED_TRACE(std::string(effect_definition::Control(rule.control).name) + " at " +
                         effect_definition::Control(rule.decided_by).name + " " +
                         std::to_string(number));
            // Choosing the entry through the widget must also write the entry number into
            // `values`, as the next line checks.
            ASSERT_TRUE(
                gimp_int_combo_box_set_active(GIMP_INT_COMBO_BOX(Widget(rule.decided_by)), number));
            EXPECT_EQ(Value(rule.decided_by), number);
            for (const ControlDefinition& control : kControls) {
                const effect_definition::UseRule* own = effect_definition::UseRuleOf(control.index);
                bool in_use = true;
                // Only controls whose own rule names this popup depend on the choice. Such a
                // control is active just at its in_use_at entry; all other controls are expected
                // to stay active.
                if (own != nullptr && own->decided_by == rule.decided_by) {
                    in_use = number == own->in_use_at;
                }
                EXPECT_EQ(gtk_widget_is_sensitive(Widget(control.index)) != FALSE, in_use)
                    << control.name;
            }
        }
    }
}

TEST_F(PanelTest, WidgetsEditTheValuesAndResetRestoresTheDefaults) {
    // 2500 lies beyond the slider's range but inside the spin button's valid range, so the value
    // must be accepted.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(Widget(ParamWidth)), 2500);  // past the slider
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(Widget(ParamThreshold)), 37.5);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget(ParamColorInvert)), TRUE);
    gimp_int_combo_box_set_active(GIMP_INT_COMBO_BOX(Widget(ParamMode)), 3);
    GimpRGB dark;
    // Red 26 is read back below as 26/255 in the first stored value of the colour control.
    gimp_rgba_set_uchar(&dark, 26, 26, 46, 255);
    gimp_color_button_set_color(GIMP_COLOR_BUTTON(Widget(ParamEdgeColor)), &dark);
    EXPECT_EQ(Value(ParamWidth), 2500);
    EXPECT_EQ(Value(ParamThreshold), 37.5);
    EXPECT_EQ(Value(ParamColorInvert), 1);
    EXPECT_EQ(Value(ParamMode), 3);
    EXPECT_DOUBLE_EQ(Value(ParamEdgeColor), 26 / 255.0);
    // Each of the five edits must report at least one change. One widget change may report more
    // than one.
    EXPECT_GE(changes, 5);

    const int before = changes;
    // Resetting must report a change, and it must bring back the whole stored array, colour
    // included.
    ostrel_panel_reset(panel);
    EXPECT_GT(changes, before);
    std::vector<gdouble> defaults(values.size());
    ostrel_values_default(defaults.data());
    EXPECT_EQ(values, defaults);
    for (const ControlDefinition& control : kControls) {
        // A colour's stored values are fractions, not the single number in `dephault`, so colour
        // controls are left out here.
        if (control.kind == ControlKind::kColor) continue;
        // A fixed slider is stored already divided by kFixedOne, so it is scaled back before the
        // comparison.
        EXPECT_EQ(
            Value(control.index) * (control.kind == ControlKind::kFixedSlider ? kFixedOne : 1),
            control.dephault)
            << control.name;
    }
    // Reading the widgets themselves shows that reset updates what the user sees as well as the
    // stored values.
    EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(Widget(ParamWidth))), 10);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget(ParamColorInvert))));
}

}  // namespace
