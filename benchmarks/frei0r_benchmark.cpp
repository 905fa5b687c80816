// The frei0r filter's f0r_update on a 1920x1080 frame against the stand-in
// host rendering the same frame through the host plug-in at 8 bits, with the
// same (default) controls, measured in one run (medians of repetitions). The frei0r path adds the
// conversion of frei0r's RGBA bytes to the engine's pixels and back; the
// goal is at most 1.2 times the host's time. The ratio is printed at the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

extern "C" {
#include <frei0r.h>
}

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "standin_host/host.h"
#include "standin_host/standin_host.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Diagonal bands, so that runs have a few dozen pixels, as in a photograph
// more than in a flat graphic (as the engine's benchmark draws them).
PF_Pixel BandPixel(int x, int y) {
    const A_u_char band = static_cast<A_u_char>(((x + y) / 40) * 37);
    const A_u_char shade = static_cast<A_u_char>((x * 3 + y) & 7);
    return PF_Pixel{255, band, static_cast<A_u_char>(band ^ shade),
                    static_cast<A_u_char>(255 - band)};
}

void BM_Frei0rUpdate(benchmark::State& state) {
    void* module = dlopen(OSTREL_FREI0R_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        state.SkipWithError(dlerror());
        return;
    }
    auto construct = reinterpret_cast<decltype(&f0r_construct)>(dlsym(module, "f0r_construct"));
    auto destruct = reinterpret_cast<decltype(&f0r_destruct)>(dlsym(module, "f0r_destruct"));
    auto update = reinterpret_cast<decltype(&f0r_update)>(dlsym(module, "f0r_update"));
    f0r_instance_t instance = construct(kWidth, kHeight);
    if (instance == nullptr) {
        state.SkipWithError("no instance");
        dlclose(module);
        return;
    }
    std::vector<uint8_t> input(static_cast<size_t>(kWidth) * kHeight * 4);
    std::vector<uint8_t> output(input.size());
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const PF_Pixel p = BandPixel(x, y);
            uint8_t* at = &input[(static_cast<size_t>(y) * kWidth + x) * 4];
            at[0] = p.red;
            at[1] = p.green;
            at[2] = p.blue;
            at[3] = p.alpha;
        }
    }
    for (auto _ : state) {
        update(instance, 0.0, reinterpret_cast<const uint32_t*>(input.data()),
               reinterpret_cast<uint32_t*>(output.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    destruct(instance);
    dlclose(module);
}

void BM_StandinHostRender8(benchmark::State& state) {
    std::string error;
    std::unique_ptr<standin::PluginModule> module =
        standin::PluginModule::Load(OSTREL_PLUGIN_MODULE, &error);
    if (!module) {
        state.SkipWithError(error.c_str());
        return;
    }
    standin::Host host(module->entry_point());
    host.SetCallLogEnabled(false);
    standin::EffectInstance instance(host);
    if (instance.Start() != PF_Err_NONE) {
        state.SkipWithError("the effect did not start");
        return;
    }
    auto input = host_arithmetic::World::Allocate(kWidth, kHeight, PF_PixelFormat_ARGB32);
    auto output = host_arithmetic::World::Allocate(kWidth, kHeight, PF_PixelFormat_ARGB32);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) input->At<PF_Pixel>(x, y) = BandPixel(x, y);
    }
    // The host renders into a world it already has, as the filter does.
    standin::FrameOptions options;
    options.output_world = output.get();
    for (auto _ : state) {
        const standin::FrameResult result = instance.RenderFrame(*input, options);
        if (result.err != PF_Err_NONE) {
            state.SkipWithError("the render failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Medians of a few repetitions: the machine may be busy with other work.
BENCHMARK(BM_Frei0rUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_StandinHostRender8)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // The median of the repetitions, or the single run's time.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                real_[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpu_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Time per iteration, wall clock or this process's processor time (the
    // steadier one on a busy machine); 0 when the benchmark did not run.
    double Real(const std::string& name) const { return Find(real_, name); }
    double Cpu(const std::string& name) const { return Find(cpu_, name); }

  private:
    static double Find(const std::map<std::string, double>& times, const std::string& name) {
        const auto found = times.find(name);
        return found == times.end() ? 0.0 : found->second;
    }
    std::map<std::string, double> real_;
    std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* frei0r = "BM_Frei0rUpdate";
    const char* host = "BM_StandinHostRender8";
    if (reporter.Real(frei0r) > 0.0 && reporter.Real(host) > 0.0) {
        std::printf(
            "frei0r f0r_update / stand-in host at 8 bits: %.3f in processor time, %.3f in wall "
            "time (goal: at most 1.2)\n",
            reporter.Cpu(frei0r) / reporter.Cpu(host), reporter.Real(frei0r) / reporter.Real(host));
    }
    benchmark::Shutdown();
    return 0;
}
