/* The cheapest frei0r filter there is: it copies the frame. The pipeline
 * benchmark measures the tools with it, as the floor that any filter of
 * ours is compared with. Built by benchmarks/frei0r_pipeline.py. */
#include <frei0r.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    unsigned int width, height;
} copy_instance;

int f0r_init(void) { return 1; }
void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = "copyframe";
    info->author = "OstrelStrata benchmarks";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->num_params = 0;
    info->explanation = "Copies the frame";
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
    (void)info;
    (void)index;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    copy_instance* instance = malloc(sizeof *instance);
    if (instance == NULL) return NULL;
    instance->width = width;
    instance->height = height;
    return instance;
}

void f0r_destruct(f0r_instance_t instance) { free(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    (void)instance;
    (void)param;
    (void)index;
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    (void)instance;
    (void)param;
    (void)index;
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                uint32_t* outframe) {
    const copy_instance* self = instance;
    (void)time;
    if (inframe != outframe) {
        memcpy(outframe, inframe, (size_t)self->width * self->height * sizeof(uint32_t));
    }
}
