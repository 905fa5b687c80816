#include "renderer/allocation_guard.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace ostrel_render {
namespace {

// All constant-initialised: the allocator uses them before any constructor
// has run.
std::atomic<uint64_t> largest_allowed{0};  // 0: no guard
std::atomic<uint64_t> total_allowed{UINT64_MAX};
std::atomic<int64_t> held_bytes{0};
std::atomic<bool> counted{false};
thread_local RefusedAllocation refused_here;
// The refusals on other threads (a codec's own): the bytes, the top bit set
// when refused by the whole budget.
std::atomic<uint64_t> refused_elsewhere{0};
constexpr uint64_t kOverTotalBit = uint64_t{1} << 63;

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

// Room in the address space for what the allocator does not count: a
// thread's stack and its malloc arena are reserved whole, the libraries map
// more as they go. Measured: a 3840x2160 8-bit render under a 256 MiB budget
// maps 169 MiB beyond what it had at the start, 66 MiB of them counted
// frames; the limit leaves it about 450 MiB more.
constexpr uint64_t kRoom = uint64_t{128} << 20;
constexpr uint64_t kRoomPerThread = uint64_t{80} << 20;

// Tables that the libraries make once, when first needed (OpenImageIO's Exif
// names while a TIFF is closed), and cannot fail to make without aborting.
constexpr uint64_t kLibraryTables = uint64_t{16} << 20;

void Refuse(size_t bytes, bool over_total) {
    if (bytes >= refused_here.bytes) refused_here = RefusedAllocation{bytes, over_total};
    refused_elsewhere.store((bytes & ~kOverTotalBit) | (over_total ? kOverTotalBit : 0),
                            std::memory_order_relaxed);
}

}  // namespace

void GuardAllocations(uint64_t largest, uint64_t total, int threads) {
    const int64_t held = std::max<int64_t>(0, held_bytes.load());
    const uint64_t total_limit = static_cast<uint64_t>(held) + total + kLibraryTables;
    total_allowed.store(total_limit < total ? UINT64_MAX : total_limit);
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

RefusedAllocation TakeRefusedAllocation() {
    RefusedAllocation refused = refused_here;
    refused_here = RefusedAllocation{};
    const uint64_t elsewhere = refused_elsewhere.exchange(0, std::memory_order_relaxed);
    if (refused.bytes == 0 && elsewhere != 0)
        refused = RefusedAllocation{elsewhere & ~kOverTotalBit, (elsewhere & kOverTotalBit) != 0};
    return refused;
}

bool AllocationsCounted() { return counted.load(std::memory_order_relaxed); }

uint64_t HeldBytes() { return static_cast<uint64_t>(std::max<int64_t>(0, held_bytes.load())); }

bool ReserveAllocation(size_t bytes, size_t added) {
    const uint64_t largest = largest_allowed.load(std::memory_order_relaxed);
    if (largest != 0 && bytes > largest) {
        Refuse(bytes, false);
        return false;
    }
    const int64_t signed_bytes = static_cast<int64_t>(std::min<size_t>(added, INT64_MAX / 4));
    const int64_t before = held_bytes.fetch_add(signed_bytes, std::memory_order_relaxed);
    const uint64_t after = static_cast<uint64_t>(std::max<int64_t>(0, before + signed_bytes));
    if (after > total_allowed.load(std::memory_order_relaxed)) {
        held_bytes.fetch_sub(signed_bytes, std::memory_order_relaxed);
        Refuse(bytes, true);
        return false;
    }
    return true;
}

void AdjustHeldBytes(int64_t delta) { held_bytes.fetch_add(delta, std::memory_order_relaxed); }

void NoteAllocationsCounted() { counted.store(true, std::memory_order_relaxed); }

}  // namespace ostrel_render
