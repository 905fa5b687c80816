// How much memory a frame may take: the machine's memory and the bytes of a
// host frame. Every size is checked with these before anything of it is
// allocated.
#pragma once

#include <cstdint>
#include <string>

#include "renderer/memory/allocation_guard.h"

namespace ostrel_render {

// The memory of this machine.
uint64_t PhysicalMemoryBytes();

// "12 MiB"
std::string Mebibytes(double bytes);

// The message for an allocation that the guard refused while `doing` ("reading
// it", "rendering it"): "reading it asked for N MiB at once, more than the
// budget of M MiB; ..." or, where the bytes held would pass the whole budget,
// "reading it needed more than...".
std::string RefusedAllocationText(const RefusedAllocation& refused, uint64_t memory_budget,
                                  const char* doing);

}  // namespace ostrel_render
