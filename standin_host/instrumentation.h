// The stand-in host's instrumentation, for tests: every service by name,
// failure injection, call counts, the call log, and the books that say what
// the effect took and did not give back. Host (standin_host/host.h) has these
// as its HostInstruments.
#pragma once

#include <string>
#include <vector>

#include "host_interface/ae_effect.h"
#include "host_interface/ae_smart_render.h"
#include "host_interface/ae_suites.h"

namespace standin {

struct HostState;

// Every service the host offers, for failure injection, call counts and the
// call log. "utils" are the callbacks in in_data->utils, "inter" those in
// in_data->inter; the suites' functions carry the suite's name.
enum class Service {
    // basic suite (in_data->pica_basicP)
    AcquireSuite,
    ReleaseSuite,
    AllocateBlock,
    FreeBlock,
    ReallocateBlock,
    // in_data->inter
    AddParam,
    CheckoutParam,
    CheckinParam,
    Progress,
    Abort,
    // in_data->utils
    UtilsFill,
    UtilsNewHandle,
    UtilsLockHandle,
    UtilsUnlockHandle,
    UtilsDisposeHandle,
    // "PF Handle Suite" 1 and 2
    NewHandle,
    LockHandle,
    UnlockHandle,
    DisposeHandle,
    GetHandleSize,
    ResizeHandle,
    // "AEGP Utility Suite" 7 (its other functions answer 0 and are not logged)
    RegisterWithAEGP,
    // "PF Param Utils Suite" 1 and 2
    UpdateParamUI,
    GetCurrentState,
    HasParamChanged,
    // "PF World Suite" 2
    NewWorld,
    DisposeWorld,
    GetPixelFormat,
    // "PF ColorFloat Suite" 1
    RGBtoHLS,
    HLStoRGB,
    Luminance,
    // "PF Fill Matte Suite" 2
    Fill,
    Fill16,
    FillFloat,
    // smart pre-render and smart render callbacks
    CheckoutLayer,
    CheckoutLayerPixels,
    CheckinLayerPixels,
    CheckoutOutput,
};
constexpr int kServiceCount = static_cast<int>(Service::CheckoutOutput) + 1;

// "AcquireSuite", "PF Handle Suite host_new_handle", "utils host_new_handle", ...
const char* ServiceName(Service service);

// A service told to fail. Calls are counted from the moment the failure is
// armed: nth = 1 fails the very next call of that service.
//
// What a failure does depends on what the service returns:
// - services that return a code (add_param, checkout_param, progress, the
//   param-utils functions, PF_GetPixelFormat, the colour conversions, the
//   fills, AEGP_RegisterWithAEGP, the layer and output checkouts, ...)
//   return `code` and do nothing else;
// - with null_result they also hand back a null pointer where they hand one
//   out (AcquireSuite's table, checkout_layer_pixels' and checkout_output's
//   world) or PF_PixelFormat_INVALID (PF_GetPixelFormat);
// - AcquireSuite may return `code` 0 with a null table, or a non-zero code
//   with a real table (null_result false): both halves are the test's to set;
//   a table handed out with an error is not counted as acquired;
// - host_new_handle and host_lock_handle (utils and suite) return null;
// - services that return nothing (unlock, dispose) cannot fail.
struct Failure {
    Service service = Service::AcquireSuite;
    int nth = 1;
    PF_Err code = PF_Err_INTERNAL_STRUCT_DAMAGED;
    bool null_result = false;
    // AcquireSuite / ReleaseSuite only: count only calls naming this suite
    // (any version); empty counts every call.
    std::string suite_name;
    // Fail the nth call and every later one (a suite refused for good).
    bool every_later_call = false;

    static Failure Code(Service service, int nth, PF_Err code);
    static Failure Null(Service service, int nth, PF_Err code = PF_Err_NONE);
    // The nth AcquireSuite of `suite_name` answers `code` with no table.
    static Failure RefuseSuite(const std::string& suite_name, int nth = 1,
                               PF_Err code = PF_Err_BAD_CALLBACK_PARAM);
};

// What the basic suite answers for a suite it does not offer.
constexpr SPErr kSuiteNotOffered = OSTREL_FOURCC('S', '!', 'F', 'd');

// One call the effect made, in order. Fields not used by a service stay 0 /
// empty; the comment says which services fill each.
struct CallRecord {
    Service service = Service::AcquireSuite;
    PF_Err result = PF_Err_NONE;  // the code answered (0 for void services)
    bool injected = false;        // failed on purpose (a Failure)

    std::string suite_name;  // AcquireSuite, ReleaseSuite
    A_long suite_version = 0;

    // add_param (the index asked for, usually -1), checkout_param,
    // checkin_param (the index found from the id), PF_UpdateParamUI,
    // PF_HasParamChanged, checkout_layer (the layer's index)
    PF_ParamIndex param_index = 0;
    // add_param, checkout_param, checkin_param, PF_UpdateParamUI: from the
    // definition handed over (checkout_param: as handed back)
    A_long param_id = 0;
    PF_ParamType param_type = 0;
    std::string param_name;
    PF_ParamUIFlags ui_flags = 0;
    PF_ParamFlags param_flags = 0;

    A_long checkout_id = 0;  // checkout_layer, checkout_layer_pixels, checkin_layer_pixels

    // new handle / resize (size asked for), get size (size answered),
    // AllocateBlock, ReallocateBlock
    A_HandleSize size = 0;
    // handle functions: the handle passed in, or the new one (null on failure)
    PF_Handle handle = nullptr;

    // checkout_param, checkout_layer
    A_long time = 0;
    A_long time_step = 0;
    A_u_long time_scale = 0;

    A_long done = 0;  // progress
    A_long total = 0;

    // fills: whole_world when the rectangle was null; otherwise the rectangle
    // as left, top, right, bottom whatever the interface's layout
    bool whole_world = false;
    A_long rect[4] = {0, 0, 0, 0};
    double color[4] = {0, 0, 0, 0};  // fills: alpha, red, green, blue as passed

    // fills, PF_GetPixelFormat: the world passed; checkouts: the world handed out
    const PF_EffectWorld* world = nullptr;
    PF_PixelFormat pixel_format = 0;  // PF_GetPixelFormat: the format answered

    PF_RenderRequest request{};  // checkout_layer: the request as passed
    std::string text;            // AEGP_RegisterWithAEGP: the plug-in name
};

// A handle as the host tracks it.
struct HandleState {
    bool alive = false;  // false once disposed
    A_HandleSize size = 0;
    A_long lock_count = 0;  // locks minus unlocks (never below 0)
    void* data = nullptr;   // the block (null once disposed)
};

class HostInstruments {
  public:
    // -- Failure injection
    void InjectFailure(const Failure& failure);
    void ClearFailures();

    // -- Call counts: calls since the host was made (or ResetCounts), failed
    // ones included.
    int CallCount(Service service) const;
    void ResetCounts();

    // -- The call log, on for a host of one's own (an EffectInstance on a
    // host of its own keeps none: every colour conversion would be logged).
    void SetCallLogEnabled(bool enabled);
    const std::vector<CallRecord>& call_log() const;
    std::vector<CallRecord> CallsOf(Service service) const;
    void ClearCallLog();

    // -- The books
    // Everything out of balance now, one sentence each; empty when balanced.
    // Meant to be asked between commands:
    //  - handles alive that the host does not hold (in_data.global_data,
    //    in_data.sequence_data and in_data.frame_data are held, and during
    //    RenderFrame the pre_render_data between pre-render and smart render);
    //  - suites acquired and not released exactly once under the same name
    //    and version; releases without acquisition;
    //  - parameters checked out and not checked in, check-ins of parameters
    //    not checked out; layer pixels not checked in at the end of a frame;
    //  - disposes, locks or unlocks of unknown or disposed handles; blocks
    //    and worlds not freed; calls with a foreign effect_ref; a parameter
    //    set-up whose num_params differs from the definitions added.
    std::vector<std::string> Problems() const;
    bool BooksBalanced() const { return Problems().empty(); }
    // Null state (alive false, size 0) for a handle the host never made.
    HandleState FindHandle(PF_Handle handle) const;
    A_long LiveHandleCount() const;
    // Acquisitions minus releases of one suite name and version.
    A_long SuitesHeld(const std::string& name, A_long version) const;

  protected:
    HostInstruments() = default;
    ~HostInstruments() = default;

  private:
    HostState& state() const;
};

}  // namespace standin
