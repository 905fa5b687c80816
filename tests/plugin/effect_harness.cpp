/*
 * Backs the shared test helpers: the effect module is loaded lazily once, the host's call log is
 * turned into service lists and suite traffic for comparisons, and RenderBlocks wires the smart
 * pre-render and smart render blocks to one input and an output of matching size and format.
 * PreRender must come before SmartRender, which copies pre_render_data at the moment it is sent
 * and then ends the frame. SolidWorld fills a new world with an 8-bit colour widened to the
 * world's pixel type.
 */
#include "tests/plugin/effect_harness.h"

#include "host_arithmetic/fill_services.h"
#include "host_arithmetic/pixel_format.h"

namespace ostrel_test {

PF_EntryPointFunc EntryPoint() {
    static std::unique_ptr<standin::PluginModule> module;
    static std::string error;
    // A load is tried only while nothing is loaded and no error is kept, so after a failure later
    // calls do not retry, and each one adds its own test failure.
    if (!module && error.empty()) {
        module = standin::PluginModule::Load(standin::DefaultPluginPath(), &error);
    }
    if (!module) {
        ADD_FAILURE() << "cannot load the effect: " << error;
        return nullptr;
    }
    return module->entry_point();
}

std::string DescribeProblems(const standin::Host& host) {
    std::string text = "the host's books do not balance:";
    for (const std::string& problem : host.Problems()) {
        text += "\n  " + problem;
    }
    return text;
}

std::vector<standin::CallRecord> Calls(const standin::Host& host, standin::Service service) {
    return host.CallsOf(service);
}

std::vector<standin::Service> ServiceSequence(const standin::Host& host) {
    std::vector<standin::Service> services;
    for (const standin::CallRecord& call : host.call_log()) {
        services.push_back(call.service);
    }
    return services;
}

std::vector<std::string> SuiteTraffic(const standin::Host& host) {
    std::vector<std::string> traffic;
    for (const standin::CallRecord& call : host.call_log()) {
        if (call.service == standin::Service::AcquireSuite) {
            traffic.push_back("+" + call.suite_name + " " + std::to_string(call.suite_version) +
                              (call.injected ? " refused" : ""));
        } else if (call.service == standin::Service::ReleaseSuite) {
            traffic.push_back("-" + call.suite_name + " " + std::to_string(call.suite_version));
        }
    }
    return traffic;
}

RenderBlocks::RenderBlocks(standin::Host& host_in, const host_arithmetic::World& input)
    : host(host_in),
      output(
          host_arithmetic::World::Allocate(input.width(), input.height(), input.pixel_format())) {
    host.BindFrameWorlds(&input, output.get());
    pre_input.output_request.rect = {0, 0, input.width(), input.height()};
    pre_input.output_request.channel_mask = 0xF;
    // An unknown format gives a depth of 0.
    pre_input.bitdepth = host_arithmetic::VisitPixelFormat(
        input.pixel_format(), A_short{0},
        [](auto type) { return host_arithmetic::kBitDepthOf<typename decltype(type)::Pixel>; });
    pre_extra.input = &pre_input;
    pre_extra.output = &pre_output;
    pre_extra.cb = &host.pre_render_callbacks;
    // The smart render input copies the request and the depth, so both commands see the same
    // frame.
    smart_input.output_request = pre_input.output_request;
    smart_input.bitdepth = pre_input.bitdepth;
    smart_extra.input = &smart_input;
    smart_extra.cb = &host.smart_render_callbacks;
}

PF_Err RenderBlocks::PreRender() {
    return host.Send(PF_Cmd_SMART_PRE_RENDER, nullptr, nullptr, &pre_extra);
}

PF_Err RenderBlocks::SmartRender() {
    smart_input.pre_render_data = pre_output.pre_render_data;
    const PF_Err err = host.Send(PF_Cmd_SMART_RENDER, nullptr, nullptr, &smart_extra);
    // The frame is ended even when the render fails, so checkouts do not stay open for the next
    // command.
    host.EndFrame();
    return err;
}

std::unique_ptr<host_arithmetic::World> SolidWorld(A_long width, A_long height,
                                                   PF_PixelFormat format, const PF_Pixel& color) {
    std::unique_ptr<host_arithmetic::World> world =
        host_arithmetic::World::Allocate(width, height, format);
    const PF_Err refused = PF_Err_BAD_CALLBACK_PARAM;
    // The refusal code covers both an unknown format and a failed allocation, either of which
    // fails the expectation below; the world, possibly null, is still returned.
    const PF_Err err = host_arithmetic::VisitPixelFormat(format, refused, [&](auto type) {
        using Pixel = typename decltype(type)::Pixel;
        const Pixel widened = host_arithmetic::WidenPixel8<Pixel>(color);
        return world ? host_arithmetic::FillWorld(&widened, nullptr, world->effect_world())
                     : refused;
    });
    EXPECT_EQ(err, PF_Err_NONE) << "no solid world of " << width << " x " << height;
    return world;
}

}  // namespace ostrel_test
