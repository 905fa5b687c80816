/* The definition read from C, as the GIMP plug-in reads it: the header
 * compiles as C with every warning on, and gives the C++ side's values. */
#include "tests/effect_definition/c_table.h"

#include "effect_definition/effect_identity.h"
#include "effect_definition/effect_table.h"

int c_control_count(void) { return OSTREL_CONTROL_COUNT; }

const OstrelControlDefinition *c_control(int position) {
    if (position < 0 || position >= OSTREL_CONTROL_COUNT) return 0;
    return &ostrel_controls[position];
}

const char *c_effect_summary(void) { return OSTREL_EFFECT_SUMMARY; }
