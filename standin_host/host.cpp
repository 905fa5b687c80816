// The Host: its blocks, Send(), the current host of a thread, cancel and
// progress, and the frame's callbacks and worlds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "standin_host/host_state.h"

namespace standin {
namespace {

// Each thread has its own current host; CurrentHostScope sets it around calls into the effect.
thread_local HostState* t_current_host = nullptr;

// Atomic and shared by all threads, so every HostState gets a distinct serial, starting at 1.
std::atomic<A_long> g_next_serial{1};

// The host's own application id, as the real one reports it.
constexpr A_long kApplicationId = PF_APPL_ID_AFTER_EFFECTS;

}  // namespace

HostState* CurrentHost() { return t_current_host; }

// The previous host is saved and restored by the destructor, so nested scopes unwind like a stack
// and an inner call leaves the outer host current.
CurrentHostScope::CurrentHostScope(HostState* impl) : previous_(t_current_host) {
    t_current_host = impl;
}
CurrentHostScope::~CurrentHostScope() { t_current_host = previous_; }

// ---- The state --------------------------------------------------------------

HostState::HostState(Host* owner) : host(owner), serial(g_next_serial.fetch_add(1)) {}

HostState::~HostState() {
    // The data of every handle record and every block still listed is freed with the host.
    for (const auto& record : handle_records) std::free(record->data);
    for (const auto& block : blocks) std::free(block.first);
}

// The checks run in order: null, not made by this host, then already disposed. Each failure
// records a problem naming the operation given as what and returns null, so only a live record
// comes back.
HandleRecord* HostState::FindLive(PF_Handle handle, const char* what) {
    if (!handle) {
        Problem(std::string(what) + " of a null handle");
        return nullptr;
    }
    const auto found = handles.find(handle);
    if (found == handles.end()) {
        Problem(std::string(what) + " of a handle the host did not make");
        return nullptr;
    }
    if (!found->second->alive) {
        Problem(std::string(what) + " of a handle already disposed");
        return nullptr;
    }
    return found->second;
}

bool HostState::HeldByHost(PF_Handle handle) const {
    const PF_InData& in = host->in_data;
    // A handle counts as the host's if any of in_data's three slots holds it, or pre-render's data
    // is still pending.
    return handle == in.global_data || handle == in.sequence_data || handle == in.frame_data ||
           handle == pending_pre_render_data;
}

PF_PixelFormat HostState::FormatOf(const PF_EffectWorld* world) const {
    // By address, or by pixels for a copy of a world's description.
    auto matches = [world](const host_arithmetic::World* known) {
        // A world whose data is null can only match by address.
        return known && (known->effect_world() == world ||
                         (world->data && known->effect_world()->data == world->data));
    };
    // The input is checked first, then the output, then worlds made by the host;
    // PF_PixelFormat_INVALID is returned when none matches.
    if (matches(input_world)) return input_world->pixel_format();
    if (matches(output_world)) return output_world->pixel_format();
    for (const auto& made : new_worlds) {
        if (matches(made.get())) return made->pixel_format();
    }
    return PF_PixelFormat_INVALID;
}

bool HostState::CancelRequested() const {
    // Either the host's own request or the external flag is enough.
    return cancel_requested.load() || (external_cancel && external_cancel->load());
}

// ---- Host -------------------------------------------------------------------

HostState& StateOf(const Host& host) { return *host.state_; }

// Each group of the host's methods reaches the one state.
HostState& HostParameters::state() const { return StateOf(static_cast<const Host&>(*this)); }
// The cast is sound only because each group is a base of Host.
HostState& HostProgress::state() const { return StateOf(static_cast<const Host&>(*this)); }
HostState& HostFrames::state() const { return StateOf(static_cast<const Host&>(*this)); }
HostState& HostInstruments::state() const { return StateOf(static_cast<const Host&>(*this)); }

Host::Host(PF_EntryPointFunc entry_point) : entry_point_(entry_point), state_(new HostState(this)) {
    InstallServices(state_.get());
    in_data.utils = &state_->utils;
    in_data.pica_basicP = &state_->basic;
    // effect_ref carries the address of this host's state.
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(state_.get());
    in_data.quality = 1;
    in_data.version_major = PF_PLUG_IN_VERSION;
    in_data.version_minor = PF_PLUG_IN_SUBVERS;
    in_data.appl_id = kApplicationId;
    in_data.time_step = 1;
    in_data.local_time_step = 1;
    in_data.total_time = 1;
    in_data.time_scale = 30;
    in_data.downsample_x = PF_RationalScale{1, 1};
    in_data.downsample_y = PF_RationalScale{1, 1};
    in_data.pixel_aspect_ratio = PF_RationalScale{1, 1};

    // The input layer comes first, added by the host itself.
    std::unique_ptr<ParamSlot> layer(new ParamSlot);
    layer->def.param_type = PF_Param_LAYER;
    // The layer occupies index 0, and num_params counts only it until parameter set-up.
    state_->params.push_back(std::move(layer));
    in_data.num_params = 1;
}

Host::~Host() = default;

PF_Err Host::Send(PF_Cmd cmd, PF_ParamDef** params, PF_LayerDef* output, void* extra) {
    const PF_Handle global_before = out_data.global_data;
    const PF_Handle sequence_before = out_data.sequence_data;
    PF_Err err;
    {
        CurrentHostScope scope(state_.get());
        // The outer command is saved and restored, so a Send nested inside another leaves
        // current_cmd as the outer one.
        const PF_Cmd outer_cmd = state_->current_cmd;
        state_->current_cmd = cmd;
        err = entry_point_(cmd, &in_data, &out_data, params, output, extra);
        state_->current_cmd = outer_cmd;
    }

    // The host keeps what the effect handed over...
    if (out_data.global_data != global_before) in_data.global_data = out_data.global_data;
    if (out_data.sequence_data != sequence_before) in_data.sequence_data = out_data.sequence_data;
    // ...lets go of what a set-down gave back (a failed set-down keeps it, so
    // that it can be asked again)...
    if (err == PF_Err_NONE && cmd == PF_Cmd_GLOBAL_SETDOWN) in_data.global_data = nullptr;
    if (err == PF_Err_NONE && cmd == PF_Cmd_SEQUENCE_SETDOWN) in_data.sequence_data = nullptr;
    // ...and never holds on to a handle the effect disposed.
    for (PF_Handle* held : {&in_data.global_data, &in_data.sequence_data, &in_data.frame_data}) {
        const auto found = state_->handles.find(*held);
        if (*held && found != state_->handles.end() && !found->second->alive) *held = nullptr;
    }

    if (cmd == PF_Cmd_PARAMS_SETUP && err == PF_Err_NONE) {
        if (out_data.num_params != param_count()) {
            state_->Problem("parameter set-up declared " + std::to_string(out_data.num_params) +
                            " parameters but the host holds " + std::to_string(param_count()));
        }
        // After a successful set-up, in_data counts the parameters the host holds, whatever the
        // effect declared.
        in_data.num_params = param_count();
    }
    return err;
}

// -- Cancel and progress

void HostProgress::SetCancelFlag(const std::atomic<bool>* flag) { state().external_cancel = flag; }
// This request and the external flag are separate; clearing one leaves the other as it was.
void HostProgress::RequestCancel() { state().cancel_requested.store(true); }
void HostProgress::ClearCancel() { state().cancel_requested.store(false); }
bool HostProgress::CancelRequested() const { return state().CancelRequested(); }
void HostProgress::SetProgressObserver(std::function<void(A_long, A_long)> observer) {
    state().progress_observer = std::move(observer);
}

// -- Frames

void HostFrames::BindFrameWorlds(const host_arithmetic::World* input,
                                 host_arithmetic::World* output) {
    // Both pointers are borrowed; the caller keeps the worlds alive while they are bound.
    state().input_world = input;
    state().output_world = output;
}

void HostFrames::SetCheckoutLayerAnswer(
    std::function<void(const PF_RenderRequest&, PF_CheckoutResult*)> answer) {
    state().checkout_layer_answer = std::move(answer);
}

void HostFrames::EndFrame() {
    for (const auto& checkout : state().layer_checkouts) {
        if (checkout.second > 0) {
            state().Problem("the layer pixels of checkout id " + std::to_string(checkout.first) +
                            " were not checked in by the end of the frame");
        }
    }
    // The map is cleared whether or not problems were found, so no checkout id carries into the
    // next frame.
    state().layer_checkouts.clear();
}

}  // namespace standin
