/* The dialog's controls as the effect's definition gives them, in plain C for
 * the plug-in: each control's name, kind, ranges, default, popup entries,
 * and the popup that greys it out. Position i is the control of parameter
 * index i + 1, which is also the operation's property i and the procedure's
 * argument after the drawable. */
#ifndef OSTREL_GIMP_CONTROL_TABLE_H
#define OSTREL_GIMP_CONTROL_TABLE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    OSTREL_CONTROL_WHOLE,    /* a slider of whole numbers */
    OSTREL_CONTROL_DECIMAL,  /* a slider of decimals, in the control's own units */
    OSTREL_CONTROL_POPUP,    /* entries numbered from 1 */
    OSTREL_CONTROL_CHECKBOX, /* 0 or 1 */
    OSTREL_CONTROL_COLOR
} OstrelControlKind;

#define OSTREL_MOST_ENTRIES 8
#define OSTREL_LONGEST_NAME 32

typedef struct {
    char name[OSTREL_LONGEST_NAME];
    OstrelControlKind kind;
    double lower, upper;               /* what may be typed */
    double slider_lower, slider_upper; /* what the slider spans */
    double dephault;
    int digits;
    double step, page;
    int entry_count;
    char entries[OSTREL_MOST_ENTRIES][OSTREL_LONGEST_NAME];
    unsigned char color[3]; /* the default, R'G'B' */
    int decided_by;         /* the position of the popup that greys it out; -1: none */
    const char *hint;       /* what the control does, in a line; static */
} OstrelControl;

int ostrel_control_count(void);

/* Fills `control` for position 0 to ostrel_control_count() - 1. */
void ostrel_control_describe(int position, OstrelControl *control);

/* Whether the control at `position` is in use while its deciding popup holds
 * entry `popup_value`: 1 in use, 0 greyed out, -1 a value that is no entry,
 * which leaves the control as it is. 1 for a control no popup decides. */
int ostrel_control_in_use(int position, int popup_value);

#ifdef __cplusplus
}
#endif

#endif
