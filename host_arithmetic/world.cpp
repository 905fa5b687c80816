/*
 * Creates and downsamples the host-owned World images. Allocate validates the format and size and
 * pads each row by kRowPaddingPixels. It refuses a stride or total that overflows, takes zeroed
 * memory from calloc and fills in the PF_EffectWorld handed to the plug-in. The World owns that
 * memory through storage_, whose deleter frees it. DownsampleWorld sizes a smaller world, gets it
 * from Allocate in the same format and copies sampled pixels byte by byte.
 */
#include "host_arithmetic/world.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace host_arithmetic {

// Uses free to match the calloc in Allocate.
void World::FreeStorage::operator()(void* storage) const { std::free(storage); }

std::unique_ptr<World> World::Allocate(A_long width, A_long height, PF_PixelFormat format) {
    const A_long bytes_per_pixel = BytesPerPixel(format);
    if (bytes_per_pixel == 0 || width < 0 || height < 0) return nullptr;

    // rowbytes is a 32-bit field; the whole block must be addressable.
    const int64_t rowbytes = (static_cast<int64_t>(width) + kRowPaddingPixels) * bytes_per_pixel;
    // Example: width 10 in a 16-byte format gives (10 + 3) * 16 = 208 bytes per row.
    if (rowbytes > std::numeric_limits<A_long>::max()) return nullptr;
    const uint64_t total = static_cast<uint64_t>(rowbytes) * static_cast<uint64_t>(height);
    if (total > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()) ||
        total > std::numeric_limits<size_t>::max()) {
        return nullptr;
    }

    // calloc: transparent black, and pages of a large world stay untouched
    // until painted.
    void* storage = std::calloc(total == 0 ? 1 : static_cast<size_t>(total), 1);
    // A total of zero still asks calloc for one byte, so a successful empty world has non-null
    // data.
    if (storage == nullptr) return nullptr;

    std::unique_ptr<World> world(new (std::nothrow) World);
    // The storage is not yet owned by a World, so it is freed here by hand.
    if (!world) {
        std::free(storage);
        return nullptr;
    }
    // From here the storage is released when the World is destroyed.
    world->storage_.reset(storage);
    world->format_ = format;
    PF_EffectWorld& effect_world = world->world_;
    // Every accepted format except ARGB32 is marked deep.
    effect_world.world_flags =
        PF_WorldFlag_WRITEABLE | (format == PF_PixelFormat_ARGB32 ? 0 : PF_WorldFlag_DEEP);
    effect_world.data = storage;
    effect_world.rowbytes = static_cast<A_long>(rowbytes);
    effect_world.width = width;
    effect_world.height = height;
    effect_world.extent_hint = PF_LRect{0, 0, width, height};
    effect_world.pix_aspect_ratio = PF_RationalScale{1, 1};
    return world;
}

std::unique_ptr<World> DownsampleWorld(const World& full, A_long factor) {
    if (factor < 1) return nullptr;
    // Ceiling division: width 10 at factor 3 gives 4 columns, taken from 0, 3, 6 and 9.
    const A_long width = full.width() / factor + (full.width() % factor ? 1 : 0);
    const A_long height = full.height() / factor + (full.height() % factor ? 1 : 0);
    std::unique_ptr<World> small = World::Allocate(width, height, full.pixel_format());
    if (!small) return nullptr;
    const size_t pixel_size = static_cast<size_t>(BytesPerPixel(full.pixel_format()));
    for (A_long y = 0; y < height; ++y) {
        // y * factor stays below the full height: with height 10 and factor 3, y reaches 3 and
        // reads row 9.
        const char* source = full.Row<char>(y * factor);
        char* target = small->Row<char>(y);
        for (A_long x = 0; x < width; ++x) {
            // Byte copies of pixel_size let one loop serve every format.
            std::memcpy(target + static_cast<size_t>(x) * pixel_size,
                        source + static_cast<size_t>(x) * static_cast<size_t>(factor) * pixel_size,
                        pixel_size);
        }
    }
    return small;
}

}  // namespace host_arithmetic
