#include "engine/strip_scan.h"

#include "engine/line_scan.h"
#include "engine/numeric.h"
#include "engine/pixel_traits.h"
#include "engine/similarity.h"

namespace {

// The scan's host is the real one: every conversion, fill and progress call
// goes through its suites, in scan order, as the host expects to see them.
template <typename Traits>
class SuiteHost {
  public:
    using Pixel = typename Traits::Pixel;
    using Stored = Pixel;
    static constexpr bool kPassesInputPixels = true;
    // The host sees, and may count, every conversion.
    static constexpr bool kSkipsRepeats = false;

    SuiteHost(const RenderContext& context, A_long edge_thickness)
        : context_(context),
          edge_thickness_(edge_thickness),
          effect_ref_(context.in_data->effect_ref),
          rgb_to_hls_(context.color_suite->RGBtoHLS),
          luminance_(context.color_suite->Luminance) {}

    static Pixel Load(const Stored& pixel) { return pixel; }

    // Both conversions, whatever the mode reads: the host sees every one.
    template <A_long kMode>
    PF_Err Convert(const Pixel&, const PF_PixelFloat* pixel, ComparedPixel* compared, bool) {
        PF_Err err = rgb_to_hls_(effect_ref_, pixel, compared->hls);
        if (err == PF_Err_NONE) err = luminance_(effect_ref_, pixel, &compared->luminance);
        return err;
    }

    void HLStoRGB(const PF_HLS_Pixel hls, PF_PixelFloat* rgb) {
        context_.color_suite->HLStoRGB(effect_ref_, hls, rgb);
    }

    void PaintRun(const PF_LRect& rect, const Pixel& edge, const Pixel& fill) {
        if (edge_thickness_ != 0) Fill(rect, edge);
        if (InsetIsNonEmpty(rect, edge_thickness_)) Fill(SetInsetRect(rect, edge_thickness_), fill);
    }

  private:
    void Fill(const PF_LRect& rect, const Pixel& color) {
        const PF_Rect host_rect = ToHostRect(rect);
        // A failed fill neither stops the scan nor counts as an error.
        (context_.fill_suite->*Traits::kFill)(effect_ref_, &color, &host_rect,
                                              context_.output_world);
    }

    const RenderContext& context_;
    const A_long edge_thickness_;
    const PF_ProgPtr effect_ref_;
    decltype(PF_ColorCallbacksFloatSuite1::RGBtoHLS) const rgb_to_hls_;
    decltype(PF_ColorCallbacksFloatSuite1::Luminance) const luminance_;
};

template <typename Traits, A_long kMode>
void ScanStrips(const RenderContext& context, const line_scan::FrameValues& frame) {
    const bool horizontal = frame.settings.direction == DirectionHorizontal;
    const A_long length = horizontal ? context.width : context.height;
    const A_long across = horizontal ? context.height : context.width;
    const ptrdiff_t row_pixels = context.input_row_pixels;
    // 64 bits: start + strip_width can pass the 32-bit range.
    const A_long_long strip_width = frame.settings.strip_width;
    SuiteHost<Traits> host(context, frame.settings.edge_thickness);

    for (A_long_long start = 0; start < across; start += strip_width) {
        A_long_long middle = (start + (start + strip_width)) / 2;
        if (middle >= across) middle = across - 1;
        if (length > 0) {
            const auto* line =
                Traits::Input(context) + (horizontal ? static_cast<ptrdiff_t>(middle) * row_pixels
                                                     : static_cast<ptrdiff_t>(middle));
            // The last strip's rectangles reach past the frame; the fill clips.
            line_scan::LineScan<Traits, kMode, SuiteHost<Traits>> scan(
                frame, host, line, horizontal ? 1 : row_pixels, length, static_cast<A_long>(start),
                SaturateToLong(start + strip_width));
            const bool scanned = frame.settings.invert != 0 ? scan.Reverse() : scan.Forward();
            if (!scanned) return;
        }
        // Reports the start of the strip just finished, never `across` itself.
        *frame.err = context.in_data->inter.progress(context.in_data->effect_ref,
                                                     static_cast<A_long>(start), across);
        if (*frame.err != PF_Err_NONE) return;
    }
}

}  // namespace

void PaintStrips(const RenderContext& context, const RenderSettings& settings, PF_Err* err) {
    if (*err != PF_Err_NONE) return;
    // A strip narrower than one pixel would never advance; the controls cannot
    // make one, so the record is damaged.
    if (settings.strip_width < 1 || BytesPerPixel(context.depth) == 0) {
        *err = PF_Err_BAD_CALLBACK_PARAM;
        return;
    }
    const line_scan::FrameValues frame{
        settings, DeriveSimilarityLimits(settings.threshold, settings.mode, context.in_data),
        DeriveEdgeFactor(settings.edge_lightness, context.in_data), err};
    VisitDepth(context.depth, false, [&](auto traits) {
        using Traits = decltype(traits);
        line_scan::VisitMode(settings.mode, [&](auto mode) {
            ScanStrips<Traits, decltype(mode)::value>(context, frame);
        });
        return true;
    });
}

PF_Fixed DeriveEdgeFactor(PF_Fixed edge_lightness, const PF_InData* in_data) {
    const double power = in_data->utils->ansi.pow(2.0, edge_lightness / 65536.0);
    const double rounding = (power - 1.0 < 0.0) ? -0.5 : 0.5;
    return TruncateToLong((power - 1.0) * 65536.0 + rounding);
}

PF_Fixed ScaleEdgeLightness(PF_Fixed lightness, PF_Fixed edge_factor) {
    // In 32 bits the product overflows for the lightness of bright float
    // pixels under a large factor.
    const A_long_long product = static_cast<A_long_long>(lightness >> 4) * (edge_factor >> 4);
    const A_long_long scaled = product >> 8;
    // Capped at 1.0; below, only the type's range limits it.
    return scaled > 65536 ? 65536 : SaturateToLong(scaled);
}

PF_LRect SetInsetRect(const PF_LRect& rect, A_long inset) {
    return PF_LRect{SaturateToLong(static_cast<A_long_long>(rect.left) + inset),
                    SaturateToLong(static_cast<A_long_long>(rect.top) + inset),
                    SaturateToLong(static_cast<A_long_long>(rect.right) - inset),
                    SaturateToLong(static_cast<A_long_long>(rect.bottom) - inset)};
}

bool InsetIsNonEmpty(const PF_LRect& rect, A_long thickness) {
    const A_long_long t = thickness;
    return thickness == 0 || (rect.left + t < rect.right - t && rect.top + t < rect.bottom - t);
}

PF_Rect ToHostRect(const PF_LRect& rect) {
#if OSTREL_INTERFACE_12_10
    // Four 16-bit values, top first; a frame this large is not expected, but
    // a coordinate out of range must not wrap to the other side.
    return PF_Rect{SaturateToShort(rect.top), SaturateToShort(rect.left),
                   SaturateToShort(rect.bottom), SaturateToShort(rect.right)};
#else
    return rect;
#endif
}
