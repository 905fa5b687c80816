#include "renderer/rendering/effect_session.h"

#include <algorithm>
#include <cstring>

namespace ostrel_render {
namespace {

std::string EffectFailure(const std::string& name, const std::string& what) {
    return name + ": the effect's " + what;
}

// The effect's result covers its result rectangle; outside it the frame is
// transparent black, as a host composites it.
std::unique_ptr<host_arithmetic::World> PlaceInFrame(std::unique_ptr<host_arithmetic::World> result,
                                                     const PF_LRect& rect, A_long width,
                                                     A_long height) {
    // A result already at the origin and of the frame's size is the frame itself, returned without
    // a copy.
    if (rect.left == 0 && rect.top == 0 && result->width() == width && result->height() == height) {
        return result;
    }
    std::unique_ptr<host_arithmetic::World> frame =
        host_arithmetic::World::Allocate(width, height, result->pixel_format());
    // Null when the full-size frame cannot be allocated; Render reports that as no memory for the
    // output frame.
    if (!frame) return nullptr;
    const size_t pixel_size =
        static_cast<size_t>(host_arithmetic::BytesPerPixel(result->pixel_format()));
    // Columns are clipped to both the frame and the result: with rect.left -2, a result 10 wide
    // and a frame 6 wide, left is 0 and right is min(8, 6) = 6, so each row copies 6 pixels taken
    // from the result's column 2 on.
    const A_long left = std::max<A_long>(rect.left, 0);
    const A_long right = std::min<A_long>(rect.left + result->width(), width);
    // Rows are clipped the same way, and left < right skips every row when the result lies wholly
    // outside the frame's columns.
    for (A_long y = std::max<A_long>(rect.top, 0);
         y < std::min<A_long>(rect.top + result->height(), height) && left < right; ++y) {
        std::memcpy(frame->Row<char>(y) + left * pixel_size,
                    result->Row<char>(y - rect.top) + (left - rect.left) * pixel_size,
                    static_cast<size_t>(right - left) * pixel_size);
    }
    return frame;
}

}  // namespace

Outcome LoadEffect(const std::string& path, std::unique_ptr<standin::PluginModule>* module) {
    std::string error;
    *module = standin::PluginModule::Load(path, &error);
    if (!*module) {
        return Outcome::Usage("cannot load the effect: " + error +
                              " (--plugin gives the effect module's path)");
    }
    return Outcome::Ok();
}

EffectSession::EffectSession(PF_EntryPointFunc entry_point) : instance_(entry_point) {}

EffectSession::~EffectSession() { instance_.Stop(); }

Outcome EffectSession::Start(const standin::PluginModule& module, const std::atomic<bool>* cancel,
                             std::unique_ptr<EffectSession>* session) {
    // The cancel flag and the progress forwarder are set before the instance starts, so they are
    // already in place during its set-up commands.
    std::unique_ptr<EffectSession> started(new EffectSession(module.entry_point()));
    started->cancel_ = cancel;
    started->instance_.SetCancelFlag(cancel);
    // The forwarder reads observer_ at each call, so an observer given later through
    // SetProgressObserver takes effect. It holds a raw pointer to the session, which owns the
    // instance that calls it.
    started->instance_.SetProgressObserver([session = started.get()](A_long done, A_long total) {
        if (session->observer_) session->observer_(done, total);
    });
    const PF_Err err = started->instance_.Start();
    if (err != PF_Err_NONE) {
        // When the instance reports itself started, the failure is named as one of the later
        // set-up commands; otherwise it is named as global set-up.
        const std::string command =
            started->instance_.started()
                ? "set-up (parameter set-up, sequence set-up or parameter UI update)"
                : standin::CommandName(PF_Cmd_GLOBAL_SETUP);
        return Outcome::Failed("the effect's " + command + " returned error " +
                               std::to_string(err));
    }
    *session = std::move(started);
    return Outcome::Ok();
}

std::vector<ControlDescription> EffectSession::Controls() const {
    std::vector<ControlDescription> controls;
    for (const standin::ControlInfo& info : instance_.Controls()) {
        controls.push_back(DescribeControl(info));
    }
    return controls;
}

Outcome EffectSession::Apply(const std::vector<ControlValue>& values) {
    // Values are set in order, and the first refusal ends the loop with the earlier values already
    // applied.
    for (const ControlValue& value : values) {
        const bool set = value.kind == ControlKind::kColor
                             ? instance_.SetColor(value.index, value.color)
                             : instance_.SetValue(value.index, value.value);
        if (!set) {
            return Outcome::Failed("the host refused a value for control " +
                                   std::to_string(value.index));
        }
    }
    // With no values, the effect is not asked to update its parameter UI.
    if (values.empty()) return Outcome::Ok();
    const PF_Err err = instance_.UpdateParamsUi();
    if (err != PF_Err_NONE) {
        return Outcome::Failed("the effect's " + standin::CommandName(PF_Cmd_UPDATE_PARAMS_UI) +
                               " returned error " + std::to_string(err));
    }
    return Outcome::Ok();
}

void EffectSession::SetProgressObserver(std::function<void(A_long, A_long)> observer) {
    observer_ = std::move(observer);
}

Outcome EffectSession::Render(const host_arithmetic::World& input, int downsample, A_long time,
                              const std::string& name,
                              std::unique_ptr<host_arithmetic::World>* output) {
    standin::FrameOptions options;
    options.time = time;
    options.downsample_x = PF_RationalScale{1, static_cast<A_u_long>(downsample)};
    options.downsample_y = options.downsample_x;
    standin::FrameResult result = instance_.RenderFrame(input, options);

    // Cancel is checked before the effect's error, so a frame rendered while the flag is set is
    // reported as cancelled whatever the effect returned.
    if (cancel_ != nullptr && cancel_->load()) {
        return Outcome::Cancelled(
            name + ": cancelled" +
            // Only the host's progress call hands the effect this code.
            (result.err == PF_Interrupt_CANCEL
                 ? "; the effect stopped at its progress call with the cancel code"
                 : ""));
    }
    if (result.err != PF_Err_NONE) {
        return Outcome::Failed(EffectFailure(
            name, result.message.empty() ? standin::CommandName(result.failed_command) +
                                               " returned error " + std::to_string(result.err)
                                         : result.message));
    }
    // A frame that returned no error but left no output world is still a failure.
    if (!result.output) return Outcome::Failed(EffectFailure(name, "render left no output"));
    *output =
        PlaceInFrame(std::move(result.output), result.result_rect, input.width(), input.height());
    if (!*output) return Outcome::Failed(name + ": no memory for the output frame");
    return Outcome::Ok();
}

Outcome EffectSession::Stop() {
    // The destructor also calls the instance's Stop, and ignores its result.
    const PF_Err err = instance_.Stop();
    if (err != PF_Err_NONE) {
        return Outcome::Failed("the effect's set-down returned error " + std::to_string(err));
    }
    return Outcome::Ok();
}

}  // namespace ostrel_render
