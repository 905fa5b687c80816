// One big frame on one core against two: the same process pinned to one core
// (every one of its threads), then given both, in turns. Wall time of each
// binding's own cost:
//   - the GEGL operation on a 6000x4000 16-bit noisy image at Width 1, Hue:
//     the graph through ostrel:strata less the same graph without it;
//   - the frei0r filter's f0r_update on 3840x2160 noisy frames, at the
//     defaults and at Width 1, Hue (instances made under each pinning, as a
//     host makes them).
// Medians over runs; the goal is 1.7 times faster on two cores. Beside it,
// how evenly the work was spread over the threads on two cores (their CPU
// time over the busiest one's): on a machine that other sessions keep busy,
// the scheduler grants the process the same share whatever its threads, and
// only that figure shows what idle cores would give.
//   build/bench/bin/cores_benchmark [RUNS]
#include <dlfcn.h>
#include <sched.h>

extern "C" {
#include <frei0r.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gegl_timing.h"
#include "timing.h"

namespace {

using bench_timing::Median;
using bench_timing::Pin;
using bench_timing::Seconds;
using bench_timing::Spread;
using bench_timing::ThreadCpu;

uint32_t Noise(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// ---- GEGL --------------------------------------------------------------------

void MeasureGegl(int runs, int cores) {
    GeglBuffer* input = gegl_timing::NoisyImage();
    std::vector<double> own[2], spread;
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            const int which = (run + k) % 2;  // the order swapped every run
            Pin(which == 0 ? 1 : cores);
            const double copy = gegl_timing::GraphSeconds(input, false, false, nullptr);
            double spread_of_run = 0;
            const double with = gegl_timing::GraphSeconds(input, true, true, "hue", &spread_of_run);
            if (which == 1) spread.push_back(spread_of_run);
            own[which].push_back(with - copy);
        }
    }
    Pin(cores);
    g_object_unref(input);
    const double one = Median(own[0]), two = Median(own[1]);
    std::printf("GEGL 6000x4000 16-bit, Width 1, Hue: own cost %.3f s on 1 core, %.3f s on %d: "
                "%.2fx (goal 1.70x); work spread over threads %.2fx\n", one, two, cores,
                one / two, Median(spread));
}

// ---- frei0r ------------------------------------------------------------------

struct Frei0r {
    decltype(&f0r_construct) construct;
    decltype(&f0r_destruct) destruct;
    decltype(&f0r_update) update;
    decltype(&f0r_set_param_value) set;
};

double Frei0rSeconds(const Frei0r& f, const std::vector<uint32_t>& in, std::vector<uint32_t>& out,
                     bool width_1_hue, int frames, double* spread) {
    f0r_instance_t instance = f.construct(3840, 2160);
    if (width_1_hue) {
        double width = 0.0;
        f.set(instance, &width, 0);
        const char* hue = "hue";
        f.set(instance, &hue, 5);
    }
    f.update(instance, 0.0, in.data(), out.data());  // once before the clock
    const auto before = ThreadCpu();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) f.update(instance, i, in.data(), out.data());
    const double seconds = Seconds(start) / frames;
    *spread = Spread(before, ThreadCpu());
    f.destruct(instance);
    return seconds;
}

void MeasureFrei0r(const char* module_path, int runs, int cores) {
    void* module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(2);
    }
    const Frei0r f{reinterpret_cast<decltype(&f0r_construct)>(dlsym(module, "f0r_construct")),
                   reinterpret_cast<decltype(&f0r_destruct)>(dlsym(module, "f0r_destruct")),
                   reinterpret_cast<decltype(&f0r_update)>(dlsym(module, "f0r_update")),
                   reinterpret_cast<decltype(&f0r_set_param_value)>(
                       dlsym(module, "f0r_set_param_value"))};
    std::vector<uint32_t> in(size_t{3840} * 2160), out(in.size());
    uint32_t state = 2;
    for (uint32_t& word : in) word = Noise(&state) | 0xFF000000u;
    for (bool width_1_hue : {false, true}) {
        std::vector<double> seconds[2], spread;
        for (int run = 0; run < runs; ++run) {
            for (int k = 0; k < 2; ++k) {
                const int which = (run + k) % 2;
                Pin(which == 0 ? 1 : cores);
                double spread_of_run = 0;
                seconds[which].push_back(
                    Frei0rSeconds(f, in, out, width_1_hue, 5, &spread_of_run));
                if (which == 1) spread.push_back(spread_of_run);
            }
        }
        Pin(cores);
        const double one = Median(seconds[0]), two = Median(seconds[1]);
        std::printf("frei0r 3840x2160 noise, %s: %.1f ms a frame on 1 core, %.1f ms on %d: "
                    "%.2fx (goal 1.70x); work spread over threads %.2fx\n",
                    width_1_hue ? "Width 1, Hue" : "defaults", one * 1e3, two * 1e3, cores,
                    one / two, Median(spread));
    }
    dlclose(module);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    const int cores = CPU_COUNT(&set);
    if (cores < 2) {
        std::fprintf(stderr, "needs two cores, has %d\n", cores);
        return 2;
    }
    MeasureFrei0r(OSTREL_FREI0R_MODULE, runs, cores);
    g_setenv("GEGL_PATH", OSTREL_GEGL_DIR ":" OSTREL_GEGL_SYSTEM_DIR, TRUE);
    gegl_init(&argc, &argv);
    if (!gegl_has_operation("ostrel:strata")) {
        std::fprintf(stderr, "ostrel:strata not found in %s\n", OSTREL_GEGL_DIR);
        return 2;
    }
    gint threads = 0;
    g_object_get(gegl_config(), "threads", &threads, nullptr);
    std::printf("GEGL's thread setting: %d\n", threads);
    MeasureGegl(runs, cores);
    gegl_exit();
    return 0;
}
