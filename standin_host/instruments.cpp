// The instrumentation: failures armed, counts, the call log and the books.
#include "standin_host/host_state.h"

namespace standin {

// Gives each enumerator its log name: the basic suite's functions go by their bare name, the
// in_data callbacks carry "inter" or "utils", suite functions carry the suite's name, and the
// smart render callbacks go by their bare name.
const char* ServiceName(Service service) {
    switch (service) {
        case Service::AcquireSuite:
            return "AcquireSuite";
        case Service::ReleaseSuite:
            return "ReleaseSuite";
        case Service::AllocateBlock:
            return "AllocateBlock";
        case Service::FreeBlock:
            return "FreeBlock";
        case Service::ReallocateBlock:
            return "ReallocateBlock";
        case Service::AddParam:
            return "inter add_param";
        case Service::CheckoutParam:
            return "inter checkout_param";
        case Service::CheckinParam:
            return "inter checkin_param";
        case Service::Progress:
            return "inter progress";
        case Service::Abort:
            return "inter abort";
        case Service::UtilsFill:
            return "utils fill";
        case Service::UtilsNewHandle:
            return "utils host_new_handle";
        case Service::UtilsLockHandle:
            return "utils host_lock_handle";
        case Service::UtilsUnlockHandle:
            return "utils host_unlock_handle";
        case Service::UtilsDisposeHandle:
            return "utils host_dispose_handle";
        case Service::NewHandle:
            return "PF Handle Suite host_new_handle";
        case Service::LockHandle:
            return "PF Handle Suite host_lock_handle";
        case Service::UnlockHandle:
            return "PF Handle Suite host_unlock_handle";
        case Service::DisposeHandle:
            return "PF Handle Suite host_dispose_handle";
        case Service::GetHandleSize:
            return "PF Handle Suite host_get_handle_size";
        case Service::ResizeHandle:
            return "PF Handle Suite host_resize_handle";
        case Service::RegisterWithAEGP:
            return "AEGP Utility Suite AEGP_RegisterWithAEGP";
        case Service::UpdateParamUI:
            return "PF Param Utils Suite PF_UpdateParamUI";
        case Service::GetCurrentState:
            return "PF Param Utils Suite PF_GetCurrentState";
        case Service::HasParamChanged:
            return "PF Param Utils Suite PF_HasParamChanged";
        case Service::NewWorld:
            return "PF World Suite PF_NewWorld";
        case Service::DisposeWorld:
            return "PF World Suite PF_DisposeWorld";
        case Service::GetPixelFormat:
            return "PF World Suite PF_GetPixelFormat";
        case Service::RGBtoHLS:
            return "PF ColorFloat Suite RGBtoHLS";
        case Service::HLStoRGB:
            return "PF ColorFloat Suite HLStoRGB";
        case Service::Luminance:
            return "PF ColorFloat Suite Luminance";
        case Service::Fill:
            return "PF Fill Matte Suite fill";
        case Service::Fill16:
            return "PF Fill Matte Suite fill16";
        case Service::FillFloat:
            return "PF Fill Matte Suite fill_float";
        case Service::CheckoutLayer:
            return "checkout_layer";
        case Service::CheckoutLayerPixels:
            return "checkout_layer_pixels";
        case Service::CheckinLayerPixels:
            return "checkin_layer_pixels";
        case Service::CheckoutOutput:
            return "checkout_output";
    }
    // Reached only for a value cast in from outside the enumeration, since every enumerator
    // returns inside the switch.
    return "unknown service";
}

// The other members keep their defaults: null_result false, no suite name (every suite counts),
// and only the nth call fails.
Failure Failure::Code(Service service, int nth, PF_Err code) {
    Failure failure;
    failure.service = service;
    failure.nth = nth;
    failure.code = code;
    return failure;
}

// The default code is PF_Err_NONE, so a plain Null(service, n) hands back a null result while
// reporting success.
Failure Failure::Null(Service service, int nth, PF_Err code) {
    Failure failure = Code(service, nth, code);
    failure.null_result = true;
    return failure;
}

// Built on Null, so the refused call answers `code` with a null table, and only AcquireSuite calls
// naming `suite_name` are counted towards `nth`.
Failure Failure::RefuseSuite(const std::string& suite_name, int nth, PF_Err code) {
    Failure failure = Null(Service::AcquireSuite, nth, code);
    failure.suite_name = suite_name;
    return failure;
}

// -- Failures, counts, log

void HostInstruments::InjectFailure(const Failure& failure) {
    // The armed failure is appended with a seen count of 0, so `nth` counts calls from this moment
    // and not from when the host was made. Several failures may be armed at once, even for the
    // same service.
    state().failures.push_back({failure, 0});
}
// Removes every armed failure, including those set to fail every later call.
void HostInstruments::ClearFailures() { state().failures.clear(); }
int HostInstruments::CallCount(Service service) const {
    // Counts are indexed by the enumerator's value; the array has kServiceCount slots, one for
    // each enumerator.
    return state().counts[static_cast<int>(service)];
}
// Zeroes the call counts only; armed failures keep their own seen counts and the log is untouched.
void HostInstruments::ResetCounts() { state().counts.fill(0); }
// Only sets the flag; records already in the log stay.
void HostInstruments::SetCallLogEnabled(bool enabled) { state().log_enabled = enabled; }
// A reference into the host's state, so its contents change as the effect makes more calls and as
// ClearCallLog runs.
const std::vector<CallRecord>& HostInstruments::call_log() const { return state().log; }
void HostInstruments::ClearCallLog() { state().log.clear(); }

// A copy of the matching records in log order; it is empty when none were logged.
std::vector<CallRecord> HostInstruments::CallsOf(Service service) const {
    std::vector<CallRecord> calls;
    for (const CallRecord& record : state().log) {
        if (record.service == service) calls.push_back(record);
    }
    return calls;
}

// -- The books

std::vector<std::string> HostInstruments::Problems() const {
    // Starts from the problems recorded as they happened, which stay until the host goes, then
    // adds the imbalances computed fresh on each call. An imbalance set right later disappears
    // from later answers.
    std::vector<std::string> problems = state().problems;
    for (const auto& record : state().handle_records) {
        // The handle is the address of the record's `data` member, so that address is what
        // HeldByHost is asked about. Handles the host holds, such as global or sequence data, are
        // left out.
        if (record->alive && !state().HeldByHost(&record->data)) {
            problems.push_back("a handle of " + std::to_string(record->size) +
                               " bytes was not disposed (lock count " +
                               std::to_string(record->lock_count) + ")");
        }
    }
    // Any non-zero balance is reported. A negative one (more releases than acquisitions) gets the
    // same sentence with a negative count.
    for (const auto& suite : state().suites_held) {
        if (suite.second != 0) {
            problems.push_back("\"" + suite.first.first + "\" version " +
                               std::to_string(suite.first.second) + " acquired " +
                               std::to_string(suite.second) + " more time(s) than released");
        }
    }
    // The position in `params` is the parameter index the effect uses; only open checkouts (a
    // positive count) are reported here.
    for (size_t index = 0; index < state().params.size(); ++index) {
        const A_long open = state().params[index]->checked_out;
        if (open > 0) {
            problems.push_back("parameter " + std::to_string(index) + " checked out " +
                               std::to_string(open) + " time(s) without checkin_param");
        }
    }
    // Entries whose count is back to 0 stay in the map but are not reported.
    for (const auto& checkout : state().layer_checkouts) {
        if (checkout.second > 0) {
            problems.push_back("the layer pixels of checkout id " + std::to_string(checkout.first) +
                               " are checked out");
        }
    }
    // Blocks and worlds are reported as a single count each, not one sentence per block or world.
    if (!state().blocks.empty()) {
        problems.push_back(std::to_string(state().blocks.size()) +
                           " block(s) from AllocateBlock not freed");
    }
    if (!state().new_worlds.empty()) {
        problems.push_back(std::to_string(state().new_worlds.size()) +
                           " world(s) from PF_NewWorld not disposed");
    }
    return problems;
}

// Records stay in the map after dispose, so a disposed handle is still found and reports alive
// false with what its record holds. Only a handle the host never made gets the default state.
HandleState HostInstruments::FindHandle(PF_Handle handle) const {
    HandleState handle_state;
    const auto found = state().handles.find(handle);
    if (found == state().handles.end()) return handle_state;
    handle_state.alive = found->second->alive;
    handle_state.size = found->second->size;
    handle_state.lock_count = found->second->lock_count;
    handle_state.data = found->second->data;
    return handle_state;
}

// Counts every live record, including the handles the host holds, which Problems leaves out.
A_long HostInstruments::LiveHandleCount() const {
    A_long live = 0;
    for (const auto& record : state().handle_records) live += record->alive ? 1 : 0;
    return live;
}

// An unknown name and version answers 0, the same as a balanced suite.
A_long HostInstruments::SuitesHeld(const std::string& name, A_long version) const {
    const auto found = state().suites_held.find({name, version});
    return found == state().suites_held.end() ? 0 : found->second;
}

}  // namespace standin
