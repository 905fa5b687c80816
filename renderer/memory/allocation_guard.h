// The backstop behind the header checks: every allocation of the process
// (malloc and its kin, every operator new, whoever calls them: the renderer,
// the image library, the codecs below it, their threads) is counted by the
// allocator that the program interposes (counted_allocation.cpp). Once
// guarded, no single allocation may exceed a frame's budget, and the bytes
// held may not exceed the whole budget above what the libraries held when
// the guard began. The address space is limited as well, for what does not
// come through the allocator (thread stacks, a library's own mappings). A
// refused allocation is a clear error. Sanitizer builds, whose allocator
// cannot be interposed before its runtime is ready, check the largest
// allocation of operator new only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel_render {

// From here on, an allocation larger than `largest`, or one that would take
// the bytes held past what they are now plus `total`, fails (malloc gives
// null, new throws std::bad_alloc). Outside sanitizer builds the address
// space is limited to what it is now plus `total` and room for `threads`
// more threads. Call once, before the workers start.
void GuardAllocations(uint64_t largest, uint64_t total, int threads);

// An allocation refused on this thread.
struct RefusedAllocation {
    uint64_t bytes = 0;  // the largest one asked for; 0 when none was refused
    bool over_total = false;  // refused as the bytes held would pass the whole budget
};

// The allocations refused on this thread since the last call, or else the
// last one refused on another (a codec's thread works for this one),
// forgotten.
RefusedAllocation TakeRefusedAllocation();

// Whether the program counts its allocations (true in ostrel-render, false
// in the tests that link the renderer's pieces), and the bytes held now.
bool AllocationsCounted();
uint64_t HeldBytes();

// For the interposed allocator only; they never allocate. Reserve: whether a
// block of `bytes` that adds `added` to the bytes held may be made, noting
// them held when so (and the refusal for this thread when not). Adjust: the
// bytes held change by `delta`.
bool ReserveAllocation(size_t bytes, size_t added);
void AdjustHeldBytes(int64_t delta);
void NoteAllocationsCounted();

}  // namespace ostrel_render
