#include "binding_support/strip_pool.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace ostrel_binding {

int AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

int WorkersFromText(const char* text) {
    if (text == nullptr || *text < '0' || *text > '9') return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > StripPool::kMostWorkers) return 0;
    return static_cast<int>(value);
}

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
    // A few ranges a worker, so that one whose strips cost more (detailed
    // lines among flat ones) is evened out by the others taking more.
    const int64_t ranges = static_cast<int64_t>(workers()) * 4;
    const int64_t chunk = count / ranges;
    return chunk > 0 ? chunk : 1;
}

void StripPool::RunJob(const Job& job) {
    if (job.count <= 0) return;
    if (threads_.empty() || job.count == 1) {
        job.call(job.render, 0, 0, job.count);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        next_.store(0, std::memory_order_relaxed);
        busy_ = static_cast<int>(threads_.size());
        ++generation_;
    }
    start_.notify_all();
    Work(job, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
}

void StripPool::Work(const Job& job, int worker) {
    for (;;) {
        const int64_t first = next_.fetch_add(job.chunk, std::memory_order_relaxed);
        if (first >= job.count) return;
        const int64_t end = job.count - first > job.chunk ? first + job.chunk : job.count;
        job.call(job.render, worker, first, end);
    }
}

void StripPool::Loop(int worker) {
    uint64_t seen = 0;
    for (;;) {
        const Job* job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            job = job_;
        }
        Work(*job, worker);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--busy_ == 0) done_.notify_one();
    }
}

}  // namespace ostrel_binding
