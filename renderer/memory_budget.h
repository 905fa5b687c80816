// How much memory a frame may take: the machine's memory, the bytes of a
// host frame, and what a file of a given size can plausibly decode to. Every
// size is checked with these before anything of it is allocated.
#pragma once

#include <cstdint>
#include <string>

#include "renderer/pixel_conversion.h"

namespace ostrel_render {

// The memory of this machine.
uint64_t PhysicalMemoryBytes();

// Bytes of one frame of the host at `depth`, row padding included.
double FrameBytes(int width, int height, RenderDepth depth);

// The most raw pixel bytes a file of `file_bytes` can plausibly hold: the
// best compression of a flat image by the usual codecs stays well below this
// ratio, and small files get some room.
double PlausiblePixelBytes(double file_bytes);

// "12 MiB"
std::string Mebibytes(double bytes);

// The message for an allocation that the guard refused: "the image library
// asked for N MiB at once, more than the budget of M MiB; ...".
std::string RefusedAllocationText(uint64_t refused, uint64_t memory_budget);

// The message for an allocation of a frame's size that failed.
std::string NotEnoughMemory(const std::string& path, int width, int height, RenderDepth depth);

}  // namespace ostrel_render
