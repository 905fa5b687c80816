/*
 * Runs a count of strips in ranges spread over worker threads plus the calling thread. RunJob
 * publishes a job under the mutex, wakes the workers in Loop, then works as worker 0. The shared
 * atomic claim_ holds the job's generation in its high 32 bits and the next range index in its low
 * 32 bits, so each range is claimed once. The caller returns only after ranges_done_ reaches the
 * job's range count. The destructor sets stopping_ and joins every thread.
 */
#include "binding_support/strip_pool.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace ostrel_binding {

// Counts the CPUs this process may run on; 1 when the affinity cannot be read.
int AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

// Gives 0 for text that is not wholly digits within 1..kMostWorkers, such as "8x", " 8" or "0".
int WorkersFromText(const char* text) {
    if (text == nullptr || *text < '0' || *text > '9') return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > StripPool::kMostWorkers) return 0;
    return static_cast<int>(value);
}

// Starts threads numbered from 1, because worker 0 is whichever thread calls RunJob.
StripPool::StripPool(int workers) {
    if (workers > kMostWorkers) workers = kMostWorkers;
    for (int worker = 1; worker < workers; ++worker) {
        try {
            threads_.emplace_back(&StripPool::Loop, this, worker);
        } catch (const std::system_error&) {
            break;  // the workers started so far do all the strips
        }
    }
}

StripPool::~StripPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

int64_t StripPool::ChunkFor(int64_t count) const {
    // Many ranges a worker, so that one whose strips cost more (detailed
    // lines among flat ones), or that the system leaves waiting, is evened
    // out by the others taking more: a frame ends at most one small range
    // after its work is done. A range costs one atomic exchange.
    const int64_t ranges = static_cast<int64_t>(workers()) * 16;
    // For example, 1000 strips on 4 workers give 64 ranges and a chunk of 15.
    const int64_t chunk = count / ranges;
    return chunk > 0 ? chunk : 1;
}

void StripPool::RunJob(const Job& job) {
    if (threads_.empty() || job.chunks == 1) {
        job.call(job.render, 0, 0, job.count);
        return;
    }
    uint32_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = ++generation_;
        job_ = job;
        ranges_done_.store(0);
        // A worker still holding an older generation sees the mismatch and stops claiming.
        claim_.store(uint64_t{generation} << 32);
    }
    start_.notify_all();
    Work(generation, job, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for finished ranges, not claimed ones, because other workers may still be painting.
    done_.wait(lock, [&] { return ranges_done_.load() == job.chunks; });
}

void StripPool::Work(uint32_t generation, const Job& job, int worker) {
    for (;;) {
        uint64_t claim = claim_.load();
        do {
            if (static_cast<uint32_t>(claim >> 32) != generation ||
                static_cast<int64_t>(claim & 0xFFFFFFFFu) >= job.chunks) {
                return;
            }
        } while (!claim_.compare_exchange_weak(claim, claim + 1));
        const int64_t first = static_cast<int64_t>(claim & 0xFFFFFFFFu) * job.chunk;
        const int64_t end = job.count - first > job.chunk ? first + job.chunk : job.count;
        job.call(job.render, worker, first, end);
        // The mutex keeps this notify from slipping between the caller's check and its wait.
        if (ranges_done_.fetch_add(1) + 1 == job.chunks) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

void StripPool::Loop(int worker) {
    uint32_t seen = 0;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A worker that sleeps through a generation picks up the latest job; Work returns at
            // once if that job has already ended.
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            job = job_;
        }
        Work(seen, job, worker);
    }
}

}  // namespace ostrel_binding
