// An effect instance: the host's order of commands (set-up, UI update,
// frames, set-down), and frames rendered through smart pre-render and smart
// render. This is what a renderer needs; tests reach the host underneath
// through host() (standin_host/host.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_arithmetic/world.h"
#include "host_interface/ae_effect.h"
#include "host_interface/ae_smart_render.h"

namespace standin {

class Host;
struct HostState;

// One control as the effect registered it, for listings and checks. Numbers
// are the raw stored values (a fixed slider's are 16.16).
struct ControlInfo {
    PF_ParamIndex index = 0;
    std::string name;
    PF_ParamType type = 0;
    A_long valid_min = 0, valid_max = 0;
    A_long slider_min = 0, slider_max = 0;
    A_long default_value = 0;  // slider, fixed slider, popup (1-based), checkbox
    PF_Pixel default_color{};  // colour
    A_long value = 0;          // current constant value, as default_value
    PF_Pixel color{};          // current constant colour
    A_short precision = 0;     // fixed slider
    A_short display_flags = 0;
    std::vector<std::string> choices;  // popup entries
    std::string checkbox_label;
    PF_ParamUIFlags ui_flags = 0;  // as the last PF_UpdateParamUI left them
    bool disabled() const { return (ui_flags & PF_PUI_DISABLED) != 0; }
};

// What the effect's commands are called in messages: "global set-up",
// "smart render", ...; "command N" for others.
std::string CommandName(PF_Cmd cmd);

struct FrameOptions {
    // The frame's time, as in_data.current_time / time_step / time_scale.
    A_long time = 0;
    A_long time_step = 1;
    A_u_long time_scale = 30;
    // in_data->downsample_x / _y. The input world is already at this
    // resolution (see DownsampleWorld in host_arithmetic/world.h).
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    // The output world's format; 0 takes the input's.
    PF_PixelFormat output_format = 0;
    // Hand this world at checkout_output instead of allocating one of the
    // result rectangle's size (a test of mismatched geometry); not owned.
    host_arithmetic::World* output_world = nullptr;
    // Called just before each command, to tamper with what the effect sees
    // (the output request, the rectangles on entry, in_data...).
    std::function<void(PF_PreRenderExtra& extra)> before_pre_render;
    std::function<void(PF_SmartRenderExtra& extra)> before_smart_render;
};

struct FrameResult {
    PF_Err err = PF_Err_NONE;   // the first non-zero code: pre-render's, else smart render's
    PF_Cmd failed_command = 0;  // PF_Cmd_SMART_PRE_RENDER or _SMART_RENDER when err != 0
    // Empty on success; otherwise what failed, including the effect's
    // return_msg when it asked for it to be shown, or the host's own trouble
    // ("the output world of 100000 x 100000 could not be allocated").
    std::string message;
    bool smart_render_sent = false;
    // Pre-render's answer.
    PF_LRect result_rect{};
    PF_LRect max_result_rect{};
    // The output world (allocated by the host, pre-filled with
    // kUntouchedByte in every byte, padding included); null when the caller
    // supplied one, or when none could be allocated.
    std::unique_ptr<host_arithmetic::World> output;
};

// Every byte of a fresh output world before the effect paints it, so a test
// can tell an untouched output from a cleared one.
constexpr unsigned char kUntouchedByte = 0xA5;

class EffectInstance {
  public:
    // An instance on a host of its own, which keeps no call log.
    explicit EffectInstance(PF_EntryPointFunc entry_point);
    // An instance on the caller's host, which must outlive it.
    explicit EffectInstance(Host& host);
    ~EffectInstance();  // Stop() if still started
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    Host& host() { return host_; }

    // The host's order: global set-up, parameter set-up, sequence set-up, UI
    // update. Stops at the first command that fails and returns its code;
    // what ran stays run (Stop() sets down what was set up).
    PF_Err Start();
    // Sequence set-down (if sequence set-up ran), then global set-down (if
    // global set-up ran). Returns the first non-zero code.
    PF_Err Stop();
    bool started() const { return global_set_up_; }

    // Each sends one command as the host does between set-up and set-down.
    // out_flags and return_msg are cleared before every command.
    PF_Err About();  // the text is left in host().out_data.return_msg
    PF_Err Resetup();
    // PF_Cmd_UPDATE_PARAMS_UI, or PF_Cmd_USER_CHANGED_PARAM for `changed`
    // (>= 0), with the parameters at the current time.
    PF_Err UpdateParamsUi(PF_ParamIndex changed = -1);

    // What global set-up declared.
    A_u_long my_version() const { return my_version_; }
    PF_OutFlags out_flags() const { return out_flags_; }
    PF_OutFlags2 out_flags2() const { return out_flags2_; }

    // The controls the effect registered (index 1 up; index 0 is the layer).
    std::vector<ControlInfo> Controls() const;
    // Index of the control with this name, or -1.
    PF_ParamIndex FindControl(const std::string& name) const;
    // Raw values, stored as given (see Host::SetValue); false for an unknown
    // index or a control of another kind.
    bool SetValue(PF_ParamIndex index, A_long value);
    bool SetColor(PF_ParamIndex index, PF_Pixel color);

    // The effect's progress calls answer PF_Interrupt_CANCEL once the flag is
    // set; it may be shared and set from a signal handler.
    void SetCancelFlag(const std::atomic<bool>* flag);
    // Called on every progress call, before the cancel is looked at.
    void SetProgressObserver(std::function<void(A_long done, A_long total)> observer);

    // One frame: smart pre-render with an output request for the whole
    // input frame, the layer checked out as the input world, then exactly one
    // smart render with the same pre_render_data (after a successful
    // pre-render only), an output world of the result rectangle's size and
    // the input's format. Afterwards the frame's checkouts end (see
    // Host::EndFrame) and the effect's delete_pre_render_data_func, if any,
    // is called. The books must balance after every frame.
    FrameResult RenderFrame(const host_arithmetic::World& input,
                            const FrameOptions& options = FrameOptions());
    // An output world of an earlier frame, handed back: the next frame whose
    // output has its size and format is painted into it (kUntouchedByte
    // first, as a fresh one) instead of a new allocation.
    void RecycleOutput(std::unique_ptr<host_arithmetic::World> world) {
        recycled_output_ = std::move(world);
    }

  private:
    struct Frame;  // one RenderFrame's commands and worlds

    PF_Err SendCommand(PF_Cmd cmd, PF_ParamDef** params, void* extra);
    // RenderFrame's stages, in order.
    void SetFrameTime(const Frame& frame);
    void PreRender(Frame& frame);
    void MakeOutputWorld(Frame& frame);
    void SmartRender(Frame& frame);
    void EndFrame(Frame& frame);

    std::unique_ptr<Host> own_host_;
    Host& host_;
    bool global_set_up_ = false;
    bool sequence_set_up_ = false;
    A_u_long my_version_ = 0;
    PF_OutFlags out_flags_ = 0;
    PF_OutFlags2 out_flags2_ = 0;
    std::unique_ptr<host_arithmetic::World> recycled_output_;
};

}  // namespace standin
