// ostrel-render's argument parsing against the effect's own controls: the
// options, control values, `--frames` lists and frame patterns, then the
// frame names of what was parsed.
//
// The input: the arguments, separated by zero bytes.
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "renderer/command_line.h"
#include "renderer/effect_session.h"
#include "renderer/render_job.h"
#include "standin_host/standin_host.h"

namespace {

// Naming every frame of a ten-million-frame list would only take time.
constexpr size_t kMaxFramesNamed = 1000;
// The parser accepts lists of up to ten million frames and holds each one:
// seconds apiece under the sanitizers, which would only slow the search.
constexpr long long kMaxFramesListed = 100000;

// Reads a signed decimal at *at, as the frame list does; false if none.
bool ReadNumber(const std::string& text, size_t* at, long long* value) {
    size_t position = *at;
    const bool negative = position < text.size() && text[position] == '-';
    if (negative) ++position;
    const size_t digits = position;
    long long magnitude = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9' &&
           magnitude < (1LL << 40)) {
        magnitude = magnitude * 10 + (text[position++] - '0');
    }
    if (position == digits) return false;
    *value = negative ? -magnitude : magnitude;
    *at = position;
    return true;
}

// About how many frames a `--frames` value lists ("A-BxS,C,..."), counting
// nothing for what it cannot read.
long long FramesListed(const std::string& text) {
    long long count = 0;
    size_t at = 0;
    while (at < text.size()) {
        long long first = 0, last = 0, step = 1;
        if (ReadNumber(text, &at, &first)) {
            last = first;
            if (at < text.size() && text[at] == '-') {
                ++at;
                ReadNumber(text, &at, &last);
                if (at < text.size() && text[at] == 'x') {
                    ++at;
                    ReadNumber(text, &at, &step);
                }
            }
            if (step >= 1 && last >= first) count += (last - first) / step + 1;
        }
        const size_t comma = text.find(',', at);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return count;
}

bool ListsManyFrames(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--frames" && i + 1 < arguments.size() &&
            FramesListed(arguments[i + 1]) > kMaxFramesListed) {
            return true;
        }
        if (argument.compare(0, 9, "--frames=") == 0 &&
            FramesListed(argument.substr(9)) > kMaxFramesListed) {
            return true;
        }
    }
    return false;
}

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
    if (outcome.ok()) outcome = ostrel_render::EffectSession::Start(*module, &never_cancelled, &session);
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

    if (ListsManyFrames(arguments)) return -1;  // not kept in the corpus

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
    if (line.frames.size() <= kMaxFramesNamed) {
        const std::vector<ostrel_render::FrameJob> jobs = ostrel_render::FrameJobsOf(line);
        if (jobs.size() != (line.sequence ? line.frames.size() : 1u))
            Fail("one job per frame listed");
    }
    return 0;
}
