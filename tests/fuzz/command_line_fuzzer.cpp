// ostrel-render's argument parsing against the effect's own controls: the
// options, control values, `--frames` lists and frame patterns, then the
// frames of what was parsed: each comes once, the count agrees, and the
// patterns give each frame names of its own.
//
// The input: the arguments, separated by zero bytes.
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "renderer/cli/command_line.h"
#include "renderer/rendering/effect_session.h"
#include "renderer/rendering/render_job.h"
#include "standin_host/standin_host.h"

namespace {

// Naming every frame of a ten-million-frame list would only take time.
constexpr int64_t kMaxFramesNamed = 1000;

std::vector<ostrel_render::ControlDescription> controls;
// Loaded for the whole run: the fuzzer counts coverage in the module's memory.
std::unique_ptr<standin::PluginModule> module;

[[noreturn]] void Fail(const std::string& what) {
    fprintf(stderr, "command_line_fuzzer: %s\n", what.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::unique_ptr<ostrel_render::EffectSession> session;
    std::atomic<bool> never_cancelled{false};
    ostrel_render::Outcome outcome =
        ostrel_render::LoadEffect(standin::DefaultPluginPath(), &module);
    if (outcome.ok())
        outcome = ostrel_render::EffectSession::Start(*module, &never_cancelled, &session);
    if (!outcome.ok()) Fail(outcome.message);
    controls = session->Controls();
    if (controls.empty()) Fail("the effect registered no controls");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back() += static_cast<char>(data[i]);
        }
    }

    ostrel_render::FindPluginOption(arguments);
    ostrel_render::AsksForHelp(arguments);
    ostrel_render::CommandLine line;
    const ostrel_render::Outcome outcome =
        ostrel_render::ParseCommandLine(arguments, controls, &line);
    if (!outcome.ok()) {
        if (outcome.status != ostrel_render::kExitUsage || outcome.message.empty())
            Fail("a refused command line must be a usage error with a message");
        return 0;
    }
    if (line.help || line.list_params) return 0;
    if (!line.sequence) return 0;
    // The frames in order, each once, each with a name of its own.
    std::set<int> seen;
    std::set<std::string> inputs, outputs;
    ostrel_render::FrameList::Cursor cursor(line.frames);
    int frame = 0;
    bool more = true;
    while (static_cast<int64_t>(seen.size()) < kMaxFramesNamed && (more = cursor.Next(&frame))) {
        if (!seen.insert(frame).second) Fail("frame " + std::to_string(frame) + " listed twice");
        if (!inputs.insert(line.input_pattern.NameOf(frame)).second ||
            !outputs.insert(line.output_pattern.NameOf(frame)).second)
            Fail("frame " + std::to_string(frame) + " has another frame's file name");
    }
    const int64_t listed = static_cast<int64_t>(seen.size());
    const int64_t count = ostrel_render::FrameCountOf(line);
    if (more ? count < listed : count != listed)
        Fail("the frame count " + std::to_string(count) + " is not the number of frames listed");
    return 0;
}
