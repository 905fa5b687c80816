// The Windows DLL's own C runtime, run natively: the string and memory
// functions and the heap, atexit and thread-key functions, built from the
// DLL's sources under other names (ostrel_rt_memcpy, ostrel_rt16_malloc...)
// so that they do not replace the C library's. The heap functions are built
// twice, as on x86-64 (the heap aligns to 16) and as on i386 (it aligns to
// 8 and they over-allocate), over the stand-in KERNEL32 below.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/plugin_windows/native_runtime/windows.h"

extern "C" {
// C linkage keeps these names unmangled so they match the runtime functions built natively; each
// takes the same arguments as its C library namesake and is tested against that namesake's rules
// below.
void* ostrel_rt_memcpy(void* destination, const void* source, size_t count);
void* ostrel_rt_memmove(void* destination, const void* source, size_t count);
void* ostrel_rt_memset(void* destination, int value, size_t count);
int ostrel_rt_memcmp(const void* first, const void* second, size_t count);
size_t ostrel_rt_strlen(const char* text);
int ostrel_rt_strncmp(const char* first, const char* second, size_t count);
int ostrel_rt_strcmp(const char* first, const char* second);
}

// Token pasting gives one set of names per heap build: OSTREL_RUNTIME_VARIANT(16) declares
// ostrel_rt16_malloc and the rest, plus ostrel_runtime16::RunExitFunctions and
// RunThreadKeyDestructors, which the tests call directly to run what atexit and the thread-key
// registration stored.
#define OSTREL_RUNTIME_VARIANT(alignment)                                                   \
    extern "C" {                                                                            \
    void* ostrel_rt##alignment##_malloc(size_t size);                                       \
    void* ostrel_rt##alignment##_calloc(size_t count, size_t size);                         \
    void ostrel_rt##alignment##_free(void* block);                                          \
    void* ostrel_rt##alignment##_realloc(void* block, size_t size);                         \
    [[noreturn]] void ostrel_rt##alignment##_abort(void);                                   \
    int ostrel_rt##alignment##_atexit(void (*function)(void));                              \
    int ostrel_rt##alignment##_mingwthr_key_dtor(DWORD key, void (*destructor)(void*));     \
    }                                                                                       \
    namespace ostrel_runtime##alignment {                                                   \
    void RunThreadKeyDestructors();                                                         \
    void RunExitFunctions();                                                                \
    }
OSTREL_RUNTIME_VARIANT(16)
OSTREL_RUNTIME_VARIANT(8)

// ---- The stand-in KERNEL32 ---------------------------------------------------

namespace kernel32 {

// The heap hands out base + offset, so HeapFree needs the base to give the real allocation back to
// free; size is what HeapSize reports, without the offset.
struct Block {
    void* base;
    size_t size;
};

// Blocks lie `offset` bytes into a 16-aligned allocation of exactly offset +
// size bytes: 16 gives blocks aligned to 16, 8 blocks aligned to 8 only.
size_t offset = 16;
// Makes every HeapAlloc return null, to test how the runtime handles a refused allocation.
bool refuse_allocations = false;
// Makes HeapSize report failure for every block.
bool refuse_sizes = false;
// Counts every HeapAlloc call, refused ones included, so a test can tell whether the runtime asked
// the heap at all.
int allocation_calls = 0;
// HeapFree calls for pointers the heap never gave out; TearDown requires zero.
int unknown_frees = 0;
// Every live block, keyed by the pointer handed out; TearDown requires it to be empty.
std::map<const void*, Block> blocks;
// Reads through operator[] insert a null entry, so a key never set reads as null.
std::map<DWORD, void*> thread_values;

// A fresh block that is not zeroed holds this in every byte.
constexpr unsigned char kFresh = 0xCD;

// Leaves blocks and thread_values alone, so a block one test leaks stays visible; TearDown checks
// before it resets.
void Reset(size_t block_offset) {
    offset = block_offset;
    refuse_allocations = refuse_sizes = false;
    allocation_calls = unknown_frees = 0;
}

}  // namespace kernel32

extern "C" {

// Any non-null handle serves, since none of these functions look at it.
HANDLE GetProcessHeap(void) { return &kernel32::blocks; }

// The count is taken before the refusal so refused calls count too. With base 0x1000 and offset 8
// the block is 0x1008, aligned to 8 but not 16; malloc's base must be 16-aligned for that to hold,
// hence the abort. Requests above 1 GiB are refused, so a huge size that reaches the heap still
// fails.
LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T size) {
    ++kernel32::allocation_calls;
    if (kernel32::refuse_allocations || size > (SIZE_T{1} << 30)) return nullptr;
    void* base = malloc(kernel32::offset + size);
    if (base == nullptr || reinterpret_cast<uintptr_t>(base) % 16 != 0) abort();
    unsigned char* block = static_cast<unsigned char*>(base) + kernel32::offset;
    memset(block, (flags & HEAP_ZERO_MEMORY) ? 0 : kernel32::kFresh, size);
    kernel32::blocks[block] = kernel32::Block{base, size};
    return block;
}

// An unknown pointer is counted and left alone, never passed to free.
BOOL HeapFree(HANDLE, DWORD, LPVOID block) {
    const auto found = kernel32::blocks.find(block);
    if (found == kernel32::blocks.end()) {
        ++kernel32::unknown_frees;
        return 0;
    }
    free(found->second.base);
    kernel32::blocks.erase(found);
    return 1;
}

// (SIZE_T)-1 is the failure value for both a refused call and a pointer the heap did not give.
SIZE_T HeapSize(HANDLE, DWORD, LPCVOID block) {
    const auto found = kernel32::blocks.find(block);
    if (kernel32::refuse_sizes || found == kernel32::blocks.end()) return static_cast<SIZE_T>(-1);
    return found->second.size;
}

HANDLE GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(-1); }

// _exit skips atexit handlers and stdio flushing, so the exit status is the code given and nothing
// buffered gets printed.
BOOL TerminateProcess(HANDLE, UINT exit_code) { _exit(static_cast<int>(exit_code)); }

// No-ops: the tests run on one thread.
void AcquireSRWLockExclusive(SRWLOCK*) {}
void ReleaseSRWLockExclusive(SRWLOCK*) {}

LPVOID TlsGetValue(DWORD key) { return kernel32::thread_values[key]; }

BOOL TlsSetValue(DWORD key, LPVOID value) {
    kernel32::thread_values[key] = value;
    return 1;
}

}  // extern "C"

namespace {

// Only the sign of a comparison is specified, so results are reduced to -1, 0 or 1 before
// checking: Sign(-7) is -1.
int Sign(int value) { return (value > 0) - (value < 0); }

// ---- String and memory functions ---------------------------------------------

struct MoveCase {
    const char* name;
    size_t to, from, count;
    const char* expected;
};

// Forward: copying "abcdef" from 0 to 2 gives "ab" + "abcdef" + "ij"; a naive front-to-back copy
// would instead repeat "ab". Backward: "defghi" from 3 to 0 leaves "ghij" behind it.
TEST(WindowsRuntimeStrings, MemmoveCopiesOverlappingBytesEitherWay) {
    const MoveCase cases[] = {
        {"forward over its own source", 2, 0, 6, "abab" "cdefij"},
        {"backward over its own source", 0, 3, 6, "defghigh" "ij"},
        {"by one", 1, 0, 9, "aabcdefghi"},
        {"onto itself", 4, 4, 5, "abcdefghij"},
        {"nothing", 0, 5, 0, "abcdefghij"},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[] = "abcdefghij";
        // memmove must return the destination.
        EXPECT_EQ(ostrel_rt_memmove(buffer + c.to, buffer + c.from, c.count), buffer + c.to);
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(WindowsRuntimeStrings, MemcpyAndMemsetWriteExactlyTheirCount) {
    char target[] = "..........";
    EXPECT_EQ(ostrel_rt_memcpy(target + 2, "wxyz", 3), target + 2);
    EXPECT_STREQ(target, "..wxy.....");
    // The value is taken as an unsigned char.
    EXPECT_EQ(ostrel_rt_memset(target + 6, 0x100 + 'q', 3), target + 6);
    EXPECT_STREQ(target, "..wxy.qqq.");
    // A count of zero must write nothing.
    ostrel_rt_memset(target, 'z', 0);
    ostrel_rt_memcpy(target, "zz", 0);
    EXPECT_STREQ(target, "..wxy.qqq.");
}

struct CompareCase {
    const char* first;
    const char* second;
    size_t count;
    int sign;
};

// "\x80" against "\x01" must be positive: bytes compare as unsigned, and 0x80 read as a signed
// char would come out negative. "a\0b" against "a\0c" shows memcmp does not stop at a NUL.
TEST(WindowsRuntimeStrings, MemcmpComparesUnsignedBytesUpToItsCount) {
    const CompareCase cases[] = {
        {"abc", "abd", 3, -1},    {"abd", "abc", 3, 1},      {"abc", "abd", 2, 0},
        {"\x80", "\x01", 1, 1},   {"\x01", "\xff", 1, -1},   {"a\0b", "a\0c", 3, -1},
        {"xyz", "abc", 0, 0},
    };
    for (const CompareCase& c : cases) {
        // The count-length string keeps embedded NULs in the trace.
        SCOPED_TRACE(std::string(c.first, c.count) + " / " + std::string(c.second, c.count));
        EXPECT_EQ(Sign(ostrel_rt_memcmp(c.first, c.second, c.count)), c.sign);
    }
}

// "ab" against "abc" with count 5 is negative because the terminating 0 of "ab" meets 'c'; "a\0x"
// against "a\0y" is equal because comparison stops at the NUL.
TEST(WindowsRuntimeStrings, StrncmpStopsAtTheEndOfTheTextOrTheCount) {
    const CompareCase cases[] = {
        {"abc", "abd", 3, -1},  {"abd", "abc", 3, 1},    {"abc", "abd", 2, 0},
        {"ab", "abc", 5, -1},   {"abc", "ab", 5, 1},     {"a\0x", "a\0y", 3, 0},
        {"\x80", "\x01", 1, 1}, {"same", "same", 100, 0}, {"xyz", "abc", 0, 0},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second + " count " + std::to_string(c.count));
        EXPECT_EQ(Sign(ostrel_rt_strncmp(c.first, c.second, c.count)), c.sign);
    }
    EXPECT_LT(ostrel_rt_strcmp("abc", "abcd"), 0);
    EXPECT_GT(ostrel_rt_strcmp("b", "abcd"), 0);
    EXPECT_EQ(ostrel_rt_strcmp("", ""), 0);
    EXPECT_EQ(ostrel_rt_strlen(""), 0u);
    // The length ends at the first NUL.
    EXPECT_EQ(ostrel_rt_strlen("abc\0def"), 3u);
}

// ---- Heap, atexit and thread keys, as built for each Windows target ----------

struct Variant {
    // Also the test-name suffix given by VariantName.
    const char* name;
    // The offsets of the stand-in heap's blocks that the target's heap may give.
    std::vector<size_t> heap_offsets;
    // The remaining fields are filled, in this order, by OSTREL_VARIANT_FUNCTIONS.
    void* (*malloc)(size_t);
    void* (*calloc)(size_t, size_t);
    void (*free)(void*);
    void* (*realloc)(void*, size_t);
    void (*abort)(void);
    int (*atexit)(void (*)(void));
    int (*key_dtor)(DWORD, void (*)(void*));
    void (*run_thread_key_destructors)();
    void (*run_exit_functions)();
};

std::string VariantName(const ::testing::TestParamInfo<Variant>& info) { return info.param.name; }
void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

class WindowsRuntimeHeap : public ::testing::TestWithParam<Variant> {
  protected:
    // Runs after every test, so a leak or a stray free fails the test that caused it; Reset(16)
    // then restores the default offset and clears the flags and counters.
    void TearDown() override {
        EXPECT_EQ(kernel32::unknown_frees, 0) << "a block freed that the heap did not give";
        EXPECT_TRUE(kernel32::blocks.empty()) << kernel32::blocks.size() << " blocks not freed";
        kernel32::Reset(16);
    }
};

// True for size zero.
bool AllBytesAre(const void* block, size_t size, unsigned char value) {
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

// Under the i386 build the heap may give blocks at offset 8, yet the runtime must still return
// 16-aligned pointers and free the exact pointer the heap gave, or unknown_frees rises. Size 0
// must still give a block.
TEST_P(WindowsRuntimeHeap, BlocksAreAlignedTo16AndFreedWhereTheHeapGaveThem) {
    const Variant& v = GetParam();
    for (size_t offset : v.heap_offsets) {
        for (size_t size : {0u, 1u, 15u, 16u, 17u, 1000u}) {
            SCOPED_TRACE("heap offset " + std::to_string(offset) + ", size " + std::to_string(size));
            kernel32::Reset(offset);
            void* block = v.malloc(size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
            // Writes the whole requested size, so the block must really hold that many bytes.
            memset(block, 0x5A, size);
            v.free(block);
            EXPECT_TRUE(kernel32::blocks.empty());
        }
    }
    const int calls = kernel32::allocation_calls;
    // free(nullptr) must not allocate; a HeapFree of null would raise unknown_frees and fail
    // TearDown.
    v.free(nullptr);
    EXPECT_EQ(kernel32::allocation_calls, calls);
}

TEST_P(WindowsRuntimeHeap, AllocationFailuresGiveNullAndKeepTheOldBlock) {
    const Variant& v = GetParam();
    for (size_t offset : v.heap_offsets) {
        SCOPED_TRACE("heap offset " + std::to_string(offset));
        kernel32::Reset(offset);
        EXPECT_EQ(v.malloc(SIZE_MAX), nullptr);
        // A size near SIZE_MAX must not wrap to a small request if the runtime adds room of its
        // own.
        EXPECT_EQ(v.malloc(SIZE_MAX - 8), nullptr);
        // A product that overflows is refused before the heap is asked.
        const int calls = kernel32::allocation_calls;
        // (SIZE_MAX / 2) * 3 overflows size_t.
        EXPECT_EQ(v.calloc(SIZE_MAX / 2, 3), nullptr);
        EXPECT_EQ(kernel32::allocation_calls, calls);

        char* block = static_cast<char*>(v.malloc(8));
        ASSERT_NE(block, nullptr);
        // Seven characters plus the NUL fill the 8 bytes exactly.
        memcpy(block, "keepme!", 8);
        kernel32::refuse_allocations = true;
        EXPECT_EQ(v.malloc(1), nullptr);
        EXPECT_EQ(v.calloc(2, 2), nullptr);
        EXPECT_EQ(v.realloc(block, 100), nullptr);
        kernel32::refuse_allocations = false;
        // With HeapSize failing, realloc must also return null and leave the block as it was.
        kernel32::refuse_sizes = true;
        EXPECT_EQ(v.realloc(block, 100), nullptr);
        kernel32::refuse_sizes = false;
        // Still the caller's, intact.
        EXPECT_STREQ(block, "keepme!");
        // Only the original block is live: no failed attempt left a block behind.
        EXPECT_EQ(kernel32::blocks.size(), 1u);
        v.free(block);
    }
}

TEST_P(WindowsRuntimeHeap, CallocZeroesAndReallocKeepsWhatFits) {
    const Variant& v = GetParam();
    for (size_t offset : v.heap_offsets) {
        SCOPED_TRACE("heap offset " + std::to_string(offset));
        kernel32::Reset(offset);
        // 7 * 9 = 63 bytes, all of which must be zero.
        void* zeroed = v.calloc(7, 9);
        ASSERT_NE(zeroed, nullptr);
        EXPECT_TRUE(AllBytesAre(zeroed, 63, 0));
        v.free(zeroed);

        // A null block makes realloc allocate.
        char* block = static_cast<char*>(v.realloc(nullptr, 5));
        ASSERT_NE(block, nullptr);
        memcpy(block, "abcde", 5);
        char* grown = static_cast<char*>(v.realloc(block, 40));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(std::string(grown, 5), "abcde");
        EXPECT_EQ(kernel32::blocks.size(), 1u);  // the old block was given back
        // Nothing from past the old block was copied in.
        EXPECT_TRUE(AllBytesAre(grown + 5, 35, kernel32::kFresh));
        char* shrunk = static_cast<char*>(v.realloc(grown, 3));
        ASSERT_NE(shrunk, nullptr);
        EXPECT_EQ(std::string(shrunk, 3), "abc");
        // Size zero frees the block and gives null.
        EXPECT_EQ(v.realloc(shrunk, 0), nullptr);  // frees it
        EXPECT_TRUE(kernel32::blocks.empty());
    }
}

// Each RecordExit<N> is a distinct function that appends its N, so the run order can be read back.
std::vector<int> exit_order;
template <int N>
void RecordExit() {
    exit_order.push_back(N);
}

TEST_P(WindowsRuntimeHeap, ExitFunctionsRunLastFirstAndTheRegistryIsBounded) {
    const Variant& v = GetParam();
    exit_order.clear();
    EXPECT_EQ(v.atexit(RecordExit<1>), 0);
    EXPECT_EQ(v.atexit(RecordExit<2>), 0);
    int registered = 2;
    // Registers until refused; with 1 and 2 first, the limit of 32 leaves 30 copies of
    // RecordExit<3>, which run first, so indexes 30 and 31 are 2 and 1.
    while (v.atexit(RecordExit<3>) == 0) {
        // Stops an unbounded registry from looping forever.
        ASSERT_LT(++registered, 1000);
    }
    EXPECT_EQ(registered, 32);
    v.run_exit_functions();
    ASSERT_EQ(exit_order.size(), 32u);
    EXPECT_EQ(exit_order[30], 2);
    EXPECT_EQ(exit_order[31], 1);
    // Each ran once: the registry is empty again.
    v.run_exit_functions();
    EXPECT_EQ(exit_order.size(), 32u);
}

std::vector<void*> destroyed;
void RecordDestroyed(void* value) { destroyed.push_back(value); }

// Key 41 has no destructor, and 43 holds null, so only 42's and 44's values reach RecordDestroyed,
// in that order; 42's value is then null, and a second run adds nothing.
TEST_P(WindowsRuntimeHeap, ThreadKeyDestructorsGetTheThreadsValuesOnce) {
    const Variant& v = GetParam();
    destroyed.clear();
    int first = 1, second = 2;
    EXPECT_EQ(v.key_dtor(41, nullptr), 0);  // nothing to register
    EXPECT_EQ(v.key_dtor(42, RecordDestroyed), 0);
    EXPECT_EQ(v.key_dtor(43, RecordDestroyed), 0);
    EXPECT_EQ(v.key_dtor(44, RecordDestroyed), 0);
    TlsSetValue(41, &first);
    TlsSetValue(42, &first);
    TlsSetValue(43, nullptr);
    TlsSetValue(44, &second);
    v.run_thread_key_destructors();
    EXPECT_EQ(destroyed, (std::vector<void*>{&first, &second}));
    EXPECT_EQ(TlsGetValue(42), nullptr);
    EXPECT_EQ(TlsGetValue(41), &first);  // not registered: left alone
    v.run_thread_key_destructors();
    EXPECT_EQ(destroyed.size(), 2u);
}

TEST_P(WindowsRuntimeHeap, AbortEndsTheProcessWithStatus3AndNoMessage) {
    // The child must exit with status 3; "^$" requires nothing on stderr.
    EXPECT_EXIT(GetParam().abort(), ::testing::ExitedWithCode(3), "^$");
}

// The order must match Variant's fields after name and heap_offsets.
#define OSTREL_VARIANT_FUNCTIONS(alignment)                                                   \
    ostrel_rt##alignment##_malloc, ostrel_rt##alignment##_calloc, ostrel_rt##alignment##_free, \
        ostrel_rt##alignment##_realloc, ostrel_rt##alignment##_abort,                          \
        ostrel_rt##alignment##_atexit, ostrel_rt##alignment##_mingwthr_key_dtor,               \
        ostrel_runtime##alignment::RunThreadKeyDestructors,                                    \
        ostrel_runtime##alignment::RunExitFunctions

// The i386 build is run against heap offsets 8 and 16, the x86-64 build only against 16, where
// that heap aligns to 16.
INSTANTIATE_TEST_SUITE_P(
    Targets, WindowsRuntimeHeap,
    ::testing::Values(Variant{"X86_64HeapAlignsTo16", {16}, OSTREL_VARIANT_FUNCTIONS(16)},
                      Variant{"I386HeapAlignsTo8", {8, 16}, OSTREL_VARIANT_FUNCTIONS(8)}),
    VariantName);

}  // namespace
