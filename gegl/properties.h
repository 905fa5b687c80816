// The effect's controls as the operation's properties: property id i is
// control i (ParamIndex), named after the control in lower case with hyphens
// ("minimum-length"), labelled with the control's name, with its valid range,
// the slider's range as the range shown, and its default. Whole-number
// sliders are integers, the 16.16 sliders doubles in the control's own units
// (Threshold in percent), popups enums whose values are the entries' numbers
// (from 1) and whose names are the entries' names, checkboxes booleans, and
// Edge Color a colour.
#pragma once

#include <gegl.h>

#include "effect_definition/control_values.h"
#include "effect_definition/controls.h"

namespace ostrel_gegl {

// What one instance holds: the values as the properties give them.
struct PropertyValues {
    gint number[ParamCount];      // whole-number sliders, popups, checkboxes
    gdouble decimal[ParamCount];  // fixed sliders, in their own units
    GeglColor* edge_color;        // owned; never null once constructed
};

// The property's name for a control: lower case, spaces as hyphens.
void PropertyName(const effect_definition::ControlDefinition& control, char* name, size_t size);

// Registers the popups' enum types with the module and installs one property
// per control on the class.
void InstallProperties(GTypeModule* module, GObjectClass* object_class);

// GObject's property accessors for the instance's values.
void SetProperty(PropertyValues* values, guint id, const GValue* value, GParamSpec* pspec);
void GetProperty(const PropertyValues* values, guint id, GValue* value, GParamSpec* pspec);

// The controls' values as the effect stores them. The edge colour is taken
// at 8 bits in `color_format` (the buffer's own model and space, so that the
// colour chosen is the colour painted).
void ToControlValues(const PropertyValues& values, const Babl* color_format,
                     effect_definition::ControlValues* controls);

}  // namespace ostrel_gegl
