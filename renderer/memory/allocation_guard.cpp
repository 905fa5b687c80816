#include "renderer/memory/allocation_guard.h"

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
uint64_t largest_allowed_raw = 0;  // 0: no guard
uint64_t total_allowed_raw = UINT64_MAX;
int64_t held_raw = 0;
bool counted_raw = false;
thread_local RefusedAllocation refused_here;
// The refusals on other threads (a codec's own): the bytes, the top bit set
// when refused by the whole budget.
uint64_t refused_elsewhere_raw = 0;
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
    __atomic_store_n(&refused_elsewhere_raw,
                     (bytes & ~kOverTotalBit) | (over_total ? kOverTotalBit : 0), __ATOMIC_RELAXED);
}

}  // namespace

void GuardAllocations(uint64_t largest, uint64_t total, int threads) {
    const int64_t held = std::max<int64_t>(0, __atomic_load_n(&held_raw, __ATOMIC_RELAXED));
    const uint64_t total_limit = static_cast<uint64_t>(held) + total + kLibraryTables;
    __atomic_store_n(&total_allowed_raw, total_limit < total ? UINT64_MAX : total_limit,
                     __ATOMIC_RELAXED);
    __atomic_store_n(&largest_allowed_raw, largest, __ATOMIC_RELAXED);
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
    const uint64_t elsewhere = __atomic_exchange_n(&refused_elsewhere_raw, 0, __ATOMIC_RELAXED);
    if (refused.bytes == 0 && elsewhere != 0)
        refused = RefusedAllocation{elsewhere & ~kOverTotalBit, (elsewhere & kOverTotalBit) != 0};
    return refused;
}

bool AllocationsCounted() { return __atomic_load_n(&counted_raw, __ATOMIC_RELAXED); }

uint64_t HeldBytes() {
    return static_cast<uint64_t>(std::max<int64_t>(0, __atomic_load_n(&held_raw, __ATOMIC_RELAXED)));
}

// Through the compiler's builtins, never a library template: the allocator
// runs before a sanitizer's runtime is ready, and a template may come from
// an instrumented object.
bool ReserveAllocation(size_t bytes, size_t added) {
    const uint64_t largest = __atomic_load_n(&largest_allowed_raw, __ATOMIC_RELAXED);
    if (largest != 0 && bytes > largest) {
        Refuse(bytes, false);
        return false;
    }
    const int64_t signed_added =
        static_cast<int64_t>(added < uint64_t{INT64_MAX / 4} ? added : uint64_t{INT64_MAX / 4});
    const int64_t after = __atomic_add_fetch(&held_raw, signed_added, __ATOMIC_RELAXED);
    if (after > 0 &&
        static_cast<uint64_t>(after) > __atomic_load_n(&total_allowed_raw, __ATOMIC_RELAXED)) {
        __atomic_sub_fetch(&held_raw, signed_added, __ATOMIC_RELAXED);
        Refuse(bytes, true);
        return false;
    }
    return true;
}

void AdjustHeldBytes(int64_t delta) { __atomic_add_fetch(&held_raw, delta, __ATOMIC_RELAXED); }

void NoteAllocationsCounted() { __atomic_store_n(&counted_raw, true, __ATOMIC_RELAXED); }

}  // namespace ostrel_render
