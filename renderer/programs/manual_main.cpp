// Writes ostrel-render's manual page at build time, with the controls that
// the effect module built beside it registers.
//
//   ostrel-render-manual MODULE VERSION DATE MODULE_PATH FREI0R_PATH OUTPUT
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "renderer/rendering/effect_session.h"
#include "renderer/cli/manual_page.h"

int main(int argc, char** argv) {
    using namespace ostrel_render;
    if (argc != 7) {
        std::fputs(
            "usage: ostrel-render-manual MODULE VERSION DATE MODULE_PATH FREI0R_PATH OUTPUT\n",
            stderr);
        return 2;
    }
    std::unique_ptr<standin::PluginModule> module;
    std::unique_ptr<EffectSession> session;
    std::atomic<bool> cancel{false};
    Outcome outcome = LoadEffect(argv[1], &module);
    if (outcome.ok()) outcome = EffectSession::Start(*module, &cancel, &session);
    if (!outcome.ok()) {
        std::fprintf(stderr, "ostrel-render-manual: %s\n", outcome.message.c_str());
        return 1;
    }
    const std::string page = ManualPage(session->Controls(), {argv[2], argv[3], argv[4], argv[5]});
    std::ofstream out(argv[6], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "ostrel-render-manual: cannot write %s\n", argv[6]);
        return 1;
    }
    return 0;
}
