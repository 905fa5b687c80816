/* Filters > Artistic > OstrelStrata…: the controls, a live preview of the
 * drawable, Reset, Cancel and OK. */
#ifndef OSTREL_GIMP_DIALOG_H
#define OSTREL_GIMP_DIALOG_H

#include <gegl.h>
#include <libgimp/gimp.h>

/* Shows the dialog with `stored` (the properties' values, see
 * node_values.h) and edits them in place; TRUE when the user chose OK. */
gboolean ostrel_dialog_run(gint32 drawable, GParamSpec **specs, guint count, gdouble *stored);

#endif
