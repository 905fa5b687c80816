// Every allocation of ostrel-render counted: malloc and its kin, interposed
// here in the program, so that what the image library and its codecs
// allocate (libjpeg's buffers while a file is opened, an encoder's, their
// threads') is inside the memory budget, and every form of operator new
// through them. Only the program links this: the tests and fuzz targets that
// use the renderer's pieces keep the usual allocator.
//
// The blocks come from the C library's allocator, reached by its own names;
// a block's size is what it reports as usable, so a free gives back exactly
// what was counted. Under a sanitizer, whose allocator cannot be reached
// before its runtime is ready, its own functions are called and only the
// largest allocation is checked.
#include <dlfcn.h>
#include <errno.h>
#include <malloc.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "renderer/memory/allocation_guard.h"

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_ALLOCATOR_BELOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define OSTREL_ALLOCATOR_BELOW 1
#endif
#endif

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

using ostrel_render::ReserveAllocation;

struct Allocator {
    void* (*malloc)(size_t);
    void (*free)(void*);
    void* (*calloc)(size_t, size_t);
    void* (*realloc)(void*, size_t);
    void* (*memalign)(size_t, size_t);
    size_t (*usable)(void*);
};

#if defined(OSTREL_ALLOCATOR_BELOW)
constexpr bool kCountedBelow = false;
#else
constexpr bool kCountedBelow = true;
#endif

#if defined(OSTREL_ALLOCATOR_BELOW)
// The sanitizer's own functions, which this program does not replace there.
bool InBootstrap(const void*) { return false; }
void* FromBootstrap(size_t, size_t = 16) { return nullptr; }
size_t BootstrapRoomAfter(const void*) { return 0; }
void* SanitizerMemalign(size_t alignment, size_t bytes) { return ::memalign(alignment, bytes); }
constexpr Allocator kSanitizer{::malloc, ::free, ::calloc, ::realloc, SanitizerMemalign, nullptr};
const Allocator* Below() { return &kSanitizer; }
#else
bool InBootstrap(const void*) { return false; }
void* FromBootstrap(size_t, size_t = 16) { return nullptr; }
size_t BootstrapRoomAfter(const void*) { return 0; }
constexpr Allocator kLibc{__libc_malloc,  __libc_free,     __libc_calloc,
                          __libc_realloc, __libc_memalign, malloc_usable_size};
const Allocator* Below() { return &kLibc; }
#endif

#if defined(OSTREL_ALLOCATOR_BELOW)
// The sanitizer's allocator answers no size before its runtime is ready:
// only the largest allocation is checked, nothing is counted.
size_t Usable(const Allocator*, void*) { return 0; }
#else
size_t Usable(const Allocator* below, void* block) {
    return block == nullptr || InBootstrap(block) ? 0 : below->usable(block);
}
#endif

void Adjust(int64_t delta) {
    if (kCountedBelow) ostrel_render::AdjustHeldBytes(delta);
}

// Counts a new block: `reserved` bytes were noted held before it was made.
void* Counted(const Allocator* below, void* block, size_t reserved) {
    if (block == nullptr) {
        Adjust(-static_cast<int64_t>(reserved));
        errno = ENOMEM;
        return nullptr;
    }
    Adjust(static_cast<int64_t>(Usable(below, block)) - static_cast<int64_t>(reserved));
    return block;
}

void* Refused() {
    errno = ENOMEM;
    return nullptr;
}

void* Aligned(size_t alignment, size_t bytes) {
    const Allocator* below = Below();
    if (below == nullptr) return FromBootstrap(bytes, alignment < 16 ? 16 : alignment);
    if (!ReserveAllocation(bytes, kCountedBelow ? bytes : 0)) return Refused();
    return Counted(below, below->memalign(alignment, bytes), bytes);
}

bool IsPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

namespace {

void* Counted_malloc(size_t bytes) {
    const Allocator* below = Below();
    if (below == nullptr) return FromBootstrap(bytes);
    if (!ReserveAllocation(bytes, kCountedBelow ? bytes : 0)) return Refused();
    return Counted(below, below->malloc(bytes), bytes);
}

void Counted_free(void* block) {
    if (block == nullptr || InBootstrap(block)) return;
    const Allocator* below = Below();
    Adjust(-static_cast<int64_t>(Usable(below, block)));
    below->free(block);
}

void* Counted_calloc(size_t count, size_t size) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) return Refused();
    const Allocator* below = Below();
    if (below == nullptr) {
        void* block = FromBootstrap(bytes);  // static: already zero
        return block;
    }
    if (!ReserveAllocation(bytes, kCountedBelow ? bytes : 0)) return Refused();
    return Counted(below, below->calloc(count, size), bytes);
}

void* Counted_realloc(void* block, size_t bytes) {
    const Allocator* below = Below();
    if (block == nullptr) return Counted_malloc(bytes);
    if (InBootstrap(block) || below == nullptr) {
        // Moved out of the bootstrap blocks, whose size is not kept: copy
        // what can be there.
        void* moved = Counted_malloc(bytes);
        if (moved != nullptr && InBootstrap(block)) {
            const size_t room = BootstrapRoomAfter(block);
            memcpy(moved, block, bytes < room ? bytes : room);
        }
        return moved;
    }
    if (bytes == 0) {
        Counted_free(block);
        return nullptr;
    }
    const size_t old = Usable(below, block);
    const size_t growth = bytes > old ? bytes - old : 0;
    if (!ReserveAllocation(bytes, kCountedBelow ? growth : 0)) return Refused();
    void* moved = below->realloc(block, bytes);
    if (moved == nullptr) {
        Adjust(-static_cast<int64_t>(growth));
        errno = ENOMEM;
        return nullptr;
    }
    Adjust(static_cast<int64_t>(Usable(below, moved)) - static_cast<int64_t>(old) -
                    static_cast<int64_t>(growth));
    return moved;
}

void* Counted_reallocarray(void* block, size_t count, size_t size) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) return Refused();
    return Counted_realloc(block, bytes);
}

void* Counted_memalign(size_t alignment, size_t bytes) { return Aligned(alignment, bytes); }

void* Counted_aligned_alloc(size_t alignment, size_t bytes) {
    if (!IsPowerOfTwo(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return Aligned(alignment, bytes);
}

int Counted_posix_memalign(void** block, size_t alignment, size_t bytes) {
    if (!IsPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    void* made = Aligned(alignment, bytes);
    if (made == nullptr) return ENOMEM;
    *block = made;
    return 0;
}

void* Counted_valloc(size_t bytes) { return Aligned(static_cast<size_t>(getpagesize()), bytes); }

void* Counted_pvalloc(size_t bytes) {
    const size_t page = static_cast<size_t>(getpagesize());
    return Aligned(page, (bytes + page - 1) / page * page);
}

}  // namespace

// Interposed in the program. Under a sanitizer, whose allocator cannot be
// reached before its runtime is ready, only operator new and delete are
// counted.
#if !defined(OSTREL_ALLOCATOR_BELOW)
extern "C" {
void* malloc(size_t bytes) { return Counted_malloc(bytes); }
void free(void* block) { Counted_free(block); }
void* calloc(size_t count, size_t size) { return Counted_calloc(count, size); }
void* realloc(void* block, size_t bytes) { return Counted_realloc(block, bytes); }
void* reallocarray(void* block, size_t count, size_t size) {
    return Counted_reallocarray(block, count, size);
}
void* memalign(size_t alignment, size_t bytes) { return Counted_memalign(alignment, bytes); }
void* aligned_alloc(size_t alignment, size_t bytes) {
    return Counted_aligned_alloc(alignment, bytes);
}
int posix_memalign(void** block, size_t alignment, size_t bytes) {
    return Counted_posix_memalign(block, alignment, bytes);
}
void* valloc(size_t bytes) { return Counted_valloc(bytes); }
void* pvalloc(size_t bytes) { return Counted_pvalloc(bytes); }
}  // extern "C"
#endif

namespace {
// Counted from the first allocation on; the renderer asks.
const bool kNoted = (ostrel_render::NoteAllocationsCounted(), true);
}  // namespace

// Every form of operator new and delete through the counted allocator, so
// that each block is freed by the allocator that made it, whichever runtime
// (a sanitizer's) sits below.
void* operator new(std::size_t bytes) {
    if (void* block = Counted_malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}

void* operator new(std::size_t bytes, std::align_val_t alignment) {
    const std::size_t align = static_cast<std::size_t>(alignment);
    if (void* block = Aligned(align < sizeof(void*) ? sizeof(void*) : align, bytes == 0 ? 1 : bytes))
        return block;
    throw std::bad_alloc();
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return Counted_malloc(bytes == 0 ? 1 : bytes);
}

void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(bytes, alignment);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t bytes) { return ::operator new(bytes); }
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
    return ::operator new(bytes, alignment);
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept {
    return ::operator new(bytes, tag);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment,
                     const std::nothrow_t& tag) noexcept {
    return ::operator new(bytes, alignment, tag);
}

void operator delete(void* block) noexcept { Counted_free(block); }
void operator delete(void* block, std::size_t) noexcept { Counted_free(block); }
void operator delete(void* block, std::align_val_t) noexcept { Counted_free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Counted_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Counted_free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Counted_free(block); }
void operator delete[](void* block) noexcept { Counted_free(block); }
void operator delete[](void* block, std::size_t) noexcept { Counted_free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Counted_free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Counted_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Counted_free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Counted_free(block);
}
