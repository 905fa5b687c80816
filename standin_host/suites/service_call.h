// What every logged service entry point shares: the effect calls plain C
// function pointers without context, routed to the host whose command runs
// on the calling thread. Each entry point counts the call, logs it, answers
// an injected failure, and otherwise does what the real host does (the
// arithmetic lives in host_arithmetic/).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "standin_host/host_state.h"

namespace standin {

// Every fresh handle and block is filled with this, so an effect that reads
// memory it never wrote is not helped by zeros.
constexpr unsigned char kFreshMemoryByte = 0xCD;

// Guards against sizes that could never be had (and against size_t wrap on
// 32-bit builds).
constexpr A_HandleSize kLargestBlock = static_cast<A_HandleSize>(PTRDIFF_MAX) / 2;

// One service call: finds the current host, counts and logs the call, and
// knows whether it is to fail.
class Call {
  public:
    Call(Service service, const char* suite_name = nullptr) : state_(CurrentHost()) {
        record.service = service;
        if (!state_) return;
        ++state_->counts[static_cast<int>(service)];
        for (ArmedFailure& armed : state_->failures) {
            const Failure& wanted = armed.failure;
            if (wanted.service != service) continue;
            if (!wanted.suite_name.empty() && (!suite_name || wanted.suite_name != suite_name)) {
                continue;
            }
            ++armed.seen;
            const bool due =
                armed.seen == wanted.nth || (wanted.every_later_call && armed.seen > wanted.nth);
            if (due && !failure_) failure_ = &wanted;
        }
    }
    // Also checks that the effect passed its own effect_ref.
    Call(Service service, PF_ProgPtr effect_ref) : Call(service) {
        if (state_ && effect_ref != state_->host->in_data.effect_ref &&
            !state_->foreign_ref_reported[static_cast<int>(service)]) {
            state_->foreign_ref_reported[static_cast<int>(service)] = true;
            state_->Problem(std::string(ServiceName(service)) +
                            " was called with an effect_ref that is not in_data->effect_ref");
        }
    }
    ~Call() {
        if (state_ && state_->log_enabled) state_->log.push_back(std::move(record));
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    HostState* state() const { return state_; }
    bool failing() const { return failure_ != nullptr; }
    bool null_result() const { return failure_ && failure_->null_result; }
    PF_Err Fail() {
        record.injected = true;
        record.result = failure_->code;
        return failure_->code;
    }
    PF_Err Return(PF_Err err) {
        record.result = err;
        return err;
    }

    CallRecord record;

  private:
    HostState* state_;
    const Failure* failure_ = nullptr;
};

// The per-pixel services' short way: when nobody keeps the log and no
// failure is armed, a call is only counted, with no record made and thrown
// away. Null when the whole Call is due (a foreign effect_ref included).
inline HostState* CountedQuietly(Service service, PF_ProgPtr effect_ref) {
    HostState* state = CurrentHost();
    if (!state || state->log_enabled || !state->failures.empty() ||
        effect_ref != state->host->in_data.effect_ref) {
        return nullptr;
    }
    ++state->counts[static_cast<int>(service)];
    return state;
}

inline void LogTime(CallRecord* record, A_long time, A_long time_step, A_u_long time_scale) {
    record->time = time;
    record->time_step = time_step;
    record->time_scale = time_scale;
}

inline void LogRect(CallRecord* record, const PF_Rect* rect) {
    record->whole_world = rect == nullptr;
    if (rect) {
        // Fields by name: the 16-bit interface stores them in another order.
        record->rect[0] = rect->left;
        record->rect[1] = rect->top;
        record->rect[2] = rect->right;
        record->rect[3] = rect->bottom;
    }
}

template <typename Pixel>
inline void LogColor(CallRecord* record, const Pixel* color) {
    if (!color) return;
    record->color[0] = color->alpha;
    record->color[1] = color->red;
    record->color[2] = color->green;
    record->color[3] = color->blue;
}

inline void LogDefinition(CallRecord* record, const PF_ParamDef* def) {
    if (!def) return;
    record->param_id = def->uu.id;
    record->param_type = def->param_type;
    record->param_name.assign(def->name, strnlen(def->name, sizeof(def->name)));
    record->ui_flags = def->ui_flags;
    record->param_flags = def->flags;
}

// Each suite's file fills its tables in `state`.
void InstallBasicSuite(HostState* state);
void InstallHandleSuites(HostState* state);
void InstallInteractCallbacks(HostState* state);
void InstallFillSuites(HostState* state);
void InstallUtilitySuite(HostState* state);
void InstallParamUtilsSuite(HostState* state);
void InstallWorldSuite(HostState* state);
void InstallColorSuite(HostState* state);
void InstallRenderCallbacks(HostState* state);

}  // namespace standin
