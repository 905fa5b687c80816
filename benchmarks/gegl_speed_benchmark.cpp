// The GEGL operation's own cost on a 6000x4000 16-bit noisy image, this
// build's against another build of it (an older revision, built in a worktree
// of its own), side by side in one run: each measurement in a fresh child
// process that loads one of the two (both register ostrel:strata, so they
// cannot share a process), the two in turns with the order swapped every
// round; medians. Cases: Width 1, Hue, and the defaults, each pinned to one
// core (the operation's arithmetic alone) and on every core of the process.
//   build/bench/bin/gegl_speed_benchmark OTHER_GEGL_DIR [ROUNDS]
// OTHER_GEGL_DIR holds the other build's ostrelstrata.so, e.g.
//   git worktree add --detach /tmp/gegl-before REVISION
//   cmake -S /tmp/gegl-before -B /tmp/gegl-before/build -G Ninja -DCMAKE_BUILD_TYPE=Release
//       -DOSTREL_BUILD_TESTS=OFF    (one line)
//   cmake --build /tmp/gegl-before/build --target ostrel_gegl
//   build/bench/bin/gegl_speed_benchmark /tmp/gegl-before/build/gegl-0.4
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gegl_timing.h"
#include "timing.h"

namespace {

struct Case {
    const char* name;
    bool width_1;
    bool one_core;
};
constexpr Case kCases[] = {
    {"Width 1, Hue, 1 core", true, true},
    {"defaults, 1 core", false, true},
    {"Width 1, Hue, every core", true, false},
    {"defaults, every core", false, false},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

// In a child: every case once with the operation of `dir`, the seconds
// written to `out`. Exits.
[[noreturn]] void MeasureIn(const std::string& dir, int cores, int out) {
    const std::string path = dir + ":" + OSTREL_GEGL_SYSTEM_DIR;
    g_setenv("GEGL_PATH", path.c_str(), TRUE);
    gegl_init(nullptr, nullptr);
    if (!gegl_has_operation("ostrel:strata")) {
        std::fprintf(stderr, "ostrel:strata not found in %s\n", dir.c_str());
        _exit(2);
    }
    GeglBuffer* input = gegl_timing::NoisyImage();
    double seconds[kCaseCount];
    for (int c = 0; c < kCaseCount; ++c) {
        bench_timing::Pin(kCases[c].one_core ? 1 : cores);
        seconds[c] = gegl_timing::OwnSeconds(input, kCases[c].width_1, "hue");
    }
    g_object_unref(input);
    const bool written = write(out, seconds, sizeof seconds) == sizeof seconds;
    _exit(written ? 0 : 2);
}

bool Measure(const std::string& dir, int cores, double (&seconds)[kCaseCount]) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        MeasureIn(dir, cores, pipe_ends[1]);
    }
    close(pipe_ends[1]);
    const bool read_all =
        child > 0 && read(pipe_ends[0], seconds, sizeof seconds) == sizeof seconds;
    close(pipe_ends[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OTHER_GEGL_DIR [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string dirs[2] = {argv[1], OSTREL_GEGL_DIR};
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    const int cores = CPU_COUNT(&set);
    std::vector<double> own[2][kCaseCount];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int which = (round + k) % 2;  // the order swapped every round
            double seconds[kCaseCount];
            if (!Measure(dirs[which], cores, seconds)) {
                std::fprintf(stderr, "the measurement with %s failed\n", dirs[which].c_str());
                return 2;
            }
            for (int c = 0; c < kCaseCount; ++c) own[which][c].push_back(seconds[c]);
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }
    std::printf("GEGL 6000x4000 16-bit noise, own cost, medians of %d rounds (%d cores):\n", rounds,
                cores);
    std::printf("  %-26s %9s %9s %8s\n", "case", "other s", "this s", "speed-up");
    for (int c = 0; c < kCaseCount; ++c) {
        const double other = bench_timing::Median(own[0][c]);
        const double now = bench_timing::Median(own[1][c]);
        std::printf("  %-26s %9.3f %9.3f %7.2fx\n", kCases[c].name, other, now, other / now);
    }
    return 0;
}
