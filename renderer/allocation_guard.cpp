#include "renderer/allocation_guard.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace ostrel_render {
namespace {

std::atomic<uint64_t> largest_allowed{0};  // 0: no guard
thread_local uint64_t largest_refused = 0;

// The process's address space now, from /proc.
uint64_t AddressSpaceBytes() {
    std::FILE* status = std::fopen("/proc/self/statm", "r");
    if (status == nullptr) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(status, "%llu", &pages);
    std::fclose(status);
    return read == 1 ? pages * static_cast<uint64_t>(sysconf(_SC_PAGE_SIZE)) : 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Room in the address space for what is not a frame: a thread's stack and
// its malloc arena are reserved whole, and the libraries map more as they go.
constexpr uint64_t kRoom = uint64_t{512} << 20;
constexpr uint64_t kRoomPerThread = uint64_t{80} << 20;

}  // namespace

void GuardAllocations(uint64_t largest, uint64_t total, int threads) {
    largest_allowed.store(largest);
    // Sanitizers reserve terabytes of shadow memory up front.
    if (kSanitized) return;
    const uint64_t now = AddressSpaceBytes();
    if (now == 0) return;
    // The image library's own threads come on top of the workers.
    const uint64_t library_threads = std::max(1u, std::thread::hardware_concurrency());
    const uint64_t limit =
        now + total + kRoom + kRoomPerThread * (static_cast<uint64_t>(threads) + library_threads);
    if (limit < now) return;  // wrapped: no limit is better than a wrong one
    rlimit current;
    if (getrlimit(RLIMIT_AS, &current) != 0) return;
    if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur <= limit) return;
    const rlimit lowered{static_cast<rlim_t>(limit), current.rlim_max};
    setrlimit(RLIMIT_AS, &lowered);
}

bool AllocationAllowed(size_t bytes) {
    const uint64_t largest = largest_allowed.load(std::memory_order_relaxed);
    if (largest == 0 || bytes <= largest) return true;
    largest_refused = std::max<uint64_t>(largest_refused, bytes);
    return false;
}

uint64_t TakeRefusedAllocation() {
    const uint64_t refused = largest_refused;
    largest_refused = 0;
    return refused;
}

}  // namespace ostrel_render
