// In place of the C library's header when the DLL's runtime support is built
// natively in a test: its own functions are renamed on the command line, so
// that they do not replace the process's.
#pragma once

#include <stddef.h>

extern "C" {
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void free(void* block);
void* realloc(void* block, size_t size);
[[noreturn]] void abort(void);
int atexit(void (*function)(void));
}
