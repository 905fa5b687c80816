// Strips of one frame rendered on several threads, for the bindings that are
// their own host (frei0r, GEGL). The threads are started once, with the
// filter or operation instance, and wait between frames.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace ostrel_binding {

// The CPUs this process may run on (its affinity, which taskset, cgroups and
// batch systems narrow), at least 1.
int AvailableCores();

// Workers asked for by an environment variable's text: a whole number from 1
// to kMostWorkers, else 0 (not asked).
int WorkersFromText(const char* text);

class StripPool {
  public:
    static constexpr int kMostWorkers = 64;

    // `workers` in all, the calling thread included: workers - 1 threads are
    // started here, fewer when the system gives fewer.
    explicit StripPool(int workers);
    ~StripPool();
    StripPool(const StripPool&) = delete;
    StripPool& operator=(const StripPool&) = delete;

    // Threads that take part in a Run, the caller's included.
    int workers() const { return static_cast<int>(threads_.size()) + 1; }

    // Calls render(worker, first, end) for disjoint ranges that together
    // cover strips 0 up to `count`, each range on one of the workers
    // (0 .. workers() - 1, the caller being 0), and returns once all are
    // rendered. A worker never runs two ranges at once, so it may keep
    // working memory of its own. One Run at a time.
    //
    // Workers take ranges as they come free, and the caller waits only for
    // ranges taken: when the cores are busy elsewhere (a host running several
    // instances at once), a worker that is not scheduled leaves its share to
    // the others instead of holding the frame up.
    template <typename Render>
    void Run(int64_t count, Render&& render) {
        using Function = std::remove_reference_t<Render>;
        if (count <= 0) return;
        const int64_t chunk = ChunkFor(count);
        Job job{count, chunk, (count + chunk - 1) / chunk,
                const_cast<void*>(static_cast<const void*>(&render)),
                [](void* r, int worker, int64_t first, int64_t end) {
                    (*static_cast<Function*>(r))(worker, first, end);
                }};
        RunJob(job);
    }

  private:
    struct Job {
        int64_t count;
        int64_t chunk;
        int64_t chunks;
        void* render;
        void (*call)(void*, int, int64_t, int64_t);
    };

    int64_t ChunkFor(int64_t count) const;
    void RunJob(const Job& job);
    void Work(uint32_t generation, const Job& job, int worker);
    void Loop(int worker);

    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    Job job_{};                // the current Run's, under mutex_
    uint32_t generation_ = 0;  // counts Runs, under mutex_
    bool stopping_ = false;
    // The Run's generation above the next range to take: a worker that wakes
    // late takes nothing from a Run that is over.
    std::atomic<uint64_t> claim_{0};
    std::atomic<int64_t> ranges_done_{0};
    std::vector<std::thread> threads_;
};

}  // namespace ostrel_binding
