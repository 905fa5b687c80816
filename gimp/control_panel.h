/* The dialog's controls as libgimpwidgets widgets, one row each, built from
 * the control table: sliders with a spin button (the slider spans the
 * slider's range, the spin button takes any valid value), popups as combo
 * boxes, checkboxes, and a colour button. Each control's value is kept as
 * four doubles in the caller's array (a number in the first; a colour as
 * R'G'B'A), edited in place as the user changes a widget; a control that its
 * popup does not put in use is greyed out. Needs no connection to GIMP. */
#ifndef OSTREL_GIMP_CONTROL_PANEL_H
#define OSTREL_GIMP_CONTROL_PANEL_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define OSTREL_STORED_PER_CONTROL 4

typedef struct OstrelPanel OstrelPanel;

/* `values` holds ostrel_control_count() * OSTREL_STORED_PER_CONTROL doubles
 * and outlives the panel. `changed` is called after every change. */
OstrelPanel *ostrel_panel_new(gdouble *values, GCallback changed, gpointer data);
void ostrel_panel_free(OstrelPanel *panel);

/* The table that holds the rows. */
GtkWidget *ostrel_panel_widget(OstrelPanel *panel);

/* The widget that holds the value of the control at `position`: the spin
 * button of a slider, the combo box, the check button, the colour button. */
GtkWidget *ostrel_panel_control(OstrelPanel *panel, int position);

/* Every control back to the definition's default. */
void ostrel_panel_reset(OstrelPanel *panel);

/* The definition's defaults into `values`, without a panel. */
void ostrel_values_default(gdouble *values);

G_END_DECLS

#endif
