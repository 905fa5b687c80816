// The few KERNEL32 declarations that the DLL's runtime support uses, for
// building it natively in a test; the test's stand-in KERNEL32 defines them.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef unsigned long DWORD;
typedef int BOOL;
typedef unsigned int UINT;
typedef size_t SIZE_T;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const void* LPCVOID;

struct SRWLOCK {
    void* Ptr;
};
#define SRWLOCK_INIT {nullptr}

#define HEAP_ZERO_MEMORY 0x00000008
// 16 on x86-64, 8 on i386: the build of the test chooses.
#ifndef MEMORY_ALLOCATION_ALIGNMENT
#define MEMORY_ALLOCATION_ALIGNMENT 16
#endif

extern "C" {
HANDLE GetProcessHeap(void);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T size);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);
HANDLE GetCurrentProcess(void);
BOOL TerminateProcess(HANDLE process, UINT exit_code);
void AcquireSRWLockExclusive(SRWLOCK* lock);
void ReleaseSRWLockExclusive(SRWLOCK* lock);
LPVOID TlsGetValue(DWORD key);
BOOL TlsSetValue(DWORD key, LPVOID value);
}
