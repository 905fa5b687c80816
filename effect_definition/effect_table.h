/* Every fact about the effect's controls, in one table of plain C data that
 * the C++ bindings and the GIMP plug-in's C read alike. A control added here
 * is registered by every binding, with its hint, its unit and its rule for
 * being in use; nothing else lists the controls. Position i in the table is
 * the control of parameter index i + 1 (index 0 is the input layer), so a
 * new control goes at the end: the indices are the parameter IDs that saved
 * projects keep. */
#ifndef OSTREL_EFFECT_TABLE_H
#define OSTREL_EFFECT_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
/* Read by the C++ side at compile time, so that the definition checks itself. */
#define OSTREL_TABLE_DATA inline constexpr
#else
/* Unused in a file that reads only the identity. */
#define OSTREL_TABLE_DATA static const __attribute__((unused))
#endif

/* How a control holds its value. */
typedef enum {
    OSTREL_KIND_SLIDER,       /* whole numbers */
    OSTREL_KIND_FIXED_SLIDER, /* 16.16 fixed point */
    OSTREL_KIND_POPUP,        /* a choice among named entries, numbered from 1 */
    OSTREL_KIND_CHECKBOX,     /* 0 or 1 */
    OSTREL_KIND_COLOR         /* an 8-bit colour */
} OstrelDefinitionKind;

/* What a control's number means to the user: what an editor writes after it
 * and how a binding words its range. */
typedef enum {
    OSTREL_UNIT_PIXELS,  /* a length at full resolution */
    OSTREL_UNIT_PERCENT, /* shown as a percentage */
    OSTREL_UNIT_RATIO,   /* a number without unit */
    OSTREL_UNIT_CHOICE,  /* a popup's entry */
    OSTREL_UNIT_SWITCH,  /* on or off */
    OSTREL_UNIT_COLOR    /* a colour */
} OstrelDefinitionUnit;

/* The value of 1.0 in a 16.16 fixed-point number. */
#define OSTREL_FIXED_ONE 65536

/* In the host's channel order. */
typedef struct {
    uint8_t alpha, red, green, blue;
} OstrelColor;

/* One control. Sliders use the four limits and the default; fixed sliders
 * hold them raw (16.16) and add the decimals shown; popups use the default
 * (an entry's number) and their entries; checkboxes the default 0 or 1; the
 * colour uses `color`. A control with `used_when_popup` set is in use only
 * while that popup (named as in the table) holds the entry `used_at_entry`,
 * and greyed out otherwise. */
typedef struct {
    const char *name;
    OstrelDefinitionKind kind;
    OstrelDefinitionUnit unit;
    int32_t valid_min, valid_max;
    int32_t slider_min, slider_max;
    int32_t dephault;
    int16_t precision;
    const char *choices; /* popup entries, separated by '|' */
    OstrelColor color;
    const char *hint; /* what the control does, in a line: every binding's help text */
    const char *used_when_popup;
    const char *used_at_entry;
} OstrelControlDefinition;

#define OSTREL_NO_COLOR {0, 0, 0, 0}

/* The controls in the order the user sees them. Lengths are in pixels at
 * full resolution. */
OSTREL_TABLE_DATA OstrelControlDefinition ostrel_controls[] = {
    {"Width", OSTREL_KIND_SLIDER, OSTREL_UNIT_PIXELS, 1, 10000, 1, 100, 10, 0, 0, OSTREL_NO_COLOR,
     "Strip width in pixels", 0, 0},
    {"Minimum Length", OSTREL_KIND_SLIDER, OSTREL_UNIT_PIXELS, 1, 1000, 1, 50, 10, 0, 0,
     OSTREL_NO_COLOR, "Shortest run in pixels: a run of similar colour ends no sooner", 0, 0},
    {"Direction", OSTREL_KIND_POPUP, OSTREL_UNIT_CHOICE, 0, 0, 0, 0, 1, 0, "Horizontal|Vertical",
     OSTREL_NO_COLOR, "Which way the strips run", 0, 0},
    {"Invert", OSTREL_KIND_CHECKBOX, OSTREL_UNIT_SWITCH, 0, 0, 0, 0, 0, 0, 0, OSTREL_NO_COLOR,
     "Scan each strip from its far end", 0, 0},
    {"Threshold", OSTREL_KIND_FIXED_SLIDER, OSTREL_UNIT_PERCENT, 0, 100 * OSTREL_FIXED_ONE, 0,
     100 * OSTREL_FIXED_ONE, 10 * OSTREL_FIXED_ONE, 1, 0, OSTREL_NO_COLOR,
     "Largest colour difference within a run, in percent", 0, 0},
    {"Mode", OSTREL_KIND_POPUP, OSTREL_UNIT_CHOICE, 0, 0, 0, 0, 1, 0,
     "RGB|Luminance|Hue|Lightness|Saturation", OSTREL_NO_COLOR, "What the runs compare", 0, 0},
    {"Edge Thickness", OSTREL_KIND_SLIDER, OSTREL_UNIT_PIXELS, 1, 100, 1, 10, 1, 0, 0,
     OSTREL_NO_COLOR, "Border width in pixels", 0, 0},
    {"Edge Mode", OSTREL_KIND_POPUP, OSTREL_UNIT_CHOICE, 0, 0, 0, 0, 1, 0, "Lightness|Color",
     OSTREL_NO_COLOR, "Border colour: the run's own colour lightened, or Edge Color", 0, 0},
    /* The valid range reaches past the slider's for users who type a value. */
    {"Edge Lightness", OSTREL_KIND_FIXED_SLIDER, OSTREL_UNIT_RATIO, 0, 5 * OSTREL_FIXED_ONE, 0,
     2 * OSTREL_FIXED_ONE, 1 * OSTREL_FIXED_ONE, 2, 0, OSTREL_NO_COLOR,
     "How much the border lightens the run's colour: 2 to this power, less 1", "Edge Mode",
     "Lightness"},
    {"Edge Color", OSTREL_KIND_COLOR, OSTREL_UNIT_COLOR, 0, 0, 0, 0, 0, 0, 0, {255, 255, 255, 255},
     "Border colour when Edge Mode is Color", "Edge Mode", "Color"},
    {"Color Invert", OSTREL_KIND_CHECKBOX, OSTREL_UNIT_SWITCH, 0, 0, 0, 0, 0, 0, 0,
     OSTREL_NO_COLOR, "Border and fill colours trade places", 0, 0},
#ifdef OSTREL_EXTRA_CONTROLS
/* Only the tests' builds that prove a control added here reaches every
 * binding: their lines, appended. */
#include OSTREL_EXTRA_CONTROLS
#endif
};

#define OSTREL_CONTROL_COUNT ((int)(sizeof ostrel_controls / sizeof ostrel_controls[0]))

#endif
