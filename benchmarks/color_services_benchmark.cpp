// The host's colour conversions per pixel, as the scan asks for them (the HLS
// triple and the luminance of one pixel, through the suite's pointers),
// against the plain formula that they must equal bit for bit, called the same
// way, timed in turn in the same run (thread CPU time). `ratio` is the plain
// formula's time over the services', the median over the iterations (the
// goal is 1.5 or more); `ns_plain` and `ns_services` are nanoseconds per
// conversion. The pixels are a 1920x1080 frame's worth of 8-bit colours as
// the engine widens them, in runs of similar colour; the byte variant takes
// lightness and saturation from the services' table for 8-bit pixels, as a
// binding that is its own host may.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "host_arithmetic/color_services.h"
#include "host_interface/ae_suites.h"
#include "tests/support/color_reference.h"

namespace {

constexpr size_t kPixels = 1920 * 1080;

struct Pixels {
    std::vector<PF_Pixel> bytes;
    std::vector<PF_PixelFloat> floats;
};

const Pixels& FramePixels() {
    static const Pixels pixels = [] {
        Pixels made;
        uint32_t state = 12345;
        PF_Pixel colour{255, 0, 0, 0};
        for (size_t i = 0; i < kPixels; ++i) {
            state = state * 1664525u + 1013904223u;
            // A new colour every few dozen pixels, small changes between.
            if ((state >> 27) == 0) {
                colour =
                    PF_Pixel{255, static_cast<A_u_char>(state >> 8),
                             static_cast<A_u_char>(state >> 16), static_cast<A_u_char>(state >> 3)};
            } else {
                colour.blue = static_cast<A_u_char>(colour.blue ^ ((state >> 20) & 3));
            }
            made.bytes.push_back(colour);
            made.floats.push_back(PF_PixelFloat{1.0f, colour.red / 255.0f, colour.green / 255.0f,
                                                colour.blue / 255.0f});
        }
        return made;
    }();
    return pixels;
}

// Thread CPU time: on a shared machine, time spent waiting for a core is
// not the code's.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
};

// The plain formula as the suite's functions, the way the services were
// written before they were made fast.
PF_Err PlainRGBtoHLS(PF_ProgPtr, const PF_PixelFloat* rgb, PF_HLS_Pixel hls) {
    color_reference::RGBtoHLS(rgb, hls);
    return PF_Err_NONE;
}
PF_Err PlainHLStoRGB(PF_ProgPtr, const PF_HLS_Pixel hls, PF_PixelFloat* rgb) {
    color_reference::HLStoRGB(hls, rgb);
    return PF_Err_NONE;
}
PF_Err PlainLuminance(PF_ProgPtr, const PF_PixelFloat* rgb, float* luminance) {
    *luminance = color_reference::Luminance(rgb);
    return PF_Err_NONE;
}

// Through pointers, as the scan reaches the host's suite.
double Services(const Pixels& pixels, const PF_ColorCallbacksFloatSuite1* suite) {
    const Clock::time_point start = Clock::now();
    for (const PF_PixelFloat& pixel : pixels.floats) {
        PF_HLS_Pixel hls;
        float luminance;
        suite->RGBtoHLS(nullptr, &pixel, hls);
        suite->Luminance(nullptr, &pixel, &luminance);
        benchmark::DoNotOptimize(hls);
        benchmark::DoNotOptimize(luminance);
    }
    return Clock::now() - start;
}

// Inline, lightness and saturation of 8-bit pixels from the table.
double ServicesOfBytes(const Pixels& pixels) {
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < pixels.bytes.size(); ++i) {
        const PF_Pixel& byte = pixels.bytes[i];
        const PF_PixelFloat& pixel = pixels.floats[i];
        const A_u_char largest = std::max(byte.red, std::max(byte.green, byte.blue));
        const A_u_char smallest = std::min(byte.red, std::min(byte.green, byte.blue));
        const host_arithmetic::ByteLightnessSaturation fields =
            host_arithmetic::LightnessSaturationOfBytes(largest, smallest);
        PF_HLS_Pixel hls = {host_arithmetic::HueOf(host_arithmetic::HlsInputsOf(pixel)),
                            fields.lightness, fields.saturation};
        float luminance = host_arithmetic::LuminanceOf(pixel);
        benchmark::DoNotOptimize(hls);
        benchmark::DoNotOptimize(luminance);
    }
    return Clock::now() - start;
}

template <bool kBytes>
void BM_Conversions(benchmark::State& state) {
    const Pixels& pixels = FramePixels();
    const PF_ColorCallbacksFloatSuite1 suite{host_arithmetic::RGBtoHLS, host_arithmetic::HLStoRGB,
                                             host_arithmetic::Luminance};
    const PF_ColorCallbacksFloatSuite1 plain_suite{PlainRGBtoHLS, PlainHLStoRGB, PlainLuminance};
    const PF_ColorCallbacksFloatSuite1* services = &suite;
    const PF_ColorCallbacksFloatSuite1* plain = &plain_suite;
    benchmark::DoNotOptimize(services);
    benchmark::DoNotOptimize(plain);
    auto fast = [&] { return kBytes ? ServicesOfBytes(pixels) : Services(pixels, services); };

    double plain_seconds = 0.0, fast_seconds = 0.0;
    std::vector<double> ratios;
    bool plain_first = true;
    for (auto _ : state) {
        double plain_time, fast_time;
        if (plain_first) {
            plain_time = Services(pixels, plain);
            fast_time = fast();
        } else {
            fast_time = fast();
            plain_time = Services(pixels, plain);
        }
        plain_first = !plain_first;
        plain_seconds += plain_time;
        fast_seconds += fast_time;
        ratios.push_back(plain_time / fast_time);
        state.SetIterationTime(fast_time);
    }
    const double conversions = static_cast<double>(state.iterations()) * kPixels;
    state.SetItemsProcessed(static_cast<int64_t>(conversions));
    state.counters["ns_plain"] = 1e9 * plain_seconds / conversions;
    state.counters["ns_services"] = 1e9 * fast_seconds / conversions;
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) state.counters["ratio"] = ratios[ratios.size() / 2];
}

BENCHMARK_TEMPLATE(BM_Conversions, false)->Name("HLS_and_luminance/suite")->UseManualTime();
BENCHMARK_TEMPLATE(BM_Conversions, true)->Name("HLS_and_luminance/bytes")->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
