/* What c_table.c, compiled as C, reads from the definition. */
#ifndef OSTREL_TESTS_C_TABLE_H
#define OSTREL_TESTS_C_TABLE_H

#include "effect_definition/effect_table.h"

#ifdef __cplusplus
extern "C" {
#endif

int c_control_count(void);
/* The C copy's line at `position`; null outside the table. */
const OstrelControlDefinition *c_control(int position);
const char *c_effect_summary(void);

#ifdef __cplusplus
}
#endif

#endif
