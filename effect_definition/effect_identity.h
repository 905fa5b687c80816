/* What the effect declares about itself: names, version and capabilities.
 * Global set-up, the properties resource and every other binding read this
 * one definition, so they can never disagree. Plain macros only: the
 * resource compiler reads this file too. The plug-in checks the version and
 * flags against the host interface's own macros. */
#ifndef OSTREL_EFFECT_IDENTITY_H
#define OSTREL_EFFECT_IDENTITY_H

#define OSTREL_EFFECT_NAME "OstrelStrata"
#define OSTREL_EFFECT_CATEGORY "Ostrel"
/* Name and author spelt out: the resource compiler joins no strings. */
#define OSTREL_EFFECT_MATCH_NAME "OstrelStrata by Marovenka"
#define OSTREL_EFFECT_DESCRIPTION "Imagination!"
#define OSTREL_EFFECT_AUTHOR "Marovenka"
/* What the effect does, in a line, for the open tools and the editors. */
#define OSTREL_EFFECT_SUMMARY \
    "Redraws the frame as bordered bars: strips cut into runs of similar colour"

/* Its names in the open tools: the frei0r filter (and so MLT's service
 * frei0r.ostrelstrata), the GEGL operation and the GIMP procedure. */
#define OSTREL_FREI0R_NAME "ostrelstrata"
#define OSTREL_GEGL_OPERATION "ostrel:strata"
#define OSTREL_GIMP_PROCEDURE "plug-in-ostrelstrata"

/* Version 1.0, bug-fix 0, stage release, build 1 in the host's packing:
 * build in bits 0-8, stage in 9-10, bug-fix in 11-14, subversion in 15-18,
 * version in 19-21. */
#define OSTREL_EFFECT_MAJOR_VERSION 1
#define OSTREL_EFFECT_MINOR_VERSION 0
#define OSTREL_EFFECT_BUG_VERSION 0
#define OSTREL_EFFECT_STAGE 3
#define OSTREL_EFFECT_BUILD 1
#define OSTREL_EFFECT_VERSION 0x80601 /* 525825 */

/* PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_DEEP_COLOR_AWARE |
 * PF_OutFlag_SEND_UPDATE_PARAMS_UI */
#define OSTREL_EFFECT_OUT_FLAGS 0x06000040
/* PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE */
#define OSTREL_EFFECT_OUT_FLAGS2 0x00001400

#endif
