// The pool that renders one frame's strips: every strip once, on a worker
// that runs one range at a time, frame after frame with the same threads;
// the worker counts the bindings take from the environment and the affinity.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "binding_support/strip_pool.h"

namespace {

using ostrel_binding::StripPool;

// Runs `count` strips and checks what each worker did: every strip rendered
// exactly once, worker numbers in range, no worker in two ranges at once.
void RunAndCheck(StripPool& pool, int64_t count) {
    std::vector<std::atomic<int>> rendered(static_cast<size_t>(count));
    std::vector<std::atomic<int>> busy(static_cast<size_t>(pool.workers()));
    std::atomic<bool> overlapped{false}, out_of_range{false};
    pool.Run(count, [&](int worker, int64_t first, int64_t end) {
        if (worker < 0 || worker >= pool.workers() || first < 0 || end > count || first >= end) {
            out_of_range = true;
            return;
        }
        if (busy[static_cast<size_t>(worker)].fetch_add(1) != 0) overlapped = true;
        for (int64_t strip = first; strip < end; ++strip) ++rendered[static_cast<size_t>(strip)];
        busy[static_cast<size_t>(worker)].fetch_sub(1);
    });
    EXPECT_FALSE(out_of_range);
    EXPECT_FALSE(overlapped);
    for (int64_t strip = 0; strip < count; ++strip) {
        ASSERT_EQ(rendered[static_cast<size_t>(strip)].load(), 1)
            << "strip " << strip << " of " << count << " on " << pool.workers() << " workers";
    }
}

TEST(StripPool, EveryStripOnceFrameAfterFrame) {
    for (int workers : {1, 2, 3, 5}) {
        StripPool pool(workers);
        EXPECT_EQ(pool.workers(), workers);
        // Fewer strips than workers, a count no worker count divides, and
        // many frames on the same threads.
        for (int frame = 0; frame < 200; ++frame) {
            for (int64_t count : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{7}, int64_t{1001}}) {
                RunAndCheck(pool, count);
            }
        }
    }
}

// What the threads write is seen by the caller once Run returns.
TEST(StripPool, WritesAreDoneWhenRunReturns) {
    StripPool pool(3);
    std::vector<int64_t> bands(4099, -1);
    for (int64_t frame = 0; frame < 50; ++frame) {
        pool.Run(static_cast<int64_t>(bands.size()), [&](int, int64_t first, int64_t end) {
            for (int64_t i = first; i < end; ++i) bands[static_cast<size_t>(i)] = frame * 7 + i;
        });
        for (size_t i = 0; i < bands.size(); ++i) {
            ASSERT_EQ(bands[i], frame * 7 + static_cast<int64_t>(i));
        }
    }
}

TEST(StripPool, WorkersFromText) {
    const struct {
        const char* text;
        int workers;
    } cases[] = {
        {nullptr, 0}, {"", 0},  {"1", 1},    {"2", 2},   {"3", 3},     {"64", 64}, {"65", 0},
        {"0", 0},     {"-2", 0}, {"+2", 0},  {" 2", 0},  {"2 ", 0},    {"two", 0}, {"2x", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ostrel_binding::WorkersFromText(c.text), c.workers)
            << (c.text != nullptr ? c.text : "(null)");
    }
}

// The cores the process may use, not the machine's: narrowed as taskset
// narrows them.
TEST(StripPool, CoresAreTheAffinitys) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(ostrel_binding::AvailableCores(), CPU_COUNT(&original));
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(ostrel_binding::AvailableCores(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

}  // namespace
