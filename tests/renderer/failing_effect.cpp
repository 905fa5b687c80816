// A small effect module that fails on purpose, for the renderer's tests of
// effect errors. It also has controls of its own, unlike the real effect's,
// so that the tests can show the renderer offers whatever the loaded effect
// registers.
//
// Controls: 1 "Strip Size" (slider 1 to 50), 2 "Fail At" (popup
// "Pre-render|Render|Set-down"). Smart pre-render fails with 512 when Fail At
// is Pre-render; at Render smart render fails with 513 and a message; at
// Set-down the frame renders (the output left as the host filled it) and
// sequence set-down fails with 515.
//
// With OSTREL_FAILING_EFFECT_ONE_WORKER set in the environment, the renderer's
// --jobs workers are told apart: the instances after the first wait in their
// sequence set-up until the first has been set down, so the first renders
// every frame and the others none, and only those others fail at Set-down.
//
// With OSTREL_FAILING_EFFECT_ALLOCATE=BYTES[,aligned], pre-render allocates
// that many bytes with new (over-aligned, 256, with ",aligned"), as an effect
// may, and fails with PF_Err_OUT_OF_MEMORY if refused; the frame renders
// otherwise, whatever Fail At says.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <type_traits>

#include "host_interface/ae_effect.h"
#include "host_interface/ae_smart_render.h"

namespace {

enum { kStripSize = 1, kFailAt = 2, kParamCount = 3 };
enum { kFailAtPreRender = 1, kFailAtRender = 2, kFailAtSetDown = 3 };

PF_Err AddParams(PF_InData* in_data, PF_OutData* out_data) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = PF_Param_SLIDER;
    std::strcpy(def.name, "Strip Size");
    def.u.sd.valid_min = def.u.sd.slider_min = 1;
    def.u.sd.valid_max = def.u.sd.slider_max = 50;
    def.u.sd.value = def.u.sd.dephault = 5;
    def.uu.id = kStripSize;
    PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err) return err;

    std::memset(&def, 0, sizeof def);
    def.param_type = PF_Param_POPUP;
    std::strcpy(def.name, "Fail At");
    def.u.pd.num_choices = 3;
    def.u.pd.value = def.u.pd.dephault = kFailAtPreRender;
    def.u.pd.u.namesptr = "Pre-render|Render|Set-down";
    def.uu.id = kFailAt;
    err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err) return err;
    out_data->num_params = kParamCount;
    return PF_Err_NONE;
}

// Where this frame is to fail, as the control says at the frame's time.
PF_Err CheckOutFailAt(PF_InData* in_data, A_long* where) {
    PF_ParamDef fail_at;
    std::memset(&fail_at, 0, sizeof fail_at);
    PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, kFailAt, in_data->current_time,
                                               in_data->time_step, in_data->time_scale, &fail_at);
    if (err) return err;
    *where = fail_at.u.pd.value;
    return in_data->inter.checkin_param(in_data->effect_ref, &fail_at);
}

// What OSTREL_FAILING_EFFECT_ALLOCATE asks for: false if nothing.
bool AllocationAsked(size_t* bytes, bool* aligned) {
    const char* asked = std::getenv("OSTREL_FAILING_EFFECT_ALLOCATE");
    if (asked == nullptr) return false;
    *bytes = std::strtoull(asked, nullptr, 10);
    *aligned = std::strstr(asked, ",aligned") != nullptr;
    return true;
}

// The block is touched, so that it is really had, and freed at once.
PF_Err Allocate(size_t bytes, bool aligned) {
    try {
        unsigned char* block = aligned ? new (std::align_val_t{256}) unsigned char[bytes]
                                       : new unsigned char[bytes];
        std::memset(block, 1, bytes);
        // Not elided: the compiler may drop a new and delete it can see through.
        asm volatile("" : : "r"(block) : "memory");
        const bool touched = block[bytes - 1] == 1;
        if (aligned) {
            ::operator delete[](block, std::align_val_t{256});
        } else {
            delete[] block;
        }
        return touched ? PF_Err_NONE : PF_Err_INTERNAL_STRUCT_DAMAGED;
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

// Shared by the instances in one process, for OSTREL_FAILING_EFFECT_ONE_WORKER.
std::atomic<PF_ProgPtr> first_instance{nullptr};
std::atomic<bool> first_set_down{false};

bool WorkersToldApart() { return std::getenv("OSTREL_FAILING_EFFECT_ONE_WORKER") != nullptr; }

PF_Err SequenceSetup(PF_InData* in_data) {
    PF_ProgPtr none = nullptr;
    if (!WorkersToldApart() || first_instance.compare_exchange_strong(none, in_data->effect_ref))
        return PF_Err_NONE;
    // Bounded, so that a renderer that never sets the first down fails its
    // test instead of hanging it.
    for (int wait = 0; wait < 6000 && !first_set_down.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return PF_Err_NONE;
}

PF_Err SequenceSetdown(PF_InData* in_data, PF_ParamDef* params[]) {
    size_t bytes = 0;
    bool aligned = false;
    if (AllocationAsked(&bytes, &aligned)) return PF_Err_NONE;
    if (WorkersToldApart() && in_data->effect_ref == first_instance.load()) {
        first_set_down = true;
        return PF_Err_NONE;
    }
    if (params != nullptr && params[kFailAt] != nullptr &&
        params[kFailAt]->u.pd.value == kFailAtSetDown) {
        return PF_Err_INVALID_CALLBACK;
    }
    return PF_Err_NONE;
}

PF_Err PreRender(PF_InData* in_data, PF_PreRenderExtra* extra) {
    size_t bytes = 0;
    bool aligned = false;
    if (AllocationAsked(&bytes, &aligned)) {
        const PF_Err err = Allocate(bytes, aligned);
        if (err) return err;
        extra->output->result_rect = extra->input->output_request.rect;
        extra->output->max_result_rect = extra->input->output_request.rect;
        return PF_Err_NONE;
    }
    A_long where = 0;
    const PF_Err err = CheckOutFailAt(in_data, &where);
    if (err) return err;
    if (where == kFailAtPreRender) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    extra->output->result_rect = extra->input->output_request.rect;
    extra->output->max_result_rect = extra->input->output_request.rect;
    return PF_Err_NONE;
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data) {
    size_t bytes = 0;
    bool aligned = false;
    if (AllocationAsked(&bytes, &aligned)) return PF_Err_NONE;
    A_long where = 0;
    const PF_Err err = CheckOutFailAt(in_data, &where);
    if (err) return err;
    if (where != kFailAtRender) return PF_Err_NONE;
    std::strcpy(out_data->return_msg, "the failing effect fails");
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    return PF_Err_INVALID_INDEX;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(
    PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
    PF_LayerDef* output, void* extra) {
    (void)output;
    switch (cmd) {
        case PF_Cmd_GLOBAL_SETUP:
            out_data->my_version = PF_VERSION(1, 0, 0, PF_Stage_DEVELOP, 1);
            out_data->out_flags = PF_OutFlag_DEEP_COLOR_AWARE;
            out_data->out_flags2 =
                PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE;
            return PF_Err_NONE;
        case PF_Cmd_PARAMS_SETUP:
            return AddParams(in_data, out_data);
        case PF_Cmd_SMART_PRE_RENDER:
            return PreRender(in_data, static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER:
            return SmartRender(in_data, out_data);
        case PF_Cmd_SEQUENCE_SETUP:
            return SequenceSetup(in_data);
        case PF_Cmd_SEQUENCE_SETDOWN:
            return SequenceSetdown(in_data, params);
        default:
            return PF_Err_NONE;
    }
}

static_assert(std::is_same<decltype(&EntryPointFunc), PF_EntryPointFunc>::value,
              "the host's entry point signature");
