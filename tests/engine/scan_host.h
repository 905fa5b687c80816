// The engine run on the stand-in host: the scan gets its suites from the
// host's basic suite inside a command, so the host's counts, call log,
// failure injection, cancel and books see every call that the engine makes.
#pragma once

#include <functional>
#include <vector>

#include "engine/pixels.h"
#include "engine/render_settings.h"
#include "standin_host/host.h"
#include "standin_host/standin_host.h"

class ScanHost {
  public:
    ScanHost();
    ~ScanHost();
    ScanHost(const ScanHost&) = delete;
    ScanHost& operator=(const ScanHost&) = delete;

    // What the engine is handed as the command's input block. Its C library
    // callbacks are the host's, with the square root and the power counted.
    PF_InData* in_data() { return &host.in_data; }

    // The scan of `input` into `output` at `depth` as the render handler runs
    // it, inside one smart-render command with the ColorFloat and Fill Matte
    // suites acquired around it; `err` is the shared code on entry.
    PF_Err Paint(host_arithmetic::World& input, host_arithmetic::World& output, PixelDepth depth,
                 const RenderSettings& settings, PF_Err err = PF_Err_NONE);

    // The engine's calls since the last Forget(), in order: the log without
    // the suite traffic that Paint itself makes.
    std::vector<standin::CallRecord> EngineCalls() const;
    // Clears the log, the counts and the armed failures.
    void Forget();

    standin::Host host;
    int sqrt_calls = 0;
    int pow_calls = 0;

  private:
    static double Sqrt(double x);
    static double Pow(double x, double y);
    PF_UtilCallbacks utils_{};
    PF_ANSICallbacks host_ansi_{};
};

// Settings as the controls' defaults give them, at full resolution, with a
// transparent yellow Edge Color.
RenderSettings DefaultSettings();
