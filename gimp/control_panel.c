/* The dialog's controls, built from the control table. */
#include "gimp/control_panel.h"

#include <gegl.h>
#include <libgimpbase/gimpbase.h>
#include <libgimpcolor/gimpcolor.h>
#include <libgimpconfig/gimpconfig.h>
#include <libgimpwidgets/gimpwidgets.h>
#include <string.h>

#include "gimp/control_table.h"

struct OstrelPanel {
    gdouble *values;
    GCallback changed;
    gpointer data;
    int count;
    OstrelControl *controls;
    GtkWidget *table;
    GtkWidget **value_widgets; /* per position */
    GtkWidget **labels;        /* per position; null for a check button */
    GtkObject **adjustments;   /* per position, sliders only */
    gboolean updating;         /* widgets being set from the values */
};

/* Each control owns OSTREL_STORED_PER_CONTROL consecutive doubles, so position 2 starts at
   values[8]. */
static gdouble *value_of(OstrelPanel *panel, int position) {
    return &panel->values[position * OSTREL_STORED_PER_CONTROL];
}

/* All four slots are cleared first. A colour is stored as 0..1 fractions with alpha 1, so red 255
   becomes 1.0 and 128 becomes about 0.502. Every other kind stores its default in slot 0. */
static void default_into(const OstrelControl *control, gdouble *stored) {
    memset(stored, 0, OSTREL_STORED_PER_CONTROL * sizeof *stored);
    if (control->kind == OSTREL_CONTROL_COLOR) {
        stored[0] = control->color[0] / 255.0;
        stored[1] = control->color[1] / 255.0;
        stored[2] = control->color[2] / 255.0;
        stored[3] = 1.0;
    } else {
        stored[0] = control->dephault;
    }
}

/* Builds each description on the stack in turn. No panel or widgets are needed, only the control
   table. */
void ostrel_values_default(gdouble *values) {
    int count = ostrel_control_count(), i;
    for (i = 0; i < count; i++) {
        OstrelControl control;
        ostrel_control_describe(i, &control);
        default_into(&control, &values[i * OSTREL_STORED_PER_CONTROL]);
    }
}

/* Greys out what the popups put out of use, as the definition's rule says. */
static void show_in_use(OstrelPanel *panel) {
    /* Controls without a deciding popup have decided_by set to -1 and are skipped. */
    int i;
    for (i = 0; i < panel->count; i++) {
        int decided_by = panel->controls[i].decided_by, in_use;
        if (decided_by < 0) continue;
        /* The popup's stored double is truncated to its entry number before the rule is asked
           about it. */
        in_use = ostrel_control_in_use(i, (int)value_of(panel, decided_by)[0]);
        /* An undecided answer, -1, leaves the widget's sensitivity as it was. */
        if (in_use < 0) continue;
        /* A slider is greyed through its scale entry, which covers label, scale and spin button
           together. Other kinds grey the widget and its label, if it has one. */
        if (panel->adjustments[i]) {
            gimp_scale_entry_set_sensitive(panel->adjustments[i], in_use);
        } else {
            gtk_widget_set_sensitive(panel->value_widgets[i], in_use);
            if (panel->labels[i]) gtk_widget_set_sensitive(panel->labels[i], in_use);
        }
    }
}

static void changed(OstrelPanel *panel) {
    /* While show_values is setting widgets, their signals still write the values, but this guard
       stops the greying pass and the caller's callback from running once per widget. */
    if (panel->updating) return;
    show_in_use(panel);
    /* The callback is stored as a GCallback and is called here as a function that takes only
       `data`. */
    if (panel->changed) ((void (*)(gpointer))panel->changed)(panel->data);
}

static int position_of(gpointer widget) {
    /* mark stores position + 1, so position 0 is never stored as NULL, which g_object_get_data
       also returns for an unmarked object. An unmarked object therefore yields -1. */
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "ostrel-position")) - 1;
}

static void on_adjustment(GtkAdjustment *adjustment, OstrelPanel *panel) {
    value_of(panel, position_of(adjustment))[0] = gtk_adjustment_get_value(adjustment);
    changed(panel);
}

static void on_combo(GtkWidget *combo, OstrelPanel *panel) {
    gint value;
    /* Nothing is stored while the combo box has no active entry. */
    if (!gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(combo), &value)) return;
    value_of(panel, position_of(combo))[0] = value;
    changed(panel);
}

static void on_toggle(GtkToggleButton *button, OstrelPanel *panel) {
    value_of(panel, position_of(button))[0] = gtk_toggle_button_get_active(button) ? 1 : 0;
    changed(panel);
}

/* Only red, green and blue are taken from the button. Alpha is always stored as 1. */
static void on_color(GimpColorButton *button, OstrelPanel *panel) {
    GimpRGB rgb;
    gdouble *stored = value_of(panel, position_of(button));
    gimp_color_button_get_color(button, &rgb);
    stored[0] = rgb.r;
    stored[1] = rgb.g;
    stored[2] = rgb.b;
    stored[3] = 1.0;
    changed(panel);
}

static void mark(gpointer object, int position) {
    g_object_set_data(G_OBJECT(object), "ostrel-position", GINT_TO_POINTER(position + 1));
}

/* The widgets shown as the values hold. */
static void show_values(OstrelPanel *panel) {
    int i;
    /* Setting a widget fires its change signal, which comes back through the handlers above.
       `updating` suppresses changed() until every widget is set, and the greying is then done
       once. */
    panel->updating = TRUE;
    for (i = 0; i < panel->count; i++) {
        const gdouble *stored = value_of(panel, i);
        switch (panel->controls[i].kind) {
            case OSTREL_CONTROL_WHOLE:
            case OSTREL_CONTROL_DECIMAL:
                gtk_adjustment_set_value(GTK_ADJUSTMENT(panel->adjustments[i]), stored[0]);
                break;
            case OSTREL_CONTROL_POPUP:
                gimp_int_combo_box_set_active(GIMP_INT_COMBO_BOX(panel->value_widgets[i]),
                                              (gint)stored[0]);
                break;
            case OSTREL_CONTROL_CHECKBOX:
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(panel->value_widgets[i]),
                                             stored[0] != 0.0);
                break;
            case OSTREL_CONTROL_COLOR: {
                GimpRGB rgb;
                gimp_rgba_set(&rgb, stored[0], stored[1], stored[2], 1.0);
                gimp_color_button_set_color(GIMP_COLOR_BUTTON(panel->value_widgets[i]), &rgb);
                break;
            }
        }
    }
    panel->updating = FALSE;
    show_in_use(panel);
}

/* Row i of the table is the control at position i. The label goes in column 0 and the value widget
   to its right. */
static void add_row(OstrelPanel *panel, int i) {
    const OstrelControl *control = &panel->controls[i];
    GtkTable *table = GTK_TABLE(panel->table);
    GtkWidget *widget = NULL;

    switch (control->kind) {
        case OSTREL_CONTROL_WHOLE:
        case OSTREL_CONTROL_DECIMAL: {
            /* Constrained to the slider's range only while sliding: the spin
             * button takes any valid value. */
            GtkObject *adjustment = gimp_scale_entry_new(
                table, 0, i, control->name, 200, 6, value_of(panel, i)[0], control->slider_lower,
                control->slider_upper, control->step, control->page, (guint)control->digits, FALSE,
                control->lower, control->upper, control->hint, NULL);
            panel->adjustments[i] = adjustment;
            /* The scale entry's adjustment, not the spin button, is the object whose signal and
               mark drive on_adjustment. */
            panel->labels[i] = GTK_WIDGET(GIMP_SCALE_ENTRY_LABEL(adjustment));
            widget = GTK_WIDGET(GIMP_SCALE_ENTRY_SPINBUTTON(adjustment));
            mark(adjustment, i);
            g_signal_connect(adjustment, "value-changed", G_CALLBACK(on_adjustment), panel);
            break;
        }
        case OSTREL_CONTROL_POPUP: {
            int number;
            /* Combo values are the entry numbers 1..entry_count, the same numbers stored in the
               values and used by the popup rules. */
            widget = gimp_int_combo_box_new(NULL, 0, NULL);
            for (number = 1; number <= control->entry_count; number++)
                gimp_int_combo_box_append(GIMP_INT_COMBO_BOX(widget), GIMP_INT_STORE_VALUE, number,
                                          GIMP_INT_STORE_LABEL, control->entries[number - 1], -1);
            panel->labels[i] =
                gimp_table_attach_aligned(table, 0, i, control->name, 0.0, 0.5, widget, 2, FALSE);
            g_signal_connect(widget, "changed", G_CALLBACK(on_combo), panel);
            break;
        }
        case OSTREL_CONTROL_CHECKBOX:
            /* A check button carries its own label and spans all three columns, so labels[i] stays
               null from g_new0. */
            widget = gtk_check_button_new_with_label(control->name);
            gtk_table_attach(table, widget, 0, 3, (guint)i, (guint)i + 1, GTK_FILL, GTK_FILL, 0, 0);
            gtk_widget_show(widget);
            g_signal_connect(widget, "toggled", G_CALLBACK(on_toggle), panel);
            break;
        case OSTREL_CONTROL_COLOR: {
            GimpRGB rgb;
            /* The button starts at the definition's colour. show_values then sets it from the
               stored values. */
            gimp_rgba_set_uchar(&rgb, control->color[0], control->color[1], control->color[2], 255);
            widget = gimp_color_button_new(control->name, 60, 20, &rgb, GIMP_COLOR_AREA_FLAT);
            panel->labels[i] =
                gimp_table_attach_aligned(table, 0, i, control->name, 0.0, 0.5, widget, 1, TRUE);
            g_signal_connect(widget, "color-changed", G_CALLBACK(on_color), panel);
            break;
        }
    }
    /* For a slider this marks the spin button as well, although the signal is connected to the
       adjustment. */
    mark(widget, i);
    gtk_widget_set_name(widget, control->name);
    gimp_help_set_help_data(widget, control->hint, NULL);
    panel->value_widgets[i] = widget;
}

/* `values` is not copied; every widget edits the caller's array directly. */
OstrelPanel *ostrel_panel_new(gdouble *values, GCallback changed_callback, gpointer data) {
    OstrelPanel *panel = g_new0(OstrelPanel, 1);
    int i;

    panel->values = values;
    panel->changed = changed_callback;
    panel->data = data;
    panel->count = ostrel_control_count();
    panel->controls = g_new0(OstrelControl, panel->count);
    panel->value_widgets = g_new0(GtkWidget *, panel->count);
    panel->labels = g_new0(GtkWidget *, panel->count);
    panel->adjustments = g_new0(GtkObject *, panel->count);
    for (i = 0; i < panel->count; i++) ostrel_control_describe(i, &panel->controls[i]);

    panel->table = gtk_table_new((guint)panel->count, 3, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(panel->table), 6);
    gtk_table_set_row_spacings(GTK_TABLE(panel->table), 4);
    /* Holding a reference that is the panel's own keeps the table alive after a dialog that held
       it is destroyed. ostrel_panel_free releases that reference. */
    g_object_ref_sink(panel->table);
    for (i = 0; i < panel->count; i++) add_row(panel, i);
    /* Sets every widget from the caller's values, which need not be the defaults, and greys out
       controls not in use. */
    show_values(panel);
    gtk_widget_show(panel->table);
    return panel;
}

void ostrel_panel_free(OstrelPanel *panel) {
    int i;
    if (panel == NULL) return;
    /* The widgets may outlive the panel inside a dialog: no more calls. */
    for (i = 0; i < panel->count; i++) {
        if (panel->adjustments[i])
            g_signal_handlers_disconnect_by_data(panel->adjustments[i], panel);
        if (panel->value_widgets[i])
            g_signal_handlers_disconnect_by_data(panel->value_widgets[i], panel);
    }
    g_object_unref(panel->table);
    g_free(panel->controls);
    g_free(panel->value_widgets);
    g_free(panel->labels);
    g_free(panel->adjustments);
    g_free(panel);
}

GtkWidget *ostrel_panel_widget(OstrelPanel *panel) { return panel->table; }

GtkWidget *ostrel_panel_control(OstrelPanel *panel, int position) {
    /* Out-of-range positions give NULL. */
    if (position < 0 || position >= panel->count) return NULL;
    return panel->value_widgets[position];
}

/* Writes the defaults into the caller's array and shows them. The callback is called directly
   once, because show_values keeps changed() from calling it. */
void ostrel_panel_reset(OstrelPanel *panel) {
    ostrel_values_default(panel->values);
    show_values(panel);
    if (panel->changed) ((void (*)(gpointer))panel->changed)(panel->data);
}
