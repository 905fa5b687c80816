// Clocks, medians and pinning shared by the benchmark programs.
#pragma once

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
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

// CPU nanoseconds each thread of the process has run, by thread id.
inline std::map<int, double> ThreadCpu() {
    std::map<int, double> cpu;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return cpu;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/schedstat";
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            double ns = 0;
            if (std::fscanf(file, "%lf", &ns) == 1) cpu[std::atoi(entry->d_name)] = ns;
            std::fclose(file);
        }
    }
    closedir(tasks);
    return cpu;
}

// How far the work between two ThreadCpu readings was spread over threads:
// all their CPU time over the busiest one's. On idle cores that is the
// speed-up the threads give at most; unlike wall time, it does not depend on
// how much of a busy machine the scheduler grants the process (a process
// group's share is fixed under autogroup scheduling, whatever its threads).
inline double Spread(const std::map<int, double>& before, const std::map<int, double>& after) {
    double total = 0, busiest = 0;
    for (const auto& [thread, ns] : after) {
        const auto was = before.find(thread);
        const double used = ns - (was == before.end() ? 0 : was->second);
        total += used;
        busiest = std::max(busiest, used);
    }
    return busiest > 0 ? total / busiest : 0;
}

}  // namespace bench_timing
