// Clocks, medians and pinning shared by the benchmark programs.
#pragma once

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace bench_timing {

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Every thread of the process to the first `cores` CPUs, so that GEGL's own
// and the pool's follow.
inline bool Pin(int cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < cores; ++c) CPU_SET(c, &set);
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    bool ok = true;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        ok = sched_setaffinity(std::atoi(entry->d_name), sizeof set, &set) == 0 && ok;
    }
    closedir(tasks);
    return ok;
}

}  // namespace bench_timing
