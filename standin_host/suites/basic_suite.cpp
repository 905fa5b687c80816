// The basic suite: suites by name and version, and blocks of memory.
#include <cstdlib>

#include "standin_host/suites/service_call.h"

namespace standin {
namespace {

// A linear search of the offered list. A suite matches only when both the name and the version are
// exact, so any other version of a listed name counts as not offered.
const OfferedSuite* FindOffered(HostState* state, const char* name, A_long version) {
    for (const OfferedSuite& suite : state->offered) {
        if (std::strcmp(suite.name, name) == 0 && suite.version == version) return &suite;
    }
    return nullptr;
}

// Name and version are recorded before any check, so even a rejected call shows what the effect
// asked for; a null name is recorded as an empty string. Each successful acquisition adds one to a
// count kept per name and version pair, and ReleaseSuite takes that count down again.
SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    Call call(Service::AcquireSuite, name);
    call.record.suite_name = name ? name : "";
    call.record.suite_version = version;
    HostState* state = call.state();
    if (!state || !name || !suite) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    const OfferedSuite* offered = FindOffered(state, name, version);
    // When failing, the effect may still receive the table unless the call asks for a null result
    // or the suite is not offered. The table counts as held only if it comes back together with
    // PF_Err_NONE.
    if (call.failing()) {
        *suite = (call.null_result() || !offered) ? nullptr : offered->table;
        const PF_Err err = call.Fail();
        // Only a table handed out without an error counts as acquired.
        if (*suite && err == PF_Err_NONE) ++state->suites_held[{name, version}];
        return err;
    }
    if (!offered) {
        *suite = nullptr;
        return call.Return(kSuiteNotOffered);
    }
    *suite = offered->table;
    ++state->suites_held[{name, version}];
    return call.Return(PF_Err_NONE);
}

SPErr ReleaseSuite(const char* name, A_long version) {
    Call call(Service::ReleaseSuite, name);
    call.record.suite_name = name ? name : "";
    call.record.suite_version = version;
    HostState* state = call.state();
    if (!state || !name) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    // This check runs before the held count is touched, so releasing a suite the host does not
    // offer leaves suites_held alone.
    if (!FindOffered(state, name, version)) {
        state->Problem(std::string("ReleaseSuite of \"") + name + "\" version " +
                       std::to_string(version) + ", a suite the host does not offer");
        return call.Return(kSuiteNotOffered);
    }
    A_long& held = state->suites_held[{name, version}];
    // A release with nothing held is reported as a problem, but the call goes on and returns
    // PF_Err_NONE unless it is failing.
    if (held <= 0) {
        state->Problem(std::string("ReleaseSuite of \"") + name + "\" version " +
                       std::to_string(version) + " without an acquisition");
    } else {
        // A failed release still gives the suite back: the effect cannot retry.
        --held;
    }
    if (call.failing()) return call.Fail();
    return call.Return(PF_Err_NONE);
}

// A null on either side gives 0 without comparing; otherwise the result is 1 only when the bytes
// are equal.
A_Boolean IsEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0 ? 1 : 0; }

SPErr AllocateBlock(size_t size, void** block) {
    Call call(Service::AllocateBlock);
    call.record.size = size;
    HostState* state = call.state();
    if (!state || !block) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    *block = nullptr;
    if (call.failing()) return call.Fail();
    // A request above kLargestBlock is refused as out of memory without trying malloc. A zero-size
    // request gets one byte so that a non-null block comes back, and the fill below then writes
    // zero bytes. Each block is recorded with its requested size so that FreeBlock and
    // ReallocateBlock can tell host blocks from others.
    void* memory = size <= kLargestBlock ? std::malloc(size ? size : 1) : nullptr;
    if (!memory) return call.Return(PF_Err_OUT_OF_MEMORY);
    std::memset(memory, kFreshMemoryByte, size);
    state->blocks[memory] = size;
    *block = memory;
    return call.Return(PF_Err_NONE);
}

SPErr FreeBlock(void* block) {
    Call call(Service::FreeBlock);
    HostState* state = call.state();
    if (!state) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    const auto found = state->blocks.find(block);
    // A null or unknown pointer is reported and not freed; this service has no failing path.
    if (found == state->blocks.end()) {
        state->Problem("FreeBlock of a block the host did not allocate");
        return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    }
    state->blocks.erase(found);
    std::free(block);
    return call.Return(PF_Err_NONE);
}

SPErr ReallocateBlock(void* block, size_t new_size, void** new_block) {
    Call call(Service::ReallocateBlock);
    call.record.size = new_size;
    HostState* state = call.state();
    if (!state || !new_block) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    const auto found = state->blocks.find(block);
    // A null block passes this check, and realloc then acts as a fresh allocation. If anything
    // below fails, the old block keeps its record and contents; its key is erased only after
    // success because realloc may move it.
    if (block && found == state->blocks.end()) {
        state->Problem("ReallocateBlock of a block the host did not allocate");
        return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    }
    if (call.failing()) return call.Fail();
    void* memory =
        new_size <= kLargestBlock ? std::realloc(block, new_size ? new_size : 1) : nullptr;
    if (!memory) return call.Return(PF_Err_OUT_OF_MEMORY);
    if (found != state->blocks.end()) state->blocks.erase(found);
    state->blocks[memory] = new_size;
    *new_block = memory;
    return call.Return(PF_Err_NONE);
}

SPErr Undefined() { return kSuiteNotOffered; }

}  // namespace

void InstallBasicSuite(HostState* state) {
    state->basic.AcquireSuite = AcquireSuite;
    state->basic.ReleaseSuite = ReleaseSuite;
    state->basic.IsEqual = IsEqual;
    state->basic.AllocateBlock = AllocateBlock;
    state->basic.FreeBlock = FreeBlock;
    state->basic.ReallocateBlock = ReallocateBlock;
    state->basic.Undefined = Undefined;
}

}  // namespace standin
