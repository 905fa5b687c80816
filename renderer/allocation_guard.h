// The backstop behind the header checks: whatever a file makes the image
// library ask for, no single allocation may exceed a frame's memory budget,
// and the process's address space is limited to the whole budget above what
// the libraries hold at the start. A refused allocation is a clear error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel_render {

// From here on, a C++ allocation larger than `largest` fails (std::bad_alloc),
// and, outside sanitizer builds, the address space is limited to what it is
// now plus `total` and room for `threads` more threads. Call once, before
// the workers start.
void GuardAllocations(uint64_t largest, uint64_t total, int threads);

// Whether an allocation of `bytes` may go ahead; notes the refusal for this
// thread otherwise.
bool AllocationAllowed(size_t bytes);

// The largest allocation refused on this thread since the last call, and
// forgets it; 0 when none was.
uint64_t TakeRefusedAllocation();

}  // namespace ostrel_render
