/* The operation's properties and their values as the plug-in keeps them:
 * four doubles a property (a number in the first, a colour as R'G'B'A), in
 * the properties' order, which is the controls' order. */
#ifndef OSTREL_GIMP_NODE_VALUES_H
#define OSTREL_GIMP_NODE_VALUES_H

#include <gegl.h>
#include <libgimp/gimp.h>

#include "effect_definition/effect_identity.h"

#define OPERATION OSTREL_GEGL_OPERATION
#define OSTREL_STORED_PER_PROPERTY 4

/* The operation's controls (its writable properties) in their order; NULL
 * when GEGL has no such operation. Free with g_free. */
GParamSpec **operation_properties(guint *count);

GimpPDBArgType argument_type(const GParamSpec *param_spec);

void stored_from_argument(const GParamSpec *param_spec, const GimpParam *argument, gdouble *stored);

void stored_from_node(GeglNode *node, GParamSpec *param_spec, gdouble *stored);

/* Sets the property, clamped to its range as the operation clamps it. */
void set_from_stored(GeglNode *node, GParamSpec *param_spec, const gdouble *stored);

/* Every property from `stored`. */
void set_all_from_stored(GeglNode *node, GParamSpec **specs, guint count, const gdouble *stored);

#endif
