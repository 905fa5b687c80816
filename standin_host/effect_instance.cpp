// An effect instance: the host's order of commands, and frames rendered
// through smart pre-render and smart render.
#include "standin_host/effect_instance.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host_arithmetic/pixel_format.h"
#include "standin_host/host_state.h"

namespace standin {
namespace {

// The extra block of PF_Cmd_USER_CHANGED_PARAM: which control the user changed.
struct UserChangedParamExtra {
    // UpdateParamsUi passes the address of a local one of these as the command's extra, so it
    // lives only for that one call.
    PF_ParamIndex param_index;
};

// Every channel of the frame.
constexpr PF_ChannelMask kAllChannels = 0xF;

// Bits per channel of a world, as smart render's input reports them.
A_short BitDepth(const host_arithmetic::World& world) {
    // The lambda gets a type tag for the world's pixel format and returns kBitDepthOf its Pixel
    // type. A_short{8} is the other value VisitPixelFormat takes besides the format.
    return host_arithmetic::VisitPixelFormat(world.pixel_format(), A_short{8}, [](auto type) {
        return host_arithmetic::kBitDepthOf<typename decltype(type)::Pixel>;
    });
}

// The text is the command's name plus the code. For example, smart render failing with 3 gives
// "smart render returned error 3". The effect's own text is appended only when it set
// PF_OutFlag_DISPLAY_ERROR_MESSAGE and left return_msg non-empty.
std::string Describe(PF_Cmd cmd, PF_Err err, const PF_OutData& out_data) {
    std::string text = CommandName(cmd) + " returned error " + std::to_string(err);
    if ((out_data.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) && out_data.return_msg[0]) {
        text += ": ";
        // strnlen is bounded by the array's size, so a return_msg without a terminating null is
        // cut at the array's end.
        text.append(out_data.return_msg, strnlen(out_data.return_msg, sizeof(out_data.return_msg)));
    }
    return text;
}

}  // namespace

std::string CommandName(PF_Cmd cmd) {
    switch (cmd) {
        case PF_Cmd_ABOUT:
            return "about";
        case PF_Cmd_GLOBAL_SETUP:
            return "global set-up";
        case PF_Cmd_GLOBAL_SETDOWN:
            return "global set-down";
        case PF_Cmd_PARAMS_SETUP:
            return "parameter set-up";
        case PF_Cmd_SEQUENCE_SETUP:
            return "sequence set-up";
        case PF_Cmd_SEQUENCE_RESETUP:
            return "sequence re-setup";
        case PF_Cmd_SEQUENCE_SETDOWN:
            return "sequence set-down";
        case PF_Cmd_USER_CHANGED_PARAM:
            return "user changed parameter";
        case PF_Cmd_UPDATE_PARAMS_UI:
            return "parameter UI update";
        case PF_Cmd_SMART_PRE_RENDER:
            return "smart pre-render";
        case PF_Cmd_SMART_RENDER:
            return "smart render";
        // Any code not listed above is named by its number, so 99 gives "command 99".
        default:
            return "command " + std::to_string(cmd);
    }
}

EffectInstance::EffectInstance(PF_EntryPointFunc entry_point)
    : own_host_(new Host(entry_point)), host_(*own_host_) {
    host_.SetCallLogEnabled(false);
}

// own_host_ stays null here; the instance neither owns nor frees this host.
EffectInstance::EffectInstance(Host& host) : host_(host) {}

// Members are destroyed after this body runs, so an owned host still exists while Stop sends its
// set-downs.
EffectInstance::~EffectInstance() { Stop(); }

// Flags and message are cleared first, so Start's saved flags and Describe's message come only
// from this command, never from an earlier one. No output layer is passed.
PF_Err EffectInstance::SendCommand(PF_Cmd cmd, PF_ParamDef** params, void* extra) {
    PF_OutData& out = host_.out_data;
    out.out_flags = 0;
    out.out_flags2 = 0;
    out.return_msg[0] = '\0';
    return host_.Send(cmd, params, nullptr, extra);
}

PF_Err EffectInstance::Start() {
    PF_Err err = SendCommand(PF_Cmd_GLOBAL_SETUP, host_.CurrentParams(), nullptr);
    // Version and flags are recorded even when global set-up fails.
    my_version_ = host_.out_data.my_version;
    out_flags_ = host_.out_data.out_flags;
    out_flags2_ = host_.out_data.out_flags2;
    if (err) return err;
    // The flag is set only after success, so Stop sends global set-down only for a set-up that
    // succeeded. If a later step fails, this stays true and Stop still sets down.
    global_set_up_ = true;

    err = SendCommand(PF_Cmd_PARAMS_SETUP, host_.CurrentParams(), nullptr);
    if (err) return err;

    err = SendCommand(PF_Cmd_SEQUENCE_SETUP, host_.CurrentParams(), nullptr);
    if (err) return err;
    // Set only on success, so a failed sequence set-up is not followed by a sequence set-down.
    sequence_set_up_ = true;

    // The host asks for a UI update only of an effect that wants one.
    if (out_flags_ & PF_OutFlag_SEND_UPDATE_PARAMS_UI) err = UpdateParamsUi();
    return err;
}

PF_Err EffectInstance::Stop() {
    PF_Err first = PF_Err_NONE;
    // Each flag is cleared before its command is sent, so a failed set-down is not sent again by a
    // later Stop or by the destructor.
    if (sequence_set_up_) {
        sequence_set_up_ = false;
        first = SendCommand(PF_Cmd_SEQUENCE_SETDOWN, host_.CurrentParams(), nullptr);
    }
    if (global_set_up_) {
        global_set_up_ = false;
        const PF_Err err = SendCommand(PF_Cmd_GLOBAL_SETDOWN, host_.CurrentParams(), nullptr);
        // The sequence set-down's code wins: 3 from sequence and 7 from global returns 3, while 0
        // and 7 returns 7.
        if (!first) first = err;
    }
    return first;
}

PF_Err EffectInstance::About() { return SendCommand(PF_Cmd_ABOUT, host_.CurrentParams(), nullptr); }

PF_Err EffectInstance::Resetup() {
    const PF_Err err = SendCommand(PF_Cmd_SEQUENCE_RESETUP, host_.CurrentParams(), nullptr);
    // After a successful re-setup, Stop will send sequence set-down.
    if (!err) sequence_set_up_ = true;
    return err;
}

PF_Err EffectInstance::UpdateParamsUi(PF_ParamIndex changed) {
    // The default of -1, like any negative index, sends the plain UI update.
    if (changed >= 0) {
        UserChangedParamExtra extra{changed};
        return SendCommand(PF_Cmd_USER_CHANGED_PARAM, host_.CurrentParams(), &extra);
    }
    return SendCommand(PF_Cmd_UPDATE_PARAMS_UI, host_.CurrentParams(), nullptr);
}

std::vector<ControlInfo> EffectInstance::Controls() const {
    std::vector<ControlInfo> controls;
    // The loop starts at 1 because index 0 is the host's layer; with only the layer present, the
    // list is empty.
    for (PF_ParamIndex index = 1; index < host_.param_count(); ++index) {
        controls.push_back(host_.Control(index));
    }
    return controls;
}

PF_ParamIndex EffectInstance::FindControl(const std::string& name) const {
    // The match is exact, and the lowest index wins when two controls share a name.
    for (PF_ParamIndex index = 1; index < host_.param_count(); ++index) {
        if (host_.Control(index).name == name) return index;
    }
    return -1;
}

bool EffectInstance::SetValue(PF_ParamIndex index, A_long value) {
    return host_.SetValue(index, value);
}

bool EffectInstance::SetColor(PF_ParamIndex index, PF_Pixel color) {
    return host_.SetColor(index, color);
}

void EffectInstance::SetCancelFlag(const std::atomic<bool>* flag) { host_.SetCancelFlag(flag); }

void EffectInstance::SetProgressObserver(std::function<void(A_long done, A_long total)> observer) {
    host_.SetProgressObserver(std::move(observer));
}

// ---- A frame ----------------------------------------------------------------

struct EffectInstance::Frame {
    // Both references are RenderFrame's own arguments, so a Frame is valid only during that call.
    Frame(const host_arithmetic::World& input_world, const FrameOptions& frame_options)
        : input(input_world), options(frame_options) {
        // The whole frame is asked for.
        request.rect = PF_LRect{0, 0, input.width(), input.height()};
        // Every channel is asked for, along with the whole frame.
        request.channel_mask = kAllChannels;
    }

    const host_arithmetic::World& input;
    const FrameOptions& options;
    PF_RenderRequest request{};
    PF_PreRenderInput pre_input{};
    PF_PreRenderOutput pre_output{};
    host_arithmetic::World* output = nullptr;  // what checkout_output hands out
    std::string host_trouble;  // the host's own failure, for the message
    // Each stage adds to this, and RenderFrame moves it out at the end.
    FrameResult result;
};

FrameResult EffectInstance::RenderFrame(const host_arithmetic::World& input,
                                        const FrameOptions& options) {
    // The frame is refused before any command is sent: no output, smart_render_sent false.
    if (!global_set_up_) {
        FrameResult refused;
        refused.err = PF_Err_BAD_CALLBACK_PARAM;
        refused.message = "the effect is not set up";
        return refused;
    }
    Frame frame(input, options);
    // Time and size go into in_data before pre-render so both render commands see this frame's
    // values.
    SetFrameTime(frame);
    PreRender(frame);
    // Smart render is sent only after a successful pre-render. EndFrame always runs, so
    // pre_render_data is deleted and checkouts end even after a failure.
    if (!frame.result.err) {
        MakeOutputWorld(frame);
        SmartRender(frame);
    }
    EndFrame(frame);
    // Moving hands the allocated output world's ownership to the caller.
    return std::move(frame.result);
}

void EffectInstance::SetFrameTime(const Frame& frame) {
    const FrameOptions& options = frame.options;
    PF_InData& in = host_.in_data;
    in.current_time = options.time;
    in.time_step = options.time_step;
    in.local_time_step = options.time_step;
    in.time_scale = options.time_scale;
    in.downsample_x = options.downsample_x;
    in.downsample_y = options.downsample_y;
    in.width = frame.input.width();
    in.height = frame.input.height();
    // Zeroing first makes left and top 0; the hint then spans the whole input.
    in.extent_hint = PF_Rect{};
    in.extent_hint.right = static_cast<decltype(in.extent_hint.right)>(frame.input.width());
    in.extent_hint.bottom = static_cast<decltype(in.extent_hint.bottom)>(frame.input.height());
}

// Smart pre-render, with the layer ready for checkout_layer.
void EffectInstance::PreRender(Frame& frame) {
    frame.pre_input.output_request = frame.request;
    frame.pre_input.bitdepth = BitDepth(frame.input);
    // The extra points at the frame's own blocks, so whatever the effect writes into pre_output
    // lands in the frame.
    PF_PreRenderExtra extra{&frame.pre_input, &frame.pre_output, &host_.pre_render_callbacks};
    // Only the input is bound during pre-render; with no output bound, a checkout_output now
    // fails.
    host_.BindFrameWorlds(&frame.input, nullptr);
    // The hook runs after binding, so its changes to the extra are what the effect receives.
    if (frame.options.before_pre_render) frame.options.before_pre_render(extra);
    const PF_Err err = SendCommand(PF_Cmd_SMART_PRE_RENDER, nullptr, &extra);
    FrameResult& result = frame.result;
    // The rectangles are copied even on failure, for the caller to inspect.
    result.result_rect = frame.pre_output.result_rect;
    result.max_result_rect = frame.pre_output.max_result_rect;
    HostState& state = StateOf(host_);
    if (!err) {
        // While pending, HeldByHost counts this handle as the host's, until EndFrame clears it.
        state.pending_pre_render_data = frame.pre_output.pre_render_data;
        return;
    }
    result.err = err;
    result.failed_command = PF_Cmd_SMART_PRE_RENDER;
    result.message = Describe(PF_Cmd_SMART_PRE_RENDER, err, host_.out_data);
    // EndFrame deletes pre_render_data only through delete_pre_render_data_func, so data left
    // without one is recorded as a problem.
    if (frame.pre_output.pre_render_data && !frame.pre_output.delete_pre_render_data_func) {
        state.Problem("smart pre-render failed and left pre_render_data set");
    }
}

// The world checkout_output hands out: the caller's, or one of the result
// rectangle's size. A world that cannot be had is refused cleanly:
// checkout_output answers out of memory.
void EffectInstance::MakeOutputWorld(Frame& frame) {
    // A caller's world is used as is: it is not cleared, its origin is not moved, and
    // result.output stays null.
    frame.output = frame.options.output_world;
    if (!frame.output) {
        const PF_PixelFormat format =
            frame.options.output_format ? frame.options.output_format : frame.input.pixel_format();
        const PF_LRect& rect = frame.pre_output.result_rect;
        // The sizes are computed in 64 bits and clamped at 0. An inverted rectangle gives 0, and
        // left -1 with right INT32_MAX gives 2^31 without overflow, which then fails the INT32_MAX
        // check.
        const int64_t width = std::max<int64_t>(0, int64_t{rect.right} - rect.left);
        const int64_t height = std::max<int64_t>(0, int64_t{rect.bottom} - rect.top);
        std::unique_ptr<host_arithmetic::World>& made = frame.result.output;
        // The recycled world is taken in every case; if it does not match, it is freed when this
        // function returns.
        std::unique_ptr<host_arithmetic::World> recycled = std::move(recycled_output_);
        if (recycled && recycled->width() == width && recycled->height() == height &&
            recycled->pixel_format() == format) {
            made = std::move(recycled);
        } else if (width <= INT32_MAX && height <= INT32_MAX) {
            made = host_arithmetic::World::Allocate(static_cast<A_long>(width),
                                                    static_cast<A_long>(height), format);
        }
        if (made) {
            PF_EffectWorld* world = made->effect_world();
            // rowbytes times height covers the row padding too; the product is formed in size_t.
            std::memset(world->data, kUntouchedByte,
                        static_cast<size_t>(world->rowbytes) * static_cast<size_t>(world->height));
            // The origin records the result rectangle's top-left corner.
            world->origin_x = rect.left;
            world->origin_y = rect.top;
            frame.output = made.get();
        } else {
            // Smart render is still sent without an output world; SmartRender turns this into the
            // frame's error.
            frame.host_trouble = "the output world of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels could not be allocated";
        }
    }
    // The output binding is null when no world was had, so checkout_output fails.
    host_.BindFrameWorlds(&frame.input, frame.output);
}

// Exactly one smart render with pre-render's data.
void EffectInstance::SmartRender(Frame& frame) {
    PF_SmartRenderInput input{};
    input.output_request = frame.request;
    input.bitdepth = BitDepth(frame.input);
    // This is the same pointer pre-render returned, so the effect gets its own data back.
    input.pre_render_data = frame.pre_output.pre_render_data;
    PF_SmartRenderExtra extra{&input, &host_.smart_render_callbacks};
    if (frame.options.before_smart_render) frame.options.before_smart_render(extra);
    const PF_Err err = SendCommand(PF_Cmd_SMART_RENDER, nullptr, &extra);
    FrameResult& result = frame.result;
    // Set whether or not the command succeeds.
    result.smart_render_sent = true;
    if (err) {
        result.err = err;
        result.failed_command = PF_Cmd_SMART_RENDER;
        result.message = Describe(PF_Cmd_SMART_RENDER, err, host_.out_data);
    }
    if (!frame.host_trouble.empty()) {
        // The effect's code is kept if it failed; otherwise the error is out of memory. The host's
        // trouble comes first in the message, e.g. "the output world of 0 x 0 pixels could not be
        // allocated; smart render returned error 3".
        if (!result.err) result.err = PF_Err_OUT_OF_MEMORY;
        result.message = frame.host_trouble + (result.message.empty() ? "" : "; " + result.message);
    }
}

// The frame's checkouts end, and pre-render's data with them: it lives until
// its one smart render is done.
void EffectInstance::EndFrame(Frame& frame) {
    HostState& state = StateOf(host_);
    const PF_PreRenderOutput& pre_output = frame.pre_output;
    if (pre_output.pre_render_data && pre_output.delete_pre_render_data_func) {
        // With this host current on the thread, callbacks made from inside the delete function
        // reach this host.
        CurrentHostScope scope(&state);
        pre_output.delete_pre_render_data_func(pre_output.pre_render_data);
    }
    // Cleared so the handle no longer counts as held by the host.
    state.pending_pre_render_data = nullptr;
    host_.EndFrame();
    // Unbinding ensures no pointer to the caller's input or output outlives the frame.
    host_.BindFrameWorlds(nullptr, nullptr);
}

}  // namespace standin
