// The frei0r entry points. Each instance holds its own controls and frame
// memory; nothing global is written, so hosts may run instances on several
// threads at once.
// The header declares C functions without saying so.
extern "C" {
#include <frei0r.h>
}

#include <new>

#include "effect_definition/effect_identity.h"
#include "frei0r/frame_painter.h"
#include "frei0r/parameter_mapping.h"

namespace {

// The object behind each f0r_instance_t handle: `controls` holds the values the host sets, and
// `painter` holds the frame memory sized in f0r_construct. f0r_destruct deletes it.
struct Instance {
    ostrel_frei0r::FilterParameters controls;
    ostrel_frei0r::FramePainter painter;
};

}  // namespace

extern "C" {

// There is no global setup to do, so this only reports success and f0r_deinit has nothing to undo.
__attribute__((visibility("default"))) int f0r_init(void) { return 1; }

__attribute__((visibility("default"))) void f0r_deinit(void) {}

__attribute__((visibility("default"))) void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    // A null info block is ignored.
    if (info == nullptr) return;
    info->name = OSTREL_EFFECT_NAME;
    info->author = OSTREL_EFFECT_AUTHOR;
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = OSTREL_EFFECT_MAJOR_VERSION;
    info->minor_version = OSTREL_EFFECT_MINOR_VERSION;
    // kParameterCount is also the bound that the describe, set and get calls check indices
    // against.
    info->num_params = ostrel_frei0r::kParameterCount;
    info->explanation = ostrel_frei0r::kFilterExplanation;
}

__attribute__((visibility("default"))) void f0r_get_param_info(f0r_param_info_t* info,
                                                               int param_index) {
    if (info == nullptr) return;
    // DescribeParameter leaves the fields untouched for an index out of range, and its false
    // result is not used here.
    ostrel_frei0r::DescribeParameter(param_index, &info->name, &info->type, &info->explanation);
}

__attribute__((visibility("default"))) f0r_instance_t f0r_construct(unsigned int width,
                                                                    unsigned int height) {
    // The nothrow form turns a failed allocation into a null handle, so no exception escapes into
    // the C host.
    Instance* instance = new (std::nothrow) Instance;
    if (instance == nullptr) return nullptr;
    // Allocate fails for sizes too large to render or when memory runs out; the instance is
    // deleted so nothing leaks.
    if (!instance->painter.Allocate(width, height)) {
        delete instance;
        return nullptr;
    }
    // This sets every control to its default, including the popup names that f0r_get_param_value
    // hands out.
    ostrel_frei0r::ResetControls(&instance->controls);
    return instance;
}

__attribute__((visibility("default"))) void f0r_destruct(f0r_instance_t instance) {
    // Deleting a null handle does nothing.
    delete static_cast<Instance*>(instance);
}

__attribute__((visibility("default"))) void f0r_set_param_value(f0r_instance_t instance,
                                                                f0r_param_t param,
                                                                int param_index) {
    if (instance == nullptr) return;
    ostrel_frei0r::SetParameter(&static_cast<Instance*>(instance)->controls, param, param_index);
}

__attribute__((visibility("default"))) void f0r_get_param_value(f0r_instance_t instance,
                                                                f0r_param_t param,
                                                                int param_index) {
    if (instance == nullptr) return;
    ostrel_frei0r::GetParameter(&static_cast<Instance*>(instance)->controls, param, param_index);
}

__attribute__((visibility("default"))) void f0r_update(f0r_instance_t instance, double /*time*/,
                                                       const uint32_t* inframe,
                                                       uint32_t* outframe) {
    if (instance == nullptr) return;
    Instance& self = *static_cast<Instance*>(instance);
    // frei0r frames are always at full resolution.
    RenderSettings settings;
    // The settings are rebuilt from the current controls on every call, so a parameter set between
    // updates shows in the next frame; `time` plays no part.
    effect_definition::MakeRenderSettings(self.controls.values, 1.0, &settings);
    self.painter.Paint(settings, inframe, outframe);
}

}  // extern "C"
