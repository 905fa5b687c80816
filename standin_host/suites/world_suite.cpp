// "PF World Suite" 2: worlds made for the effect, and pixel formats.
#include <memory>

#include "standin_host/suites/service_call.h"

namespace standin {
namespace {

// The requested clear flag is ignored, as the allocation is zero-filled. The host keeps the
// allocation in new_worlds, and the effect gets a copy of the world struct that points at the
// host-owned pixels.
PF_Err NewWorld(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean,
                PF_PixelFormat format, PF_EffectWorld* world) {
    Call call(Service::NewWorld, effect_ref);
    // Widened before multiplying, so the logged pixel count does not overflow A_long for large
    // sizes.
    call.record.size = static_cast<A_HandleSize>(width) * static_cast<A_HandleSize>(height);
    call.record.pixel_format = format;
    HostState* state = call.state();
    if (!state || !world) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) return call.Fail();
    std::unique_ptr<host_arithmetic::World> made =
        host_arithmetic::World::Allocate(width, height, format);
    if (!made) return call.Return(PF_Err_OUT_OF_MEMORY);  // zero-filled, so cleared either way
    *world = *made->effect_world();
    call.record.world = made->effect_world();
    state->new_worlds.push_back(std::move(made));
    return call.Return(PF_Err_NONE);
}

// Matches by data pointer, because the effect holds its own copy of the struct. Erasing the
// unique_ptr frees the pixels. Nulling `world->data` means a second dispose of the same struct
// finds nothing and is reported as a problem.
PF_Err DisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld* world) {
    Call call(Service::DisposeWorld, effect_ref);
    call.record.world = world;
    HostState* state = call.state();
    if (!state || !world) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    for (auto it = state->new_worlds.begin(); it != state->new_worlds.end(); ++it) {
        if ((*it)->effect_world()->data == world->data) {
            state->new_worlds.erase(it);
            world->data = nullptr;
            return call.Return(PF_Err_NONE);
        }
    }
    state->Problem("PF_DisposeWorld of a world that PF_NewWorld did not make");
    return call.Return(PF_Err_BAD_CALLBACK_PARAM);
}

// Takes no effect_ref, so there is no foreign-reference check. A world the host cannot place gets
// PF_PixelFormat_INVALID and PF_Err_BAD_CALLBACK_PARAM.
PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    Call call(Service::GetPixelFormat);
    call.record.world = world;
    HostState* state = call.state();
    if (!state || !world || !format) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) {
        // Without null_result, `*format` keeps whatever the effect left in it, and that value is
        // what gets logged.
        if (call.null_result()) *format = PF_PixelFormat_INVALID;
        call.record.pixel_format = *format;
        return call.Fail();
    }
    *format = state->FormatOf(world);
    call.record.pixel_format = *format;
    return call.Return(*format == PF_PixelFormat_INVALID ? PF_Err_BAD_CALLBACK_PARAM : PF_Err_NONE);
}

}  // namespace

void InstallWorldSuite(HostState* state) {
    state->world_suite.PF_NewWorld = NewWorld;
    state->world_suite.PF_DisposeWorld = DisposeWorld;
    state->world_suite.PF_GetPixelFormat = GetPixelFormat;
}

}  // namespace standin
