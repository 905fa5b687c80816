// One frame's view of the host's worlds and of the suites that the scan paints
// with, built in one place by whichever binding renders the frame.
#pragma once

#include "engine/pixels.h"
#include "host_interface/ae_suites.h"

// Owns nothing; lives for one render call.
struct RenderContext {
    PF_InData* in_data;  // effect reference, progress, the C library callbacks
    PF_EffectWorld* input_world;
    PF_EffectWorld* output_world;  // every fill goes into it
    // The input world's pixels, of the depth's type: read through PixelTraits.
    const void* input_pixels;
    A_long width;  // the input's
    A_long height;
    A_long input_row_pixels;
    A_long output_row_pixels;
    PixelDepth depth;  // of both worlds
    const PF_ColorCallbacksFloatSuite1* color_suite;
    const PF_FillMatteSuite2* fill_suite;
};

// Fills *context for the two worlds at `depth`. False, with *context left
// zeroed, when the scan could not stay inside them: a depth that names none,
// rows of either world shorter than the input's width, heights that differ,
// or (12.10 interface) a frame larger than its 16-bit fill rectangles reach.
bool MakeRenderContext(PF_InData* in_data, PF_EffectWorld* input, PF_EffectWorld* output,
                       PixelDepth depth, const PF_ColorCallbacksFloatSuite1* color_suite,
                       const PF_FillMatteSuite2* fill_suite, RenderContext* context);
