// How much memory a frame may take: the machine's memory and the bytes of a
// host frame. Every size is checked with these before anything of it is
// allocated.
#pragma once

#include <cstdint>
#include <string>

#include "renderer/memory/allocation_guard.h"
#include "renderer/image_io/pixel_conversion.h"

namespace ostrel_render {

// The memory of this machine.
uint64_t PhysicalMemoryBytes();

// Bytes of one frame of the host at `depth`, row padding included.
double FrameBytes(int width, int height, RenderDepth depth);

// "12 MiB"
std::string Mebibytes(double bytes);

// The message for an allocation that the guard refused while `doing` ("reading
// it", "rendering it"): "reading it asked for N MiB at once, more than the
// budget of M MiB; ..." or, where the bytes held would pass the whole budget,
// "reading it needed more than...".
std::string RefusedAllocationText(const RefusedAllocation& refused, uint64_t memory_budget,
                                  const char* doing);

// The message for an allocation of a frame's size that failed.
std::string NotEnoughMemory(const std::string& path, int width, int height, RenderDepth depth);

}  // namespace ostrel_render
