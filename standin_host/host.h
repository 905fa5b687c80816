// The host as one effect sees it: the blocks handed to the effect, Send(),
// and the host's state grouped by what a test does with it: parameters,
// cancel and progress, the frame's callbacks and worlds, and the
// instrumentation (standin_host/instrumentation.h). Each group is a base of
// Host and of nothing else: its methods reach the Host's state through it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_arithmetic/world.h"
#include "host_interface/ae_effect.h"
#include "host_interface/ae_smart_render.h"
#include "standin_host/effect_instance.h"
#include "standin_host/instrumentation.h"

namespace standin {

// Parameters. Index 0 is the input layer, which the host adds itself;
// add_param appends the effect's definitions after it.
class HostParameters {
  public:
    A_long param_count() const;
    // The definition as registered, with the current constant value and the
    // ui_flags the last PF_UpdateParamUI set. index must be < param_count().
    const PF_ParamDef& definition(PF_ParamIndex index) const;
    ControlInfo Control(PF_ParamIndex index) const;
    // Sets the constant value (raw: slider, fixed 16.16, popup 1-based,
    // checkbox 0/1) and drops the control's keyframes. Values are stored as
    // given, in range or not. False for an unknown index or a kind without
    // such a value (a colour takes SetColor).
    bool SetValue(PF_ParamIndex index, A_long value);
    bool SetColor(PF_ParamIndex index, PF_Pixel color);
    // A keyframe: the value holds from `time` (in units of 1/time_scale
    // seconds) until the next keyframe; before the first, the constant value.
    bool SetValueAt(PF_ParamIndex index, A_long time, A_u_long time_scale, A_long value);
    bool SetColorAt(PF_ParamIndex index, A_long time, A_u_long time_scale, PF_Pixel color);
    // The definition with its value at a time, as checkout_param hands it.
    PF_ParamDef ValueAt(PF_ParamIndex index, A_long time, A_u_long time_scale) const;
    // The parameter array for a command, with values at in_data.current_time;
    // valid until the next call or parameter change. Index 0's layer is the
    // bound input world, if any.
    PF_ParamDef** CurrentParams();
    // The copy of the definition last handed to PF_UpdateParamUI for index,
    // or null.
    const PF_ParamDef* LastUiUpdate(PF_ParamIndex index) const;
    // The 16-byte state PF_GetCurrentState writes now.
    PF_State CurrentState() const;

  protected:
    HostParameters() = default;
    ~HostParameters() = default;

  private:
    HostState& state() const;
};

// Cancel and progress: progress (and abort) answer PF_Interrupt_CANCEL once
// a cancel is requested or the flag is set. The flag may be shared by many
// hosts and set from a signal handler.
class HostProgress {
  public:
    void SetCancelFlag(const std::atomic<bool>* flag);
    void RequestCancel();
    void ClearCancel();
    bool CancelRequested() const;
    // Called on every progress call, before the cancel is looked at.
    void SetProgressObserver(std::function<void(A_long done, A_long total)> observer);

  protected:
    HostProgress() = default;
    ~HostProgress() = default;

  private:
    HostState& state() const;
};

// A frame's callbacks and worlds, for tests that send the render commands
// themselves; EffectInstance::RenderFrame sets them for its frames.
class HostFrames {
  public:
    PF_PreRenderCallbacks pre_render_callbacks{};
    PF_SmartRenderCallbacks smart_render_callbacks{};
    // What checkout_layer_pixels and checkout_output hand out (not owned;
    // null: the checkout fails with PF_Err_BAD_CALLBACK_PARAM). The input is
    // lent for reading. Worlds bound here are known to PF_GetPixelFormat.
    void BindFrameWorlds(const host_arithmetic::World* input, host_arithmetic::World* output);
    // checkout_layer answers the layer's extent (0, 0, width of the bound
    // input, height) clipped to the request as result_rect, and the extent as
    // max_result_rect. A test can answer differently.
    void SetCheckoutLayerAnswer(
        std::function<void(const PF_RenderRequest& request, PF_CheckoutResult* result)> answer);
    // Ends a frame's checkouts: ids that checkout_layer registered are
    // forgotten; pixels still checked out are recorded as problems.
    void EndFrame();

  protected:
    HostFrames() = default;
    ~HostFrames() = default;

  private:
    HostState& state() const;
};

class Host : public HostParameters, public HostProgress, public HostFrames, public HostInstruments {
  public:
    explicit Host(PF_EntryPointFunc entry_point);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The blocks handed to the effect. Public so that a test can tamper with
    // any field before Send(). in_data starts as the host fills it: every
    // callback and the basic suite, effect_ref, version_major/minor of the
    // interface generation, appl_id 'FXTC', time 0 of step 1 at scale 30,
    // down-sampling and pixel aspect 1/1. out_data starts zeroed.
    PF_InData in_data{};
    PF_OutData out_data{};

    // Calls EntryPointFunc with the host's blocks, with this host as the
    // current host of the calling thread. Afterwards the host keeps what the
    // effect handed over, as a real host does: a global_data or
    // sequence_data that the effect changed in out_data becomes in_data's;
    // after global or sequence set-down, and whenever the handle in in_data
    // has been disposed, in_data forgets it. out_data is never reset.
    PF_Err Send(PF_Cmd cmd, PF_ParamDef** params = nullptr, PF_LayerDef* output = nullptr,
                void* extra = nullptr);

    PF_EntryPointFunc entry_point() const { return entry_point_; }

  private:
    friend HostState& StateOf(const Host& host);
    PF_EntryPointFunc entry_point_;
    std::unique_ptr<HostState> state_;
};

}  // namespace standin
