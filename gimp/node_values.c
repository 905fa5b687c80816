/* The operation's properties and the plug-in's values for them. */
#include "gimp/node_values.h"

#include <string.h>

/* Compares rather than subtracts: param_id is unsigned, so a difference would wrap. */
static gint by_property_id(gconstpointer a, gconstpointer b) {
    const GParamSpec *x = *(GParamSpec *const *)a;
    const GParamSpec *y = *(GParamSpec *const *)b;
    return x->param_id < y->param_id ? -1 : x->param_id > y->param_id;
}

GParamSpec **operation_properties(guint *count) {
    GParamSpec **specs;
    guint listed, i;

    *count = 0;
    /* *count is already 0 here, so a caller that ignores the NULL still sees no properties. */
    if (!gegl_has_operation(OPERATION)) return NULL;
    /* Writable properties move down in place, which never overtakes the read index; e.g. of five
       listed with the third read-only, the fourth and fifth move down one slot and count ends at
       4. */
    specs = gegl_operation_list_properties(OPERATION, &listed);
    /* What the operation only reports (why a render failed) is no control. */
    for (i = 0; i < listed; i++)
        if (specs[i]->flags & G_PARAM_WRITABLE) specs[(*count)++] = specs[i];
    /* Sorting by param_id makes the order the operation's own rather than the listing's; the array
       keeps its listed size, with only the first *count entries meaningful. */
    qsort(specs, *count, sizeof *specs, by_property_id);
    return specs;
}

static gboolean is_color(const GParamSpec *param_spec) {
    return g_type_is_a(param_spec->value_type, GEGL_TYPE_COLOR);
}

/* A double maps to FLOAT and a colour to COLOR; every other kind is sent as INT32. */
GimpPDBArgType argument_type(const GParamSpec *param_spec) {
    if (G_IS_PARAM_SPEC_DOUBLE(param_spec)) return GIMP_PDB_FLOAT;
    if (is_color(param_spec)) return GIMP_PDB_COLOR;
    return GIMP_PDB_INT32; /* integers, enums, booleans */
}

/* ---- Values -------------------------------------------------------------
 * Each property's value travels as four doubles: a number in the first, a
 * colour as R'G'B'A. That is also how the last run's values are kept. */

void stored_from_argument(const GParamSpec *param_spec, const GimpParam *argument,
                          gdouble *stored) {
    /* Zeroed first, so slots a kind does not use read 0. */
    memset(stored, 0, OSTREL_STORED_PER_PROPERTY * sizeof *stored);
    switch (argument_type(param_spec)) {
        case GIMP_PDB_FLOAT:
            stored[0] = argument->data.d_float;
            break;
        case GIMP_PDB_COLOR:
            stored[0] = argument->data.d_color.r;
            stored[1] = argument->data.d_color.g;
            stored[2] = argument->data.d_color.b;
            /* The argument's own alpha is not read; a colour from arguments is always opaque. */
            stored[3] = 1.0;
            break;
        default:
            stored[0] = argument->data.d_int32;
            break;
    }
}

/* The value is initialised to the spec's type, so at most one branch below matches; a colour
   property holding no object leaves all four slots 0, otherwise gegl_color_get_pixel fills all
   four as R'G'B'A. */
void stored_from_node(GeglNode *node, GParamSpec *param_spec, gdouble *stored) {
    GValue value = G_VALUE_INIT;

    memset(stored, 0, OSTREL_STORED_PER_PROPERTY * sizeof *stored);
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

void set_from_stored(GeglNode *node, GParamSpec *param_spec, const gdouble *stored) {
    GValue value = G_VALUE_INIT;

    g_value_init(&value, param_spec->value_type);
    /* Clamped before the cast, since converting an out-of-range double to gint is undefined; e.g.
       3e9 becomes G_MAXINT. */
    if (G_VALUE_HOLDS_INT(&value))
        g_value_set_int(&value, (gint)CLAMP(stored[0], G_MININT, G_MAXINT));
    else if (G_VALUE_HOLDS_DOUBLE(&value))
        g_value_set_double(&value, stored[0]);
    else if (G_VALUE_HOLDS_BOOLEAN(&value))
        g_value_set_boolean(&value, stored[0] != 0.0);
    else if (G_VALUE_HOLDS_ENUM(&value))
        g_value_set_enum(&value, (gint)CLAMP(stored[0], G_MININT, G_MAXINT));
    else if (is_color(param_spec)) {
        /* g_value_take_object hands the new colour's reference to the value, so g_value_unset
           below releases it. */
        GeglColor *color = gegl_color_new(NULL);
        gegl_color_set_pixel(color, babl_format("R'G'B'A double"), stored);
        g_value_take_object(&value, color);
    }
    /* Clamps the value into the spec's range before it is set; e.g. an int spec of 1 to 10000 with
       0 stored sets 1. */
    g_param_value_validate(param_spec, &value);
    gegl_node_set_property(node, param_spec->name, &value);
    g_value_unset(&value);
}

/* Property i starts at stored[4 × i], so `stored` needs count × 4 doubles; e.g. i = 2 reads
   stored[8] to stored[11]. */
void set_all_from_stored(GeglNode *node, GParamSpec **specs, guint count, const gdouble *stored) {
    guint i;
    for (i = 0; i < count; i++)
        set_from_stored(node, specs[i], &stored[i * OSTREL_STORED_PER_PROPERTY]);
}
