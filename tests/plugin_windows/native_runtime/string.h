// In place of the C library's header when the DLL's runtime support is built
// natively in a test.
#pragma once

#include <stddef.h>

extern "C" void* memcpy(void* destination, const void* source, size_t count);
