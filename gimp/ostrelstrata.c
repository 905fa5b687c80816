/* The GIMP 2.10 plug-in: a menu entry, Filters > Artistic > OstrelStrata…,
 * and a procedure, plug-in-ostrelstrata, that scripts and batch mode can
 * call. GIMP 2.10 gives a GEGL operation neither, so this plug-in is only the
 * way in: it applies the ostrel:strata operation to the drawable's buffer at
 * the buffer's own precision, and its arguments after the run mode, the image
 * and the drawable are the operation's properties, in their order, read from
 * the operation itself. Interactively it opens a dialog (dialog.c) with the
 * last run's values (the definition's defaults at first); Filters > Repeat
 * runs again with them without one. A render that fails, and a drawable the
 * effect cannot work on, return an execution error with the reason and leave
 * the drawable as it was.
 *
 * The one table written outside a function, PLUG_IN_INFO, is what libgimp
 * requires of every plug-in, and is never changed. */
#include <gegl.h>
#include <libgimp/gimp.h>
#include <string.h>

#include "gimp/control_panel.h"
#include "gimp/control_table.h"
#include "gimp/dialog.h"
#include "gimp/node_values.h"

#define PROCEDURE OSTREL_GIMP_PROCEDURE
#define FIXED_ARGUMENTS 3 /* run mode, image, drawable */

static void query(void);
static void run(const gchar *name, gint n_params, const GimpParam *params, gint *n_return_vals,
                GimpParam **return_vals);

const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, query, run};

MAIN()

/* The property's description with its values: "Strip width in pixels (1 to
 * 10000, default 10)", "Which way the strips run: 1 Horizontal, 2 Vertical
 * (default 1)". */
static gchar *argument_description(GParamSpec *param_spec) {
    const gchar *blurb = g_param_spec_get_blurb(param_spec);
    GString *text = g_string_new(blurb ? blurb : g_param_spec_get_nick(param_spec));

    if (G_IS_PARAM_SPEC_INT(param_spec)) {
        GParamSpecInt *range = G_PARAM_SPEC_INT(param_spec);
        g_string_append_printf(text, " (%d to %d, default %d)", range->minimum, range->maximum,
                               range->default_value);
    } else if (G_IS_PARAM_SPEC_DOUBLE(param_spec)) {
        GParamSpecDouble *range = G_PARAM_SPEC_DOUBLE(param_spec);
        g_string_append_printf(text, " (%g to %g, default %g)", range->minimum, range->maximum,
                               range->default_value);
    } else if (G_IS_PARAM_SPEC_ENUM(param_spec)) {
        GParamSpecEnum *choice = G_PARAM_SPEC_ENUM(param_spec);
        guint i;
        g_string_append(text, ":");
        for (i = 0; i < choice->enum_class->n_values; i++)
            g_string_append_printf(text, "%s %d %s", i ? "," : "",
                                   choice->enum_class->values[i].value,
                                   choice->enum_class->values[i].value_name);
        g_string_append_printf(text, " (default %d)", choice->default_value);
    } else if (G_IS_PARAM_SPEC_BOOLEAN(param_spec)) {
        g_string_append_printf(text, " (0 off, 1 on, default %d)",
                               G_PARAM_SPEC_BOOLEAN(param_spec)->default_value ? 1 : 0);
    }
    return g_string_free(text, FALSE);
}

static void query(void) {
    static const GimpParamDef fixed[FIXED_ARGUMENTS] = {
        {GIMP_PDB_INT32, "run-mode",
         "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
        {GIMP_PDB_IMAGE, "image", "Input image (unused)"},
        {GIMP_PDB_DRAWABLE, "drawable", "Input drawable"},
    };
    guint count, i;
    GParamSpec **specs;
    GimpParamDef *arguments;

    gegl_init(NULL, NULL);
    specs = operation_properties(&count);
    if (specs == NULL) {
        g_printerr(
            "%s: GEGL has no operation %s: install ostrelstrata.so where GEGL finds "
            "operations (~/.local/share/gegl-0.4/plug-ins)\n",
            PROCEDURE, OPERATION);
        return;
    }

    arguments = g_new0(GimpParamDef, FIXED_ARGUMENTS + count);
    memcpy(arguments, fixed, sizeof fixed);
    for (i = 0; i < count; i++) {
        arguments[FIXED_ARGUMENTS + i].type = argument_type(specs[i]);
        arguments[FIXED_ARGUMENTS + i].name = (gchar *)g_param_spec_get_name(specs[i]);
        arguments[FIXED_ARGUMENTS + i].description = argument_description(specs[i]);
    }

    gimp_install_procedure(
        PROCEDURE, OSTREL_EFFECT_SUMMARY,
        "Cuts the layer into strips, splits each strip's middle line into runs of similar colour "
        "and paints each run as a rectangle with a border, through the GEGL operation " OPERATION
        ", at the layer's own precision. The whole layer is the effect's frame; a selection limits "
        "where the result is applied. The arguments after the drawable are the operation's "
        "properties, in order.",
        OSTREL_EFFECT_AUTHOR, OSTREL_EFFECT_AUTHOR, "2024", OSTREL_EFFECT_NAME "\xe2\x80\xa6", "RGB*, GRAY*", GIMP_PLUGIN,
        FIXED_ARGUMENTS + count, 0, arguments, NULL);
    gimp_plugin_menu_register(PROCEDURE, "<Image>/Filters/Artistic");

    for (i = 0; i < count; i++) g_free(arguments[FIXED_ARGUMENTS + i].description);
    g_free(arguments);
    g_free(specs);
}

/* ---- Refusals ------------------------------------------------------------- */

/* Why the effect cannot apply to the drawable; NULL when it can. */
static const gchar *refusal(gint32 drawable) {
    if (gimp_item_is_group(drawable))
        return "OstrelStrata cannot work on a layer group: choose one of its layers";
    if (gimp_item_is_layer_mask(drawable))
        return "OstrelStrata cannot work on a layer mask: choose the layer";
    if (gimp_item_is_channel(drawable))
        return "OstrelStrata cannot work on a channel: choose a layer";
    if (gimp_drawable_is_indexed(drawable))
        return "OstrelStrata cannot work on an indexed image: convert it to RGB first "
               "(Image > Mode > RGB)";
    return NULL;
}

/* Whether the operation's controls are this plug-in's: the same names in the
 * same order. An operation from another build could take the same arguments
 * to mean something else. */
static gboolean operation_matches(GParamSpec **specs, guint count) {
    guint i;
    if (count != (guint)ostrel_control_count()) return FALSE;
    for (i = 0; i < count; i++) {
        OstrelControl control;
        ostrel_control_describe((int)i, &control);
        if (g_strcmp0(g_param_spec_get_nick(specs[i]), control.name) != 0) return FALSE;
    }
    return TRUE;
}

/* ---- Rendering ------------------------------------------------------------ */

/* The drawable's buffer through the operation, whole; only a render that
 * succeeded goes into the drawable's shadow buffer and is merged back
 * (within the selection, with an undo step). NULL on success, else why it
 * failed, to free with g_free: the drawable is then left as it was. */
static gchar *apply(gint32 drawable, GeglNode *graph, GeglNode *operation) {
    GeglBuffer *source = gimp_drawable_get_buffer(drawable);
    GeglBuffer *result = NULL, *shadow;
    GeglNode *input, *sink;
    gchar *failure = NULL;

    if (source == NULL) return g_strdup("GIMP gave no access to the drawable's pixels");
    input = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", source, NULL);
    sink = gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer", &result, NULL);
    gegl_node_link_many(input, operation, sink, NULL);
    gegl_node_process(sink);

    gegl_node_get(operation, "failure", &failure, NULL);
    if (failure != NULL && *failure == '\0') g_clear_pointer(&failure, g_free);
    if (failure == NULL && result == NULL) failure = g_strdup("the operation gave no result");
    if (failure != NULL) {
        g_clear_object(&result);
        g_object_unref(source);
        return failure;
    }

    shadow = gimp_drawable_get_shadow_buffer(drawable);
    if (shadow == NULL) {
        failure = g_strdup("GIMP gave no buffer for the result");
    } else {
        gegl_buffer_copy(result, gegl_buffer_get_extent(source), GEGL_ABYSS_NONE, shadow, NULL);
        /* Its tiles go to GIMP now, before the merge reads them. */
        gegl_buffer_flush(shadow);
        g_object_unref(shadow);
        if (!gimp_drawable_merge_shadow(drawable, TRUE))
            failure = g_strdup("GIMP could not take the result");
    }
    /* GIMP keeps a drawable's shadow until it is told otherwise. */
    gimp_drawable_free_shadow(drawable);
    if (failure == NULL)
        gimp_drawable_update(drawable, 0, 0, gimp_drawable_width(drawable),
                             gimp_drawable_height(drawable));
    g_object_unref(result);
    g_object_unref(source);
    return failure;
}

/* GIMP reads the results after run returns, and the plug-in ends right after:
 * the message may stay allocated. */
static void finish(GimpParam *results, gint *n_return_vals, GimpPDBStatusType status,
                   gchar *message) {
    results[0].data.d_status = status;
    if (message != NULL) {
        *n_return_vals = 2;
        results[1].type = GIMP_PDB_STRING;
        results[1].data.d_string = message;
    }
}

static void run(const gchar *name, gint n_params, const GimpParam *params, gint *n_return_vals,
                GimpParam **return_vals) {
    GimpParam *results = g_new0(GimpParam, 2);
    GimpRunMode run_mode =
        n_params > 0 ? (GimpRunMode)params[0].data.d_int32 : GIMP_RUN_NONINTERACTIVE;
    GParamSpec **specs;
    guint count = 0, i;
    gint32 drawable;
    gsize stored_size;
    gdouble *stored;
    GeglNode *graph, *operation;
    gchar *failure;

    (void)name; /* one procedure */
    *n_return_vals = 1;
    *return_vals = results;
    results[0].type = GIMP_PDB_STATUS;

    gegl_init(NULL, NULL);
    specs = operation_properties(&count);
    if (specs == NULL) {
        finish(results, n_return_vals, GIMP_PDB_EXECUTION_ERROR,
               "GEGL has no operation " OPERATION
               ": install ostrelstrata.so where GEGL finds operations "
               "(~/.local/share/gegl-0.4/plug-ins)");
        return;
    }
    if (!operation_matches(specs, count)) {
        finish(results, n_return_vals, GIMP_PDB_EXECUTION_ERROR,
               "The operation " OPERATION
               " that GEGL found is not the one this plug-in was built with: install both "
               "from one build");
        g_free(specs);
        return;
    }
    if (n_params < FIXED_ARGUMENTS ||
        (run_mode == GIMP_RUN_NONINTERACTIVE && n_params != (gint)(FIXED_ARGUMENTS + count))) {
        finish(results, n_return_vals, GIMP_PDB_CALLING_ERROR, NULL);
        g_free(specs);
        return;
    }
    drawable = params[2].data.d_drawable;
    if (!gimp_item_is_drawable(drawable)) {
        finish(results, n_return_vals, GIMP_PDB_CALLING_ERROR, "The drawable is not one");
        g_free(specs);
        return;
    }
    if (refusal(drawable) != NULL) {
        finish(results, n_return_vals, GIMP_PDB_EXECUTION_ERROR, (gchar *)refusal(drawable));
        g_free(specs);
        return;
    }

    stored_size = count * OSTREL_STORED_PER_PROPERTY * sizeof *stored;
    stored = g_new0(gdouble, count * OSTREL_STORED_PER_PROPERTY);
    ostrel_values_default(stored);
    if (run_mode == GIMP_RUN_NONINTERACTIVE) {
        for (i = 0; i < count; i++)
            stored_from_argument(specs[i], &params[FIXED_ARGUMENTS + i],
                                 &stored[i * OSTREL_STORED_PER_PROPERTY]);
    } else if (gimp_get_data_size(PROCEDURE) == (gint)stored_size) {
        /* The last run's values, if they were kept by this operation. */
        gimp_get_data(PROCEDURE, stored);
    }
    if (run_mode == GIMP_RUN_INTERACTIVE) {
        if (!ostrel_dialog_run(drawable, specs, count, stored)) {
            finish(results, n_return_vals, GIMP_PDB_CANCEL, NULL);
            g_free(stored);
            g_free(specs);
            return;
        }
        gimp_set_data(PROCEDURE, stored, stored_size);
    }

    graph = gegl_node_new();
    operation = gegl_node_new_child(graph, "operation", OPERATION, NULL);
    /* Through the operation's own rules: clamped, and a value that is not a
     * number as the default, with a warning. */
    set_all_from_stored(operation, specs, count, stored);

    if (run_mode != GIMP_RUN_NONINTERACTIVE) gimp_progress_init("OstrelStrata");
    failure = apply(drawable, graph, operation);
    if (failure != NULL) {
        finish(results, n_return_vals, GIMP_PDB_EXECUTION_ERROR,
               g_strdup_printf("OstrelStrata: %s; the layer is left as it was", failure));
        g_free(failure);
    } else {
        /* What the operation took, clamped where it clamped. */
        for (i = 0; i < count; i++)
            stored_from_node(operation, specs[i], &stored[i * OSTREL_STORED_PER_PROPERTY]);
        gimp_set_data(PROCEDURE, stored, stored_size);
        if (run_mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
        finish(results, n_return_vals, GIMP_PDB_SUCCESS, NULL);
    }

    g_object_unref(graph);
    g_free(stored);
    g_free(specs);
}
