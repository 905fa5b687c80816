// Handles, as utils and "PF Handle Suite" 1 and 2 offer them (one set of
// records for both).
#include <cstdlib>

#include "standin_host/suites/service_call.h"

namespace standin {
namespace {

// Shared by the utils and suite routes, where only the Service tag differs. The records therefore
// show which route the effect used, while both routes work on the same handle tables.
PF_Handle NewHandle(Service service, A_HandleSize size) {
    Call call(service);
    call.record.size = size;
    HostState* state = call.state();
    if (!state) return nullptr;
    // When failing, the result is null whatever error Fail gives, so the caller cannot tell it
    // apart from an out-of-memory refusal.
    if (call.failing()) {
        call.Fail();
        return nullptr;
    }
    void* memory =
        size <= kLargestBlock ? std::malloc(size ? static_cast<size_t>(size) : 1) : nullptr;
    if (!memory) return nullptr;
    std::memset(memory, kFreshMemoryByte, static_cast<size_t>(size));
    std::unique_ptr<HandleRecord> record(new HandleRecord);
    record->data = memory;
    record->size = size;
    // The handle is the address of the record's data field, so it stays the same when ResizeHandle
    // moves the memory. handle_records owns each record, and handles maps the handle back to its
    // record.
    PF_Handle handle = &record->data;
    state->handles[handle] = record.get();
    state->handle_records.push_back(std::move(record));
    call.record.handle = handle;
    return handle;
}

void* LockHandle(Service service, PF_Handle handle) {
    Call call(service);
    call.record.handle = handle;
    HostState* state = call.state();
    if (!state) return nullptr;
    HandleRecord* record = state->FindLive(handle, "host_lock_handle");
    if (!record) return nullptr;
    if (call.failing()) {
        call.Fail();
        return nullptr;
    }
    // Each successful lock adds one; a failing lock leaves the count unchanged and returns null.
    ++record->lock_count;
    return record->data;
}

void UnlockHandle(Service service, PF_Handle handle) {
    Call call(service);
    call.record.handle = handle;
    HostState* state = call.state();
    if (!state) return;
    HandleRecord* record = state->FindLive(handle, "host_unlock_handle");
    // Unlocking an unlocked handle is harmless to the host: not counted below 0.
    if (record && record->lock_count > 0) --record->lock_count;
}

// Freeing ignores any outstanding locks and clears the count. The record is marked dead rather
// than erased, so its address, which is the handle, is not handed out again while the record is
// kept, and later calls with it meet FindLive with alive false.
void DisposeHandle(Service service, PF_Handle handle) {
    Call call(service);
    call.record.handle = handle;
    HostState* state = call.state();
    if (!state) return;
    HandleRecord* record = state->FindLive(handle, "host_dispose_handle");
    if (!record) return;
    std::free(record->data);
    record->data = nullptr;
    record->alive = false;
    record->lock_count = 0;
}

PF_Handle UtilsNewHandle(A_HandleSize size) { return NewHandle(Service::UtilsNewHandle, size); }
void* UtilsLockHandle(PF_Handle handle) { return LockHandle(Service::UtilsLockHandle, handle); }
void UtilsUnlockHandle(PF_Handle handle) { UnlockHandle(Service::UtilsUnlockHandle, handle); }
void UtilsDisposeHandle(PF_Handle handle) { DisposeHandle(Service::UtilsDisposeHandle, handle); }

PF_Handle SuiteNewHandle(A_HandleSize size) { return NewHandle(Service::NewHandle, size); }
void* SuiteLockHandle(PF_Handle handle) { return LockHandle(Service::LockHandle, handle); }
void SuiteUnlockHandle(PF_Handle handle) { UnlockHandle(Service::UnlockHandle, handle); }
void SuiteDisposeHandle(PF_Handle handle) { DisposeHandle(Service::DisposeHandle, handle); }

A_HandleSize GetHandleSize(PF_Handle handle) {
    Call call(Service::GetHandleSize);
    call.record.handle = handle;
    HostState* state = call.state();
    // Zero stands for every error, and it is also the value a live zero-size handle returns.
    if (!state) return 0;
    HandleRecord* record = state->FindLive(handle, "host_get_handle_size");
    if (!record) return 0;
    if (call.failing()) {
        call.Fail();
        return 0;
    }
    call.record.size = record->size;
    return record->size;
}

PF_Err ResizeHandle(A_HandleSize new_size, PF_Handle* handle_pointer) {
    Call call(Service::ResizeHandle);
    call.record.size = new_size;
    HostState* state = call.state();
    // The caller's handle is recorded before it is looked up, so a bad handle still appears in the
    // record.
    if (!state || !handle_pointer) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    call.record.handle = *handle_pointer;
    HandleRecord* record = state->FindLive(*handle_pointer, "host_resize_handle");
    if (!record) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) return call.Fail();
    // If realloc fails, the old data and size stay as they were. On growth only the new tail is
    // filled: resizing from 4 to 10 fills bytes 4 to 9 with kFreshMemoryByte. A new size of zero
    // allocates one byte but records size 0.
    void* memory = new_size <= kLargestBlock
                       ? std::realloc(record->data, new_size ? static_cast<size_t>(new_size) : 1)
                       : nullptr;
    if (!memory) return call.Return(PF_Err_OUT_OF_MEMORY);
    if (new_size > record->size) {
        std::memset(static_cast<char*>(memory) + record->size, kFreshMemoryByte,
                    static_cast<size_t>(new_size - record->size));
    }
    record->data = memory;  // the handle itself stays the same
    record->size = new_size;
    return call.Return(PF_Err_NONE);
}

}  // namespace

// The utils table gets only the four basic handle calls; size and resize are reachable only
// through the suite.
void InstallHandleSuites(HostState* state) {
    state->utils.host_new_handle = UtilsNewHandle;
    state->utils.host_lock_handle = UtilsLockHandle;
    state->utils.host_unlock_handle = UtilsUnlockHandle;
    state->utils.host_dispose_handle = UtilsDisposeHandle;
    state->handle_suite.host_new_handle = SuiteNewHandle;
    state->handle_suite.host_lock_handle = SuiteLockHandle;
    state->handle_suite.host_unlock_handle = SuiteUnlockHandle;
    state->handle_suite.host_dispose_handle = SuiteDisposeHandle;
    state->handle_suite.host_get_handle_size = GetHandleSize;
    state->handle_suite.host_resize_handle = ResizeHandle;
}

}  // namespace standin
