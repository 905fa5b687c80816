// The scan of one strip's middle line, written once for every way of
// rendering: through the host's suites (strip_scan.cpp) and for a binding
// that is its own host (direct_render.h). What differs is the `Host`
// parameter: how a stored pixel is read, how the colours are converted, how
// a run is painted and how progress is reported.
//
// A Host provides:
//   using Stored;                                the input's pixel type
//   static Pixel Load(const Stored&);            as the engine's pixel
//   template <A_long kMode> bool Convert(const Pixel&, const PF_PixelFloat*,
//       ComparedPixel*, bool first);             false on a host error
//   template <A_long kMode> PF_Err Complete(const Pixel&, const PF_PixelFloat*,
//       ComparedPixel*);                         (kSkipsRepeats hosts) the
//                                                 fields a first pixel reads
//                                                 beyond a candidate's
//   void HLStoRGB(const PF_HLS_Pixel, PF_PixelFloat*);
//   void PaintRun(const PF_LRect&, const Pixel& edge, const Pixel& fill);
//   static constexpr bool kPassesInputPixels;    float inputs handed over
//                                                 where they lie
//   static constexpr bool kSkipsRepeats;         a candidate stored exactly
//                                                 as the one before it in the
//                                                 run continues it, with no
//                                                 conversion (nobody counts
//                                                 the host's calls)
#pragma once

#include <stddef.h>
#include <string.h>

#include <utility>

#include "engine/numeric.h"
#include "engine/pixel_traits.h"
#include "engine/render_settings.h"
#include "engine/similarity.h"
#include "engine/strip_scan.h"

namespace line_scan {

// Everything one frame's scan works with, derived once before the first strip.
struct FrameValues {
    const RenderSettings& settings;
    SimilarityLimits limits;
    PF_Fixed edge_factor;
    PF_Err* err;
};

template <typename Traits, typename Host>
typename Traits::Pixel MakeEdgePixel(Host& host, A_long edge_mode, PF_Fixed edge_factor,
                                     const typename Traits::Pixel& first_pixel,
                                     const PF_HLS_Pixel first_hls, PF_Pixel edge_color) {
    typename Traits::Pixel edge{};
    if (edge_mode == EdgeModeLightness) {
        PF_HLS_Pixel hls = {first_hls[HlsHue],
                            ScaleEdgeLightness(first_hls[HlsLightness], edge_factor),
                            first_hls[HlsSaturation]};
        // Black if the host fails to convert; its result is not looked at.
        PF_PixelFloat rgb{};
        host.HLStoRGB(hls, &rgb);
        edge.red = Traits::FromHostChannel(rgb.red);
        edge.green = Traits::FromHostChannel(rgb.green);
        edge.blue = Traits::FromHostChannel(rgb.blue);
    } else {
        edge = Traits::FromColorParameter(edge_color);
    }
    // The border always has the alpha of the run it surrounds.
    edge.alpha = first_pixel.alpha;
    return edge;
}

// Scans one strip's middle line and paints its runs. Every method returns
// false once the shared error code is set: the scan then stops at once.
// kMode is the frame's comparison, fixed so that no pixel branches on it;
// 0 stands for every value that names no mode.
template <typename Traits, A_long kMode, typename Host>
class LineScan {
  public:
    using Pixel = typename Traits::Pixel;
    using Stored = typename Host::Stored;

    // `line` is the middle line's pixel at scan position 0; neighbouring
    // positions are `step` pixels apart. The strip covers strip_start up to,
    // not including, strip_end across the scan axis.
    LineScan(const FrameValues& frame, Host& host, const Stored* line, ptrdiff_t step,
             A_long length, A_long strip_start, A_long strip_end)
        : frame_(frame),
          host_(host),
          line_(line),
          step_(step),
          length_(length),
          strip_start_(strip_start),
          strip_end_(strip_end) {}

    bool Forward() {
        const A_long_long min_length = frame_.settings.min_length;
        A_long i = 0;
        while (i < length_) {
            if (!StartRun(i)) {
                if (*frame_.err != PF_Err_NONE) return false;
                ++i;
                continue;
            }
            A_long e = i + 1;
            Stage(e);
            while (e < length_ && Continues(e, e + 1)) ++e;
            if (*frame_.err != PF_Err_NONE) return false;
            // 64 bits: a large minimum length must not overflow.
            A_long_long end = e;
            if (end - i < min_length) end = i + min_length;
            // A run that stops at the last position takes that pixel too.
            if (end >= static_cast<A_long_long>(length_) - 1) end = length_;
            e = static_cast<A_long>(end);
            PaintRun(i, e);
            i = e;
        }
        return true;
    }

    bool Reverse() {
        const A_long_long min_length = frame_.settings.min_length;
        A_long i = length_ - 1;
        // Position 0 never starts a run.
        while (i > 0) {
            if (!StartRun(i)) {
                if (*frame_.err != PF_Err_NONE) return false;
                --i;
                continue;
            }
            A_long s = i - 1;
            Stage(s);
            while (s >= 0 && Continues(s, s - 1)) --s;
            if (*frame_.err != PF_Err_NONE) return false;
            A_long_long start = s;
            if (i - start < min_length) start = i - min_length;
            if (start < 0) start = 0;
            s = static_cast<A_long>(start);
            // The stop pixel itself is painted with this run.
            PaintRun(s, i + 1);
            i = s;
        }
        return true;
    }

  private:
    Pixel At(A_long position) const { return Host::Load(line_[position * step_]); }

    // The host's conversions of `pixel` into `compared`. Only called while
    // the shared code is 0: the scan stops at its first error.
    bool Convert(const Pixel& stored, const PF_PixelFloat* pixel, ComparedPixel* compared,
                 bool first) {
        const PF_Err err = host_.template Convert<kMode>(stored, pixel, compared, first);
        if (err == PF_Err_NONE) return true;
        *frame_.err = err;
        return false;
    }

    // The float pixel that the host converts for a candidate, with the pixel
    // it came from. Float inputs may be handed over where they lie. Other
    // depths are converted one position ahead (Stage) into one of two slots,
    // so that the pixel has long been stored when the host reads it.
    static constexpr bool kStaged =
        !Host::kSkipsRepeats && !(Traits::kDepth == PixelDepthFloat && Host::kPassesInputPixels);

    void Stage(A_long position) {
        if constexpr (kStaged) {
            if (position >= 0 && position < length_) {
                const A_long slot = position & 1;
                staged_pixel_[slot] = At(position);
                staged_[slot] = Traits::ToFloat(staged_pixel_[slot]);
            }
        }
    }

    // False when the pixel is transparent (no run starts) or the scan stops.
    bool StartRun(A_long i) {
        repeat_valid_ = false;
        run_color_ = At(i);
        if constexpr (Host::kSkipsRepeats) {
            // The pixel that ended the last run starts this one: on footage
            // whose pixels change, nearly every pixel. Its conversion is
            // kept; only the fields a run's first pixel reads besides are
            // made.
            if (ended_valid_ && ended_position_ == i) {
                ended_valid_ = false;
                first_ = ended_;
                if (!Complete(run_color_, &first_)) return false;
                return Started(i);
            }
        }
        first_.pixel = Traits::ToFloat(run_color_);
        if (first_.pixel.alpha == 0.0f) return false;
        if (!Convert(run_color_, &first_.pixel, &first_, true)) return false;
        return Started(i);
    }

    bool Complete(const Pixel& stored, ComparedPixel* compared) {
        const PF_Err err = host_.template Complete<kMode>(stored, &compared->pixel, compared);
        if (err == PF_Err_NONE) return true;
        *frame_.err = err;
        return false;
    }

    bool Started(A_long i) {
        edge_color_ = MakeEdgePixel<Traits>(host_, frame_.settings.edge_mode, frame_.edge_factor,
                                            run_color_, first_.hls, frame_.settings.edge_color);
        if constexpr (Host::kSkipsRepeats) {
            // Copies of the first pixel continue the run if it is like itself.
            repeat_ = line_[i * step_];
            repeat_valid_ = IsSimilar(kMode, frame_.limits, first_, first_);
        }
        return true;
    }

    // The hot path: once per examined pixel of every middle line. `next` is
    // the position examined after this one, if the run goes on.
    bool Continues(A_long position, A_long next) {
        if constexpr (Host::kSkipsRepeats) {
            // The same bits give the same conversions and the same answer,
            // which was yes, or the run would have ended there.
            const Stored& word = line_[position * step_];
            if (repeat_valid_ && memcmp(&word, &repeat_, sizeof(Stored)) == 0) return true;
            const Pixel stored = Host::Load(word);
            ComparedPixel candidate;
            candidate.pixel = Traits::ToFloat(stored);
            if (candidate.pixel.alpha == 0.0f) return false;
            if (!Convert(stored, &candidate.pixel, &candidate, false)) return false;
            if (!IsSimilar(kMode, frame_.limits, first_, candidate)) {
                ended_ = candidate;
                ended_position_ = position;
                ended_valid_ = true;
                return false;
            }
            repeat_ = word;
            repeat_valid_ = true;
            return true;
        } else {
            return ContinuesStaged(position, next);
        }
    }

    bool ContinuesStaged(A_long position, A_long next) {
        const PF_PixelFloat* pixel;
        const Pixel* stored;
        if constexpr (kStaged) {
            pixel = &staged_[position & 1];
            stored = &staged_pixel_[position & 1];
        } else {
            // Float pixels are their own float form.
            stored = &line_[position * step_];
            pixel = stored;
        }
        Stage(next);
        if (pixel->alpha == 0.0f) return false;
        ComparedPixel candidate;
        candidate.pixel = *pixel;
        if constexpr (kMode == CompareRgb) {
            // The distance needs nothing from the host: taken before its
            // calls, it does not wait for them.
            const bool similar = IsSimilar(kMode, frame_.limits, first_, candidate);
            return Convert(*stored, pixel, &candidate, false) && similar;
        } else {
            if (!Convert(*stored, pixel, &candidate, false)) return false;
            return IsSimilar(kMode, frame_.limits, first_, candidate);
        }
    }

    // The run from `from` up to, not including, `to` on the scan axis,
    // across the whole strip.
    void PaintRun(A_long from, A_long to) {
        const PF_LRect rect = frame_.settings.direction == DirectionHorizontal
                                  ? PF_LRect{from, strip_start_, to, strip_end_}
                                  : PF_LRect{strip_start_, from, strip_end_, to};
        if (frame_.settings.color_invert != 0) std::swap(run_color_, edge_color_);
        host_.PaintRun(rect, edge_color_, run_color_);
    }

    const FrameValues& frame_;
    Host& host_;
    const Stored* const line_;
    const ptrdiff_t step_;
    const A_long length_;
    const A_long strip_start_;
    const A_long strip_end_;

    Pixel run_color_{};
    Pixel edge_color_{};
    ComparedPixel first_{};
    PF_PixelFloat staged_[2]{};
    Pixel staged_pixel_[2]{};
    Stored repeat_{};
    bool repeat_valid_ = false;
    // The candidate that ended the last run, converted, and where it lies.
    ComparedPixel ended_{};
    A_long ended_position_ = -1;
    bool ended_valid_ = false;
};

// Calls visit(std::integral_constant<A_long, kMode>{}) for the frame's mode,
// 0 for a value that names none: one instantiation per mode.
template <typename Visitor>
void VisitMode(A_long mode, Visitor&& visit) {
    switch (mode) {
        case CompareRgb:
            visit(std::integral_constant<A_long, CompareRgb>{});
            break;
        case CompareLuminance:
            visit(std::integral_constant<A_long, CompareLuminance>{});
            break;
        case CompareHue:
            visit(std::integral_constant<A_long, CompareHue>{});
            break;
        case CompareLightness:
            visit(std::integral_constant<A_long, CompareLightness>{});
            break;
        case CompareSaturation:
            visit(std::integral_constant<A_long, CompareSaturation>{});
            break;
        default:
            visit(std::integral_constant<A_long, 0>{});
            break;
    }
}

}  // namespace line_scan
