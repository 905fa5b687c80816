// Frames between ffmpeg's raw RGBA bytes (8 or 16 bits a channel) and the
// host's worlds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host_arithmetic/world.h"
#include "renderer/image_io/pixel_conversion.h"

namespace ostrel_render {

// The frame as the encoder takes it: RGBA, 8 bits for an 8-bit render, else
// 16 (a float render is rounded to 16 bits); an 8-bit render without
// `alpha` is RGB, for an encoder that would drop it.
void FrameBytesOf(const host_arithmetic::World& world, bool alpha, std::vector<uint8_t>* bytes);

// The frame as the host's world at `depth`, every `downsample`th pixel of
// `pixels` (RGBA, 16 bits a channel when `deep`); `reused`, a world of an
// earlier frame, is filled again when it has the size and depth (every pixel
// is written). Null when the memory cannot be had.
std::unique_ptr<host_arithmetic::World> WorldOf(const std::vector<uint8_t>& pixels, bool deep,
                                                int width, int height, int downsample,
                                                RenderDepth depth,
                                                std::unique_ptr<host_arithmetic::World> reused);

}  // namespace ostrel_render
