// The host's parameters: definitions as registered, constant values,
// keyframes, and the state that PF_GetCurrentState hands out.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "standin_host/host_state.h"

namespace standin {
namespace {

// 64-bit FNV-1a: each byte is XORed into the hash, then the hash is multiplied by the FNV prime;
// the start value is the FNV offset basis.
class Fnv {
  public:
    void Add(const void* data, size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            hash_ = (hash_ ^ bytes[i]) * 1099511628211ULL;
        }
    }
    template <typename T>
    void Add(const T& value) {
        Add(&value, sizeof(value));
    }
    uint64_t value() const { return hash_; }

  private:
    uint64_t hash_ = 14695981039346656037ULL;
};

// Whether `key` is at or before `time`, each in its own time scale.
bool KeyReached(const ParamKey& key, A_long time, A_u_long time_scale) {
    // Equal scales compare the integer times exactly; this also covers both scales being 0.
    // Otherwise the times become seconds: a key at 1/2 is reached at 15/30, since 0.5 <= 0.5. A
    // zero scale on only one side is never reached.
    if (key.time_scale == time_scale) return key.time <= time;
    if (key.time_scale == 0 || time_scale == 0) return false;
    return static_cast<double>(key.time) / key.time_scale <= static_cast<double>(time) / time_scale;
}

void InsertKey(std::vector<ParamKey>* keys, const ParamKey& key) {
    // A key at the same moment replaces the old one.
    keys->erase(std::remove_if(keys->begin(), keys->end(),
                               [&key](const ParamKey& old) {
                                   // Two keys are at the same moment when each is reached at the
                                   // other's time. For example, 1/2 and 15/30 count as the same
                                   // moment, so the older key is dropped.
                                   return KeyReached(old, key.time, key.time_scale) &&
                                          KeyReached(key, old.time, old.time_scale);
                               }),
                keys->end());
    // The new key goes before the first key later than it. This keeps `keys` sorted by time, and
    // since equal moments were removed just above, there are no ties.
    auto after = std::find_if(keys->begin(), keys->end(), [&key](const ParamKey& old) {
        return !KeyReached(old, key.time, key.time_scale);
    });
    keys->insert(after, key);
}

// A keyframe for a control that has such a value (see NumericValue, ColorValue).
template <typename Value>
bool AddKey(HostState& state, PF_ParamIndex index, const ParamKey& key,
            Value* (*value_of)(PF_ParamDef*)) {
    // A zero time scale is refused, because KeyReached could never place such a key against a
    // non-zero time.
    if (index < 0 || index >= static_cast<A_long>(state.params.size()) || key.time_scale == 0) {
        return false;
    }
    ParamSlot& slot = *state.params[index];
    // The accessor passed in decides which kind of control is accepted, so a numeric key on a
    // colour control (or the reverse) is refused.
    if (!value_of(&slot.def)) return false;
    InsertKey(&slot.keys, key);
    // Counts as a change even when the key repeats a value already in effect.
    state.MarkChanged(slot);
    return true;
}

// The range, default and value of a slider or fixed slider, raw.
template <typename Slider>
void CopySlider(const Slider& slider, ControlInfo* info) {
    // Works for both slider kinds because they share these member names; a fixed slider's numbers
    // are copied in their fixed-point form.
    info->valid_min = slider.valid_min;
    info->valid_max = slider.valid_max;
    info->slider_min = slider.slider_min;
    info->slider_max = slider.slider_max;
    info->default_value = slider.dephault;
    info->value = slider.value;
}

}  // namespace

// Returns a pointer into the definition passed in, so writing through it changes that definition;
// Hash and ValueAt use it on copies for this reason.
A_long* NumericValue(PF_ParamDef* def) {
    switch (def->param_type) {
        case PF_Param_SLIDER:
            return &def->u.sd.value;
        case PF_Param_FIX_SLIDER:
            return &def->u.fd.value;
        case PF_Param_POPUP:
            return &def->u.pd.value;
        case PF_Param_CHECKBOX:
            return &def->u.bd.value;
        default:
            return nullptr;
    }
}

PF_Pixel* ColorValue(PF_ParamDef* def) {
    return def->param_type == PF_Param_COLOR ? &def->u.cd.value : nullptr;
}

uint64_t HostState::Hash() const {
    Fnv fnv;
    for (const auto& slot : params) {
        // The definition is copied because the value accessors take a non-const pointer. Only
        // values and keys enter the hash, never names, ranges or flags.
        PF_ParamDef def = slot->def;
        if (const A_long* value = NumericValue(&def)) fnv.Add(*value);
        if (const PF_Pixel* color = ColorValue(&def)) fnv.Add(*color);
        for (const ParamKey& key : slot->keys) {
            fnv.Add(key.time);
            fnv.Add(key.time_scale);
            fnv.Add(key.value);
            fnv.Add(key.color);
        }
        // Each slot's key count is added after its keys.
        fnv.Add(slot->keys.size());
    }
    return fnv.value();
}

// One counter serves all slots and only ever grows, so a slot's last_change is the counter's value
// at that slot's latest change.
void HostState::MarkChanged(ParamSlot& slot) {
    ++change_counter;
    slot.last_change = change_counter;
}

A_long HostParameters::param_count() const { return static_cast<A_long>(state().params.size()); }

const PF_ParamDef& HostParameters::definition(PF_ParamIndex index) const {
    // `at` throws std::out_of_range for a bad index; a negative index turns into a huge unsigned
    // number and throws too.
    return state().params.at(static_cast<size_t>(index))->def;
}

ControlInfo HostParameters::Control(PF_ParamIndex index) const {
    const ParamSlot& slot = *state().params.at(static_cast<size_t>(index));
    const PF_ParamDef& def = slot.def;
    ControlInfo info;
    info.index = index;
    // The name array need not end in a null byte when the name fills it, so strnlen bounds the
    // copy to the array.
    info.name.assign(def.name, strnlen(def.name, sizeof(def.name)));
    info.type = def.param_type;
    info.ui_flags = def.ui_flags;
    switch (def.param_type) {
        case PF_Param_SLIDER:
            CopySlider(def.u.sd, &info);
            break;
        case PF_Param_FIX_SLIDER:
            CopySlider(def.u.fd, &info);
            info.precision = def.u.fd.precision;
            info.display_flags = def.u.fd.display_flags;
            break;
        case PF_Param_POPUP: {
            // Popup values count from 1 to num_choices.
            info.valid_min = info.slider_min = 1;
            info.valid_max = info.slider_max = def.u.pd.num_choices;
            info.default_value = def.u.pd.dephault;
            info.value = def.u.pd.value;
            std::string entry;
            // Entries are split on '|': "A|B|" gives "A", "B" and "", while an empty string gives
            // no entries.
            for (const char c : slot.choices) {
                if (c == '|') {
                    info.choices.push_back(entry);
                    entry.clear();
                } else {
                    entry += c;
                }
            }
            if (!slot.choices.empty()) info.choices.push_back(entry);
            break;
        }
        case PF_Param_CHECKBOX:
            info.valid_min = info.slider_min = 0;
            info.valid_max = info.slider_max = 1;
            info.default_value = def.u.bd.dephault;
            info.value = def.u.bd.value;
            info.checkbox_label = slot.checkbox_label;
            break;
        // A colour has no range, so the numeric fields keep their defaults.
        case PF_Param_COLOR:
            info.default_color = def.u.cd.dephault;
            info.color = def.u.cd.value;
            break;
        default:
            break;
    }
    return info;
}

// Sets the constant value and drops all keys. It marks a change only when the value differs or
// keys existed, so repeating the same value leaves the change counter alone. There is no check
// against valid_min or valid_max.
bool HostParameters::SetValue(PF_ParamIndex index, A_long value) {
    if (index < 0 || index >= param_count()) return false;
    ParamSlot& slot = *state().params[index];
    A_long* stored = NumericValue(&slot.def);
    if (!stored) return false;
    if (*stored != value || !slot.keys.empty()) {
        *stored = value;
        slot.keys.clear();
        state().MarkChanged(slot);
    }
    return true;
}

bool HostParameters::SetColor(PF_ParamIndex index, PF_Pixel color) {
    if (index < 0 || index >= param_count()) return false;
    ParamSlot& slot = *state().params[index];
    PF_Pixel* stored = ColorValue(&slot.def);
    if (!stored) return false;
    // Colours are compared byte for byte.
    if (std::memcmp(stored, &color, sizeof(color)) != 0 || !slot.keys.empty()) {
        *stored = color;
        slot.keys.clear();
        state().MarkChanged(slot);
    }
    return true;
}

// Adds a keyframe while the definition's constant value stays as it is; ValueAt uses that value
// for times before the first key.
bool HostParameters::SetValueAt(PF_ParamIndex index, A_long time, A_u_long time_scale,
                                A_long value) {
    ParamKey key;
    key.value = value;
    key.time = time;
    key.time_scale = time_scale;
    return AddKey(state(), index, key, NumericValue);
}

bool HostParameters::SetColorAt(PF_ParamIndex index, A_long time, A_u_long time_scale,
                                PF_Pixel color) {
    ParamKey key;
    key.color = color;
    key.time = time;
    key.time_scale = time_scale;
    return AddKey(state(), index, key, ColorValue);
}

// Takes a copy of the definition and puts in the value of the latest key reached. For example,
// with keys 5 at 0/1 and 9 at 2/1, time 1/1 gives 5 and 3/1 gives 9; before the first key the
// constant value stands. A bad index throws.
PF_ParamDef HostParameters::ValueAt(PF_ParamIndex index, A_long time, A_u_long time_scale) const {
    const ParamSlot& slot = *state().params.at(static_cast<size_t>(index));
    PF_ParamDef def = slot.def;
    const ParamKey* held = nullptr;
    for (const ParamKey& key : slot.keys) {
        // The keys are sorted, so the first key not yet reached ends the search.
        if (!KeyReached(key, time, time_scale)) break;
        held = &key;
    }
    if (held) {
        if (A_long* value = NumericValue(&def)) *value = held->value;
        if (PF_Pixel* color = ColorValue(&def)) *color = held->color;
    }
    // Layer parameters get the input world only while a frame's input is set.
    if (def.param_type == PF_Param_LAYER && state().input_world) {
        def.u.ld = *state().input_world->effect_world();
    }
    return def;
}

// Builds the definitions at in_data's current time and scale. The returned array and the
// definitions it points at live in the host's state and are rewritten by the next call.
PF_ParamDef** HostParameters::CurrentParams() {
    const PF_InData& in = state().host->in_data;
    const size_t count = state().params.size();
    state().current_params.resize(count);
    state().current_param_pointers.resize(count);
    for (size_t index = 0; index < count; ++index) {
        state().current_params[index] =
            ValueAt(static_cast<PF_ParamIndex>(index), in.current_time, in.time_scale);
        // Both vectors were resized before the loop, so these pointers stay valid while the loop
        // runs.
        state().current_param_pointers[index] = &state().current_params[index];
    }
    return state().current_param_pointers.data();
}

const PF_ParamDef* HostParameters::LastUiUpdate(PF_ParamIndex index) const {
    if (index < 0 || index >= param_count()) return nullptr;
    const ParamSlot& slot = *state().params[index];
    // Null until PF_UpdateParamUI has stored a copy for this slot.
    return slot.ui_updated ? &slot.ui_copy : nullptr;
}

PF_State HostParameters::CurrentState() const {
    // Who made it, how many value changes so far, and what the values are.
    const HostState& host = state();
    const uint64_t hash = host.Hash();
    PF_State now;
    // Two states are equal only when they come from the same host, no value has changed in
    // between, and the hash of the values matches; the 64-bit hash is split into its low and high
    // 32-bit halves.
    now.reserved[0] = host.serial;
    now.reserved[1] = host.change_counter;
    now.reserved[2] = static_cast<A_long>(static_cast<uint32_t>(hash));
    now.reserved[3] = static_cast<A_long>(static_cast<uint32_t>(hash >> 32));
    return now;
}

}  // namespace standin
