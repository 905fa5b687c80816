/* The GIMP 2.10 plug-in: a menu entry, Filters > Artistic > OstrelStrata…,
 * and a procedure, plug-in-ostrelstrata, that scripts and batch mode can
 * call. GIMP 2.10 gives a GEGL operation neither, so this plug-in is only the
 * way in: it applies the ostrel:strata operation to the drawable's buffer at
 * the buffer's own precision, and its arguments after the run mode, the image
 * and the drawable are the operation's properties, in their order, read from
 * the operation itself. Interactively it renders with the values of the last
 * run (the operation's defaults at first); Tools > GEGL Operation gives the
 * operation's own dialog with a live preview.
 *
 * The one table written outside a function, PLUG_IN_INFO, is what libgimp
 * requires of every plug-in, and is never changed. */
#include <gegl.h>
#include <libgimp/gimp.h>
#include <string.h>

#define OPERATION "ostrel:strata"
#define PROCEDURE "plug-in-ostrelstrata"
#define FIXED_ARGUMENTS 3 /* run mode, image, drawable */
#define STORED_PER_PROPERTY 4

static void query(void);
static void run(const gchar *name, gint n_params, const GimpParam *params, gint *n_return_vals,
                GimpParam **return_vals);

const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, query, run};

MAIN()

static gint by_property_id(gconstpointer a, gconstpointer b) {
    const GParamSpec *x = *(GParamSpec *const *)a;
    const GParamSpec *y = *(GParamSpec *const *)b;
    return x->param_id < y->param_id ? -1 : x->param_id > y->param_id;
}

/* The operation's properties in their order; NULL when GEGL has no such
 * operation. Free with g_free. */
static GParamSpec **operation_properties(guint *count) {
    GParamSpec **specs;

    *count = 0;
    if (!gegl_has_operation(OPERATION)) return NULL;
    specs = gegl_operation_list_properties(OPERATION, count);
    qsort(specs, *count, sizeof *specs, by_property_id);
    return specs;
}

static gboolean is_color(const GParamSpec *param_spec) {
    return g_type_is_a(param_spec->value_type, GEGL_TYPE_COLOR);
}

static GimpPDBArgType argument_type(const GParamSpec *param_spec) {
    if (G_IS_PARAM_SPEC_DOUBLE(param_spec)) return GIMP_PDB_FLOAT;
    if (is_color(param_spec)) return GIMP_PDB_COLOR;
    return GIMP_PDB_INT32; /* integers, enums, booleans */
}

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
        PROCEDURE, "Redraw the layer as bordered bars of similar colour",
        "Cuts the layer into strips, splits each strip's middle line into runs of similar colour "
        "and paints each run as a rectangle with a border, through the GEGL operation " OPERATION
        ", at the layer's own precision. The whole layer is the effect's frame; a selection limits "
        "where the result is applied. The arguments after the drawable are the operation's "
        "properties, in order.",
        "Marovenka", "Marovenka", "2024", "OstrelStrata\xe2\x80\xa6", "RGB*, GRAY*", GIMP_PLUGIN,
        FIXED_ARGUMENTS + count, 0, arguments, NULL);
    gimp_plugin_menu_register(PROCEDURE, "<Image>/Filters/Artistic");

    for (i = 0; i < count; i++) g_free(arguments[FIXED_ARGUMENTS + i].description);
    g_free(arguments);
    g_free(specs);
}

/* ---- Values -------------------------------------------------------------
 * Each property's value travels as four doubles: a number in the first, a
 * colour as R'G'B'A. That is also how the last run's values are kept. */

static void stored_from_argument(const GParamSpec *param_spec, const GimpParam *argument,
                                 gdouble *stored) {
    memset(stored, 0, STORED_PER_PROPERTY * sizeof *stored);
    switch (argument_type(param_spec)) {
        case GIMP_PDB_FLOAT:
            stored[0] = argument->data.d_float;
            break;
        case GIMP_PDB_COLOR:
            stored[0] = argument->data.d_color.r;
            stored[1] = argument->data.d_color.g;
            stored[2] = argument->data.d_color.b;
            stored[3] = 1.0;
            break;
        default:
            stored[0] = argument->data.d_int32;
            break;
    }
}

static void stored_from_node(GeglNode *node, GParamSpec *param_spec, gdouble *stored) {
    GValue value = G_VALUE_INIT;

    memset(stored, 0, STORED_PER_PROPERTY * sizeof *stored);
    g_value_init(&value, param_spec->value_type);
    gegl_node_get_property(node, param_spec->name, &value);
    if (G_VALUE_HOLDS_INT(&value))
        stored[0] = g_value_get_int(&value);
    else if (G_VALUE_HOLDS_DOUBLE(&value))
        stored[0] = g_value_get_double(&value);
    else if (G_VALUE_HOLDS_BOOLEAN(&value))
        stored[0] = g_value_get_boolean(&value);
    else if (G_VALUE_HOLDS_ENUM(&value))
        stored[0] = g_value_get_enum(&value);
    else if (is_color(param_spec) && g_value_get_object(&value))
        gegl_color_get_pixel(GEGL_COLOR(g_value_get_object(&value)), babl_format("R'G'B'A double"),
                             stored);
    g_value_unset(&value);
}

/* Sets the property, clamped to its range as the operation clamps it. */
static void set_from_stored(GeglNode *node, GParamSpec *param_spec, const gdouble *stored) {
    GValue value = G_VALUE_INIT;

    g_value_init(&value, param_spec->value_type);
    if (G_VALUE_HOLDS_INT(&value))
        g_value_set_int(&value, (gint)CLAMP(stored[0], G_MININT, G_MAXINT));
    else if (G_VALUE_HOLDS_DOUBLE(&value))
        g_value_set_double(&value, stored[0]);
    else if (G_VALUE_HOLDS_BOOLEAN(&value))
        g_value_set_boolean(&value, stored[0] != 0.0);
    else if (G_VALUE_HOLDS_ENUM(&value))
        g_value_set_enum(&value, (gint)CLAMP(stored[0], G_MININT, G_MAXINT));
    else if (is_color(param_spec)) {
        GeglColor *color = gegl_color_new(NULL);
        gegl_color_set_pixel(color, babl_format("R'G'B'A double"), stored);
        g_value_take_object(&value, color);
    }
    g_param_value_validate(param_spec, &value);
    gegl_node_set_property(node, param_spec->name, &value);
    g_value_unset(&value);
}

/* ---- Rendering ------------------------------------------------------------ */

/* The drawable's buffer through the operation into its shadow buffer, both
 * in the drawable's own format, then merged back (within the selection, with
 * an undo step). */
static gboolean apply(gint32 drawable, GeglNode *graph, GeglNode *operation) {
    GeglBuffer *source = gimp_drawable_get_buffer(drawable);
    GeglBuffer *shadow = gimp_drawable_get_shadow_buffer(drawable);
    GeglNode *input, *output;

    if (source == NULL || shadow == NULL) {
        g_clear_object(&source);
        g_clear_object(&shadow);
        return FALSE;
    }
    input = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", source, NULL);
    output = gegl_node_new_child(graph, "operation", "gegl:write-buffer", "buffer", shadow, NULL);
    gegl_node_link_many(input, operation, output, NULL);
    gegl_node_process(output);
    /* The write node holds the shadow buffer too: its tiles go to GIMP now,
     * before the merge reads them. */
    gegl_buffer_flush(shadow);
    g_object_unref(source);
    g_object_unref(shadow);

    gimp_drawable_merge_shadow(drawable, TRUE);
    /* GIMP keeps a drawable's shadow until it is told otherwise. */
    gimp_drawable_free_shadow(drawable);
    gimp_drawable_update(drawable, 0, 0, gimp_drawable_width(drawable),
                         gimp_drawable_height(drawable));
    return TRUE;
}

static void run(const gchar *name, gint n_params, const GimpParam *params, gint *n_return_vals,
                GimpParam **return_vals) {
    /* GIMP reads these after run returns, and the plug-in ends right after. */
    GimpParam *results = g_new0(GimpParam, 2);
    GimpRunMode run_mode =
        n_params > 0 ? (GimpRunMode)params[0].data.d_int32 : GIMP_RUN_NONINTERACTIVE;
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    const gchar *message = NULL;
    GParamSpec **specs;
    guint count = 0, i;
    gdouble *stored;
    GeglNode *graph, *operation;

    (void)name; /* one procedure */
    *n_return_vals = 1;
    *return_vals = results;
    results[0].type = GIMP_PDB_STATUS;

    gegl_init(NULL, NULL);
    specs = operation_properties(&count);
    if (specs == NULL) {
        status = GIMP_PDB_EXECUTION_ERROR;
        message = "GEGL has no operation " OPERATION
                  ": install ostrelstrata.so where GEGL finds "
                  "operations (~/.local/share/gegl-0.4/plug-ins)";
    } else if (n_params < FIXED_ARGUMENTS || (run_mode == GIMP_RUN_NONINTERACTIVE &&
                                              n_params != (gint)(FIXED_ARGUMENTS + count))) {
        status = GIMP_PDB_CALLING_ERROR;
    } else if (!gimp_item_is_drawable(params[2].data.d_drawable)) {
        status = GIMP_PDB_CALLING_ERROR;
        message = "The drawable is not one";
    }
    if (status != GIMP_PDB_SUCCESS) {
        results[0].data.d_status = status;
        if (message) {
            *n_return_vals = 2;
            results[1].type = GIMP_PDB_STRING;
            results[1].data.d_string = (gchar *)message;
        }
        g_free(specs);
        return;
    }

    graph = gegl_node_new();
    operation = gegl_node_new_child(graph, "operation", OPERATION, NULL);
    stored = g_new0(gdouble, count * STORED_PER_PROPERTY);
    if (run_mode == GIMP_RUN_NONINTERACTIVE) {
        for (i = 0; i < count; i++)
            stored_from_argument(specs[i], &params[FIXED_ARGUMENTS + i],
                                 &stored[i * STORED_PER_PROPERTY]);
        for (i = 0; i < count; i++)
            set_from_stored(operation, specs[i], &stored[i * STORED_PER_PROPERTY]);
    } else if (gimp_get_data_size(PROCEDURE) ==
               (gint)(count * STORED_PER_PROPERTY * sizeof *stored)) {
        /* The last run's values, if they were kept by this operation. */
        gimp_get_data(PROCEDURE, stored);
        for (i = 0; i < count; i++)
            set_from_stored(operation, specs[i], &stored[i * STORED_PER_PROPERTY]);
    }

    if (run_mode != GIMP_RUN_NONINTERACTIVE) gimp_progress_init("OstrelStrata");
    if (!apply(params[2].data.d_drawable, graph, operation)) {
        status = GIMP_PDB_EXECUTION_ERROR;
    } else {
        /* What the operation took, clamped where it clamped. */
        for (i = 0; i < count; i++)
            stored_from_node(operation, specs[i], &stored[i * STORED_PER_PROPERTY]);
        gimp_set_data(PROCEDURE, stored, count * STORED_PER_PROPERTY * sizeof *stored);
        if (run_mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
    }

    results[0].data.d_status = status;
    g_object_unref(graph);
    g_free(stored);
    g_free(specs);
}
