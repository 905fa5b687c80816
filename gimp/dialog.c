/* The dialog: the control panel beside a GimpDrawablePreview that shows the
 * drawable through the operation, rendered whole (the effect reads the whole
 * layer) and kept by the operation's cache while the preview scrolls. */
#include "gimp/dialog.h"

#include <libgimp/gimpui.h>

#include "gimp/control_panel.h"
#include "gimp/node_values.h"

/* The procedure's name doubles as the help id passed to gimp_dialog_new. */
#define PROCEDURE OSTREL_GIMP_PROCEDURE
/* A positive id, apart from GTK's predefined responses, which are all negative, so the run loop
   can tell Reset from OK, Cancel or a closed window. */
#define RESPONSE_RESET 1

/* The panel writes `stored` with its per-control stride while render_preview reads it with the
   per-property stride; were they to differ, the preview would read another control's slots. */
G_STATIC_ASSERT(OSTREL_STORED_PER_CONTROL == OSTREL_STORED_PER_PROPERTY);

/* Lives on ostrel_dialog_run's stack and is handed by address to the preview and panel callbacks,
   so the window that fires them is destroyed before that function returns. */
typedef struct {
    gint32 drawable;
    GParamSpec **specs;
    guint count;
    /* Owned by the caller; the panel edits it in place and each render copies it into the
       operation. */
    gdouble *stored;
    GeglNode *graph, *operation;
    GtkWidget *preview;
    GtkWidget *failure; /* why the preview could not be rendered */
} Dialog;

/* The preview's own 8-bit format for the drawable's kind. */
static const Babl *preview_format(gint32 drawable) {
    gboolean alpha = gimp_drawable_has_alpha(drawable);
    if (gimp_drawable_is_gray(drawable)) return babl_format(alpha ? "Y'A u8" : "Y' u8");
    return babl_format(alpha ? "R'G'B'A u8" : "R'G'B' u8");
}

/* Runs on each "invalidated" signal: it pushes the current values into the operation, renders only
   the area the preview shows, and shows or hides the failure label from what the operation
   reports. */
static void render_preview(GimpPreview *preview, Dialog *dialog) {
    const Babl *format = preview_format(dialog->drawable);
    gint bpp = babl_format_get_bytes_per_pixel(format);
    GeglRectangle area;
    guchar *pixels;
    gchar *failure = NULL;

    gimp_preview_get_position(preview, &area.x, &area.y);
    gimp_preview_get_size(preview, &area.width, &area.height);
    /* Widened to gsize before multiplying, so the size is not computed in int; e.g. a 400 × 300
       RGBA view takes 480000 bytes. */
    pixels = g_new0(guchar, (gsize)area.width * area.height * bpp);
    /* The panel only edits `stored` and invalidates, so this is where its edits reach the node. */
    set_all_from_stored(dialog->operation, dialog->specs, dialog->count, dialog->stored);
    /* With GEGL_AUTO_ROWSTRIDE rows are width × bpp bytes apart, the same stride passed to
       gimp_preview_draw_buffer below. */
    gegl_node_blit(dialog->operation, 1.0, &area, format, pixels, GEGL_AUTO_ROWSTRIDE,
                   GEGL_BLIT_DEFAULT);
    /* Read after the blit, which is what runs the operation on this area. */
    gegl_node_get(dialog->operation, "failure", &failure, NULL);
    if (failure && *failure) {
        gtk_label_set_text(GTK_LABEL(dialog->failure), failure);
        gtk_widget_show(dialog->failure);
    } else {
        gtk_widget_hide(dialog->failure);
    }
    g_free(failure);
    gimp_preview_draw_buffer(preview, pixels, area.width * bpp);
    g_free(pixels);
}

static void invalidate(gpointer data) {
    Dialog *dialog = data;
    gimp_preview_invalidate(GIMP_PREVIEW(dialog->preview));
}

gboolean ostrel_dialog_run(gint32 drawable, GParamSpec **specs, guint count, gdouble *stored) {
    Dialog dialog = {drawable, specs, count, stored, NULL, NULL, NULL, NULL};
    GtkWidget *window, *box;
    GeglBuffer *source;
    OstrelPanel *panel;
    gint response;

    gimp_ui_init("ostrelstrata", TRUE);
    window = gimp_dialog_new("OstrelStrata", "ostrelstrata", NULL, 0, gimp_standard_help_func,
                             PROCEDURE, "_Reset", RESPONSE_RESET, "_Cancel", GTK_RESPONSE_CANCEL,
                             "_OK", GTK_RESPONSE_OK, NULL);
    gtk_dialog_set_alternative_button_order(GTK_DIALOG(window), RESPONSE_RESET, GTK_RESPONSE_OK,
                                            GTK_RESPONSE_CANCEL, -1);
    gimp_window_set_transient(GTK_WINDOW(window));

    box = gtk_vbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(window))), box, TRUE, TRUE,
                       0);

    source = gimp_drawable_get_buffer(drawable);
    dialog.graph = gegl_node_new();
    dialog.operation = gegl_node_new_child(dialog.graph, "operation", OPERATION, NULL);
    /* Only the operation is kept: blitting it pulls pixels through its link from this source node. */
    gegl_node_link(gegl_node_new_child(dialog.graph, "operation", "gegl:buffer-source", "buffer",
                                       source, NULL),
                   dialog.operation);
    g_object_unref(source);

    dialog.preview = gimp_drawable_preview_new_from_drawable_id(drawable);
    gtk_box_pack_start(GTK_BOX(box), dialog.preview, TRUE, TRUE, 0);
    g_signal_connect(dialog.preview, "invalidated", G_CALLBACK(render_preview), &dialog);
    dialog.failure = gtk_label_new(NULL);
    gtk_label_set_line_wrap(GTK_LABEL(dialog.failure), TRUE);
    gtk_box_pack_start(GTK_BOX(box), dialog.failure, FALSE, FALSE, 0);

    panel = ostrel_panel_new(stored, G_CALLBACK(invalidate), &dialog);
    gtk_box_pack_start(GTK_BOX(box), ostrel_panel_widget(panel), FALSE, FALSE, 0);

    gtk_widget_show(box);
    gtk_widget_show(dialog.preview);
    gtk_widget_show(window);

    /* gimp_dialog_run returns on every response; Reset restores the panel and keeps the dialog
       open, anything else leaves the loop. */
    for (;;) {
        response = gimp_dialog_run(GIMP_DIALOG(window));
        if (response != RESPONSE_RESET) break;
        ostrel_panel_reset(panel);
    }

    ostrel_panel_free(panel);
    gtk_widget_destroy(window);
    g_object_unref(dialog.graph);
    return response == GTK_RESPONSE_OK;
}
