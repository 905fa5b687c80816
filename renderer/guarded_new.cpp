// The C++ allocations of ostrel-render and of the image library it calls,
// through the allocation guard. Only the program links this: the tests and
// fuzz targets that use the renderer's pieces keep the usual allocator.
#include <cstdlib>
#include <new>

#include "renderer/allocation_guard.h"

void* operator new(std::size_t bytes) {
    if (!ostrel_render::AllocationAllowed(bytes)) throw std::bad_alloc();
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}

void* operator new(std::size_t bytes, std::align_val_t alignment) {
    if (!ostrel_render::AllocationAllowed(bytes)) throw std::bad_alloc();
    const std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = ((bytes == 0 ? 1 : bytes) + align - 1) / align * align;
    if (void* block = std::aligned_alloc(align, rounded)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
