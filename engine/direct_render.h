// Rendering for a binding that is its own host (the frei0r filter, a GEGL
// operation): no one observes its conversions, fills or progress, so it does
// only the work whose results show. The same scan as the plug-in's, the same
// pixels as the plug-in gives through a host with the same arithmetic, but:
//   - a pixel's conversions are made only when the mode or the edge mode
//     reads them, and only the fields read (RGB reads none); a pixel stored
//     exactly as the one before it in a run continues the run unconverted;
//   - pixels are read where the binding keeps them, in its own layout, and
//     only on the middle lines;
//   - the output is written in the binding's layout, every pixel once: the
//     clear, each run's border ring and interior, never a rectangle twice.
//
// The binding supplies two policies:
//   Layout:  using Stored; static Pixel Load(const Stored&);
//            static Stored Store(const Pixel&);   (Pixel: the depth's)
//   Colors:  static float Luminance(const Pixel&, const PF_PixelFloat&);
//            static PF_Fixed Hue / Lightness / Saturation(same arguments);
//            static void HLStoRGB(const PF_HLS_Pixel, PF_PixelFloat*);
//            each equal to what the host's suite would give.
#pragma once

#include <stddef.h>
#include <string.h>

#include "engine/line_scan.h"

// The binding's frame: both buffers of `width` x `height` pixels in its
// layout. The output may be the input itself: a strip reads only its own
// band, and is painted after it has been read.
template <typename Stored>
struct DirectFrame {
    const Stored* input;
    A_long input_row_pixels;
    Stored* output;
    A_long output_row_pixels;
    A_long width;
    A_long height;
    const PF_InData* in_data;  // the C library callbacks, for the per-frame limits
};

// One run of a strip, as painted: positions along the scan axis.
template <typename Stored>
struct DirectRun {
    A_long from, to;  // to exclusive
    Stored edge, fill;
};

// How many runs one strip can hold at most: one per position.
inline A_long DirectRunCapacity(A_long width, A_long height) {
    return width > height ? width : height;
}

// The line across the scan axis that the strip starting at `start` reads:
// its middle, within the frame's `across` lines.
inline A_long_long DirectMiddleLine(A_long_long start, A_long_long strip_width,
                                    A_long_long across) {
    const A_long_long middle = (start + (start + strip_width)) / 2;
    return middle < across ? middle : across - 1;
}

namespace direct_render_detail {

template <typename Traits, typename Layout, typename Colors>
class DirectHost {
  public:
    using Pixel = typename Traits::Pixel;
    using Stored = typename Layout::Stored;
    static constexpr bool kPassesInputPixels = false;
    static constexpr bool kSkipsRepeats = true;

    DirectHost(DirectRun<Stored>* runs, bool horizontal, bool edge_reads_hls)
        : runs_(runs), horizontal_(horizontal), edge_reads_hls_(edge_reads_hls) {}

    static Pixel Load(const Stored& pixel) { return Layout::Load(pixel); }

    // Only the fields that the comparison reads; the run's first pixel also
    // gets its whole HLS triple when its border is made from it.
    template <A_long kMode>
    PF_Err Convert(const Pixel& stored, const PF_PixelFloat* pixel, ComparedPixel* compared,
                   bool first) {
        if (first && edge_reads_hls_) {
            compared->hls[HlsHue] = Colors::Hue(stored, *pixel);
            compared->hls[HlsLightness] = Colors::Lightness(stored, *pixel);
            compared->hls[HlsSaturation] = Colors::Saturation(stored, *pixel);
        } else if constexpr (kMode == CompareHue) {
            compared->hls[HlsHue] = Colors::Hue(stored, *pixel);
        } else if constexpr (kMode == CompareLightness) {
            compared->hls[HlsLightness] = Colors::Lightness(stored, *pixel);
        } else if constexpr (kMode == CompareSaturation) {
            compared->hls[HlsSaturation] = Colors::Saturation(stored, *pixel);
        }
        if constexpr (kMode == CompareLuminance) {
            compared->luminance = Colors::Luminance(stored, *pixel);
        }
        return PF_Err_NONE;
    }

    // A candidate's conversion made a run's first: the HLS fields that its
    // border is made from, where the mode did not make them.
    template <A_long kMode>
    PF_Err Complete(const Pixel& stored, const PF_PixelFloat* pixel, ComparedPixel* compared) {
        if (!edge_reads_hls_) return PF_Err_NONE;
        if constexpr (kMode != CompareHue) compared->hls[HlsHue] = Colors::Hue(stored, *pixel);
        if constexpr (kMode != CompareLightness) {
            compared->hls[HlsLightness] = Colors::Lightness(stored, *pixel);
        }
        if constexpr (kMode != CompareSaturation) {
            compared->hls[HlsSaturation] = Colors::Saturation(stored, *pixel);
        }
        return PF_Err_NONE;
    }

    void HLStoRGB(const PF_HLS_Pixel hls, PF_PixelFloat* rgb) { Colors::HLStoRGB(hls, rgb); }

    // Runs are kept and painted when the strip has been read.
    void PaintRun(const PF_LRect& rect, const Pixel& edge, const Pixel& fill) {
        DirectRun<Stored>& run = runs_[count_++];
        run.from = horizontal_ ? rect.left : rect.top;
        run.to = horizontal_ ? rect.right : rect.bottom;
        run.edge = Layout::Store(edge);
        run.fill = Layout::Store(fill);
    }

    void BeginStrip() { count_ = 0; }
    A_long count() const { return count_; }

  private:
    DirectRun<Stored>* const runs_;
    const bool horizontal_;
    const bool edge_reads_hls_;
    A_long count_ = 0;
};

template <typename Stored>
void Put(Stored* out, A_long_long from, A_long_long to, const Stored& value) {
    for (A_long_long i = from; i < to; ++i) out[i] = value;
}

// What a strip looks like along the scan axis, for one kind of position
// across it: `border` where the runs' borders cross the whole strip (within
// the thickness of its sides), else the runs' interiors with their ends.
// Runs come in scan order; a later run covers an earlier one where they
// meet (the reverse scan's stop pixel), so they are walked from the left
// end with the later one first.
template <typename Stored, typename Emit>
void WalkStrip(const DirectRun<Stored>* runs, A_long count, bool reverse, A_long length,
               A_long thickness, bool strip_has_interior, bool border, Emit&& emit) {
    const Stored transparent{};
    A_long_long cursor = 0;
    for (A_long k = 0; k < count; ++k) {
        const DirectRun<Stored>& run = runs[reverse ? count - 1 - k : k];
        const A_long_long from = run.from, to = run.to, t = thickness;
        if (from > cursor) emit(cursor, from, transparent);
        const A_long_long visible = from > cursor ? from : cursor;
        if (t == 0) {
            emit(visible, to, run.fill);
        } else if (border || !strip_has_interior || !(from + t < to - t)) {
            emit(visible, to, run.edge);
        } else {
            auto part = [&](A_long_long a, A_long_long b, const Stored& value) {
                if (a < visible) a = visible;
                if (a < b) emit(a, b, value);
            };
            part(from, from + t, run.edge);
            part(from + t, to - t, run.fill);
            part(to - t, to, run.edge);
        }
        if (to > cursor) cursor = to;
    }
    if (cursor < length) emit(cursor, length, transparent);
}

template <typename Traits, A_long kMode, typename Layout, typename Colors>
void ScanStripsDirect(const DirectFrame<typename Layout::Stored>& frame,
                      const line_scan::FrameValues& values,
                      DirectRun<typename Layout::Stored>* runs, A_long_long first_strip,
                      A_long_long end_strip) {
    using Stored = typename Layout::Stored;
    const RenderSettings& settings = values.settings;
    const bool horizontal = settings.direction == DirectionHorizontal;
    const bool reverse = settings.invert != 0;
    const A_long length = horizontal ? frame.width : frame.height;
    const A_long across = horizontal ? frame.height : frame.width;
    const ptrdiff_t in_row = frame.input_row_pixels, out_row = frame.output_row_pixels;
    const A_long_long strip_width = settings.strip_width;
    const A_long_long t = settings.edge_thickness;
    // The strip itself has room for an interior across it.
    const bool strip_has_interior = t == 0 || t + t < strip_width;
    DirectHost<Traits, Layout, Colors> host(runs, horizontal,
                                            settings.edge_mode == EdgeModeLightness);
    if (length <= 0) return;

    const A_long_long stop = end_strip * strip_width;
    for (A_long_long start = first_strip * strip_width; start < across && start < stop;
         start += strip_width) {
        const A_long_long middle = DirectMiddleLine(start, strip_width, across);
        const A_long strip_end = SaturateToLong(start + strip_width);
        const Stored* line = frame.input + (horizontal ? static_cast<ptrdiff_t>(middle) * in_row
                                                       : static_cast<ptrdiff_t>(middle));
        host.BeginStrip();
        line_scan::LineScan<Traits, kMode, DirectHost<Traits, Layout, Colors>> scan(
            values, host, line, horizontal ? 1 : in_row, length, static_cast<A_long>(start),
            strip_end);
        if (reverse) {
            scan.Reverse();
        } else {
            scan.Forward();
        }
        const A_long count = host.count();
        const A_long_long end = start + strip_width < across ? start + strip_width : across;
        // Across the strip: is position q within the thickness of its sides?
        auto is_border = [&](A_long_long q) {
            return t != 0 && (q - start < t || start + strip_width - q <= t);
        };

        if (horizontal) {
            // Rows of one kind are alike: the first of each kind is painted,
            // the others copied from it.
            Stored* painted[2] = {nullptr, nullptr};
            for (A_long_long y = start; y < end; ++y) {
                Stored* row = frame.output + static_cast<ptrdiff_t>(y) * out_row;
                const int kind = is_border(y) ? 1 : 0;
                if (painted[kind] != nullptr) {
                    memcpy(row, painted[kind], sizeof(Stored) * static_cast<size_t>(length));
                    continue;
                }
                WalkStrip(runs, count, reverse, length, settings.edge_thickness, strip_has_interior,
                          kind == 1, [row](A_long_long a, A_long_long b, const Stored& v) {
                              Put(row, a, b, v);
                          });
                painted[kind] = row;
            }
        } else {
            // Each run's rows across the strip's columns: the border colour
            // across, or the border at the sides and the fill between.
            const A_long_long columns = end - start;
            const A_long_long inner_from = t;
            A_long_long inner_to = strip_width - t;
            if (inner_to > columns) inner_to = columns;
            const Stored transparent{};
            A_long_long cursor = 0;
            auto rows = [&](A_long_long a, A_long_long b, auto&& paint_row) {
                for (A_long_long y = a; y < b; ++y) {
                    paint_row(frame.output + static_cast<ptrdiff_t>(y) * out_row + start);
                }
            };
            auto across_all = [&](const Stored& v) {
                return [&v, columns](Stored* out) { Put(out, 0, columns, v); };
            };
            for (A_long k = 0; k < count; ++k) {
                const DirectRun<Stored>& run = runs[reverse ? count - 1 - k : k];
                const A_long_long from = run.from, to = run.to;
                if (from > cursor) rows(cursor, from, across_all(transparent));
                const A_long_long visible = from > cursor ? from : cursor;
                if (t == 0) {
                    rows(visible, to, across_all(run.fill));
                } else if (!strip_has_interior || !(from + t < to - t)) {
                    rows(visible, to, across_all(run.edge));
                } else {
                    auto clip = [visible](A_long_long a) { return a < visible ? visible : a; };
                    rows(clip(from), from + t > visible ? from + t : visible, across_all(run.edge));
                    rows(clip(from + t), to - t, [&](Stored* out) {
                        Put(out, 0, inner_from < columns ? inner_from : columns, run.edge);
                        Put(out, inner_from, inner_to, run.fill);
                        Put(out, inner_to > inner_from ? inner_to : inner_from, columns, run.edge);
                    });
                    rows(clip(to - t), to, across_all(run.edge));
                }
                if (to > cursor) cursor = to;
            }
            if (cursor < length) rows(cursor, length, across_all(transparent));
        }
    }
}

}  // namespace direct_render_detail

// How many strips the frame is cut into; 0 for a strip narrower than one
// pixel.
inline A_long_long DirectStripCount(A_long width, A_long height, const RenderSettings& settings) {
    if (settings.strip_width < 1) return 0;
    const A_long_long across = settings.direction == DirectionHorizontal ? height : width;
    return across <= 0 ? 0 : (across + settings.strip_width - 1) / settings.strip_width;
}

// Renders strips first_strip up to, not including, end_strip of the frame
// into frame.output (by default all of them). `runs` holds
// DirectRunCapacity of the frame's size. Strips paint disjoint bands and read
// only their own, so different ranges may be rendered at once, each with
// runs of its own. False, with nothing written, for settings that the
// controls cannot make and this path does not paint: a strip narrower than
// one pixel or a negative edge thickness.
template <typename Traits, typename Layout, typename Colors>
bool RenderDirect(const DirectFrame<typename Layout::Stored>& frame, const RenderSettings& settings,
                  DirectRun<typename Layout::Stored>* runs, A_long_long first_strip = 0,
                  A_long_long end_strip = -1) {
    if (settings.strip_width < 1 || settings.edge_thickness < 0) return false;
    const A_long_long count = DirectStripCount(frame.width, frame.height, settings);
    if (end_strip < 0 || end_strip > count) end_strip = count;
    if (first_strip < 0) first_strip = 0;
    if (first_strip >= end_strip) return true;
    // Nothing here fails; the code is what the scan's contract asks for.
    PF_Err err = PF_Err_NONE;
    const line_scan::FrameValues values{
        settings, DeriveSimilarityLimits(settings.threshold, settings.mode, frame.in_data),
        DeriveEdgeFactor(settings.edge_lightness, frame.in_data), &err};
    line_scan::VisitMode(settings.mode, [&](auto mode) {
        direct_render_detail::ScanStripsDirect<Traits, decltype(mode)::value, Layout, Colors>(
            frame, values, runs, first_strip, end_strip);
    });
    return true;
}
