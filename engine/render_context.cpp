#include "engine/render_context.h"

bool MakeRenderContext(PF_InData* in_data, PF_EffectWorld* input, PF_EffectWorld* output,
                       PixelDepth depth, const PF_ColorCallbacksFloatSuite1* color_suite,
                       const PF_FillMatteSuite2* fill_suite, RenderContext* context) {
    __builtin_memset(context, 0, sizeof(*context));
    const A_long bytes_per_pixel = BytesPerPixel(depth);
    if (bytes_per_pixel == 0) return false;
    const A_long input_row_pixels = input->rowbytes / bytes_per_pixel;
    const A_long output_row_pixels = output->rowbytes / bytes_per_pixel;
    // The scan reads whole input rows and fills output rows at the input's width.
    if (input_row_pixels < input->width || output_row_pixels < input->width) return false;
    if (input->height != output->height) return false;
#if OSTREL_INTERFACE_12_10
    // The 12.10 fills take 16-bit rectangles: a frame they cannot reach
    // everywhere is refused before anything is painted, not painted in part.
    constexpr A_long kLargestFillCoordinate = 32767;
    if (input->width > kLargestFillCoordinate || input->height > kLargestFillCoordinate) {
        return false;
    }
#endif
    context->in_data = in_data;
    context->input_world = input;
    context->output_world = output;
    context->input_pixels = input->data;
    context->width = input->width;
    context->height = input->height;
    context->input_row_pixels = input_row_pixels;
    context->output_row_pixels = output_row_pixels;
    context->depth = depth;
    context->color_suite = color_suite;
    context->fill_suite = fill_suite;
    return true;
}
