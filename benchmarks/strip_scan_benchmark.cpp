// The strip scan over a full HD frame at each depth, with the host's
// arithmetic, against its floor measured in the same run: the work that no
// implementation can avoid, which is the host's two conversions (RGBtoHLS and
// Luminance) of every pixel that the scan examines, the clear of the output
// and the fills of the rectangles that it paints. The two are timed in turn,
// iteration by iteration, so that a busy machine slows both alike; `ratio` is
// the scan's time over the floor's, the median over the iterations. Rates
// are frame pixels per second; a copy of the frame is measured for scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/pixel_traits.h"
#include "engine/render_context.h"
#include "engine/strip_scan.h"
#include "host_arithmetic/ansi_services.h"
#include "host_arithmetic/color_services.h"
#include "host_arithmetic/fill_services.h"
#include "host_arithmetic/world.h"

namespace {

constexpr A_long kWidth = 1920;
constexpr A_long kHeight = 1080;

PF_Err NoProgress(PF_ProgPtr, A_long, A_long) { return PF_Err_NONE; }

// A frame of diagonal bands, so that runs have a few dozen pixels, as in a
// photograph more than in a flat graphic.
template <typename Pixel>
std::unique_ptr<host_arithmetic::World> BandedFrame() {
    auto world =
        host_arithmetic::World::Allocate(kWidth, kHeight, host_arithmetic::kPixelFormatOf<Pixel>);
    if (!world) return nullptr;
    for (A_long y = 0; y < kHeight; ++y) {
        for (A_long x = 0; x < kWidth; ++x) {
            const A_u_char band = static_cast<A_u_char>(((x + y) / 40) * 37);
            const A_u_char shade = static_cast<A_u_char>((x * 3 + y) & 7);
            world->template At<Pixel>(x, y) = PixelTraits<Pixel>::FromColorParameter(PF_Pixel{
                255, band, static_cast<A_u_char>(band ^ shade), static_cast<A_u_char>(255 - band)});
        }
    }
    return world;
}

// What one scan asked of the host, recorded once to be replayed as the floor.
template <typename Pixel>
struct Recording {
    std::vector<PF_PixelFloat> converted;  // every pixel handed to RGBtoHLS
    struct Fill {
        Pixel color;
        PF_Rect rect;
    };
    std::vector<Fill> fills;
};

template <typename Pixel>
Recording<Pixel>* recording = nullptr;

template <typename Pixel>
PF_Err RecordConversion(PF_ProgPtr effect_ref, const PF_PixelFloat* rgb, PF_HLS_Pixel hls) {
    recording<Pixel>->converted.push_back(*rgb);
    return host_arithmetic::RGBtoHLS(effect_ref, rgb, hls);
}

template <typename Pixel, PF_Err (*Fill)(PF_ProgPtr, const Pixel*, const PF_Rect*, PF_EffectWorld*)>
PF_Err RecordFill(PF_ProgPtr effect_ref, const Pixel* color, const PF_Rect* rect,
                  PF_EffectWorld* world) {
    recording<Pixel>->fills.push_back({*color, *rect});
    return Fill(effect_ref, color, rect, world);
}

template <typename Pixel>
constexpr auto kHostFill = &host_arithmetic::Fill;
template <>
constexpr auto kHostFill<PF_Pixel16> = &host_arithmetic::Fill16;
template <>
constexpr auto kHostFill<PF_PixelFloat> = &host_arithmetic::FillFloat;

// The render handler's clear: the whole output to transparent black.
template <typename Pixel>
void Clear(PF_EffectWorld* output) {
    const Pixel transparent_black{};
    kHostFill<Pixel>(nullptr, &transparent_black, nullptr, output);
}

template <typename Pixel>
void BM_PaintStrips(benchmark::State& state) {
    auto input = BandedFrame<Pixel>();
    auto output =
        host_arithmetic::World::Allocate(kWidth, kHeight, host_arithmetic::kPixelFormatOf<Pixel>);
    if (!input || !output) {
        state.SkipWithError("cannot allocate the frame");
        return;
    }

    PF_UtilCallbacks utils{};
    utils.ansi = host_arithmetic::AnsiCallbacks();
    utils.fill = host_arithmetic::Fill;
    PF_InData in_data{};
    in_data.utils = &utils;
    in_data.inter.progress = NoProgress;
    const PF_ColorCallbacksFloatSuite1 color_suite{
        host_arithmetic::RGBtoHLS, host_arithmetic::HLStoRGB, host_arithmetic::Luminance};
    const PF_FillMatteSuite2 fill_suite{host_arithmetic::Fill, host_arithmetic::Fill16,
                                        host_arithmetic::FillFloat};

    RenderSettings settings{};
    settings.scale = 1.0;
    settings.direction = DirectionHorizontal;
    settings.strip_width = static_cast<A_long>(state.range(0));
    settings.min_length = 1;
    settings.mode = CompareRgb;
    settings.threshold = 10 << 16;
    settings.edge_thickness = 1;
    settings.edge_mode = EdgeModeLightness;
    settings.edge_lightness = 1 << 16;

    // One scan through recording suites gives the floor's work.
    Recording<Pixel> record;
    {
        recording<Pixel> = &record;
        PF_ColorCallbacksFloatSuite1 recording_color = color_suite;
        recording_color.RGBtoHLS = RecordConversion<Pixel>;
        PF_FillMatteSuite2 recording_fill = fill_suite;
        recording_fill.fill = RecordFill<PF_Pixel, host_arithmetic::Fill>;
        recording_fill.fill16 = RecordFill<PF_Pixel16, host_arithmetic::Fill16>;
        recording_fill.fill_float = RecordFill<PF_PixelFloat, host_arithmetic::FillFloat>;
        RenderContext context;
        PF_Err err = PF_Err_NONE;
        if (MakeRenderContext(&in_data, input->effect_world(), output->effect_world(),
                              PixelTraits<Pixel>::kDepth, &recording_color, &recording_fill,
                              &context)) {
            PaintStrips(context, settings, &err);
        }
        recording<Pixel> = nullptr;
        if (err != PF_Err_NONE || record.converted.empty()) {
            state.SkipWithError("the recording scan failed");
            return;
        }
    }

    RenderContext context;
    if (!MakeRenderContext(&in_data, input->effect_world(), output->effect_world(),
                           PixelTraits<Pixel>::kDepth, &color_suite, &fill_suite, &context)) {
        state.SkipWithError("the worlds do not fit");
        return;
    }

    // The floor reaches the host's functions through pointers, as the scan does.
    const PF_ColorCallbacksFloatSuite1* host_colors = &color_suite;
    benchmark::DoNotOptimize(host_colors);

    using Clock = std::chrono::steady_clock;
    auto scan = [&] {
        const Clock::time_point start = Clock::now();
        Clear<Pixel>(output->effect_world());
        PF_Err err = PF_Err_NONE;
        PaintStrips(context, settings, &err);
        benchmark::ClobberMemory();
        if (err != PF_Err_NONE) state.SkipWithError("the scan failed");
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto floor = [&] {
        const Clock::time_point start = Clock::now();
        Clear<Pixel>(output->effect_world());
        for (const PF_PixelFloat& pixel : record.converted) {
            PF_HLS_Pixel hls;
            float luminance;
            host_colors->RGBtoHLS(nullptr, &pixel, hls);
            host_colors->Luminance(nullptr, &pixel, &luminance);
            benchmark::DoNotOptimize(hls);
            benchmark::DoNotOptimize(luminance);
        }
        for (const auto& fill : record.fills) {
            kHostFill<Pixel>(nullptr, &fill.color, &fill.rect, output->effect_world());
        }
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };

    double floor_seconds = 0.0;
    std::vector<double> ratios;
    bool scan_first = true;
    for (auto _ : state) {
        // Every other iteration the floor goes first, so that a machine
        // growing busier or quieter favours neither.
        double scan_time, floor_time;
        if (scan_first) {
            scan_time = scan();
            floor_time = floor();
        } else {
            floor_time = floor();
            scan_time = scan();
        }
        scan_first = !scan_first;
        floor_seconds += floor_time;
        ratios.push_back(scan_time / floor_time);
        state.SetIterationTime(scan_time);
    }
    const int64_t pixels = static_cast<int64_t>(kWidth) * kHeight;
    state.SetItemsProcessed(state.iterations() * pixels);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = 1000.0 * floor_seconds / iterations;
    // The median of the iterations' ratios: a burst of other work on the
    // machine that slows one of the pair does not move it.
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        state.counters["ratio"] = ratios[ratios.size() / 2];
    }
    state.counters["conversions"] = static_cast<double>(record.converted.size());
    state.counters["fills"] = static_cast<double>(record.fills.size());
}

// For scale: copying the same frame once.
template <typename Pixel>
void BM_CopyFrame(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * sizeof(Pixel);
    std::vector<char> source(bytes, 1), destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// Strip widths: 1 reads every line (the worst case), 10 is the default.
BENCHMARK_TEMPLATE(BM_PaintStrips, PF_Pixel)
    ->Arg(1)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PaintStrips, PF_Pixel16)
    ->Arg(1)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PaintStrips, PF_PixelFloat)
    ->Arg(1)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(BM_CopyFrame, PF_Pixel)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_CopyFrame, PF_Pixel16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_CopyFrame, PF_PixelFloat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
