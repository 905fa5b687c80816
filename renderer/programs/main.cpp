// ostrel-render: applies the effect to image files through the stand-in host.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "generated/build_version.h"
#include "renderer/cli/command_line.h"
#include "renderer/rendering/effect_session.h"
#include "renderer/image_io/image_reading.h"
#include "renderer/image_io/image_writing.h"
#include "renderer/safe_files/interruption.h"
#include "renderer/cli/progress.h"
#include "renderer/rendering/render_job.h"
#include "renderer/video/movie_render.h"

namespace {

using namespace ostrel_render;

int Fail(const Outcome& outcome) {
    std::fprintf(stderr, "ostrel-render: %s\n", outcome.message.c_str());
    return outcome.status;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// OpenImageIO 2.4's PNG reader leaks the text of its error when libpng jumps
// out of a damaged file; the leak is the library's, once per damaged file.
// Full stacks (the libraries have no frame pointers) let the suppression see
// the reader's frame.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:OpenImageIO_v2_4::PNGInput::PngReadCallback\n";
}
#endif

namespace {

int Run(const std::vector<std::string>& arguments) {
    if (AsksForVersion(arguments)) {
        std::printf("ostrel-render %s (commit %s)\n", OSTREL_VERSION, OSTREL_GIT_COMMIT);
        return kExitWritten;
    }
    NewFileMode();  // reads the umask while there is one thread
    std::atomic<bool>* cancel = CancelFlag();

    std::string plugin_path = FindPluginOption(arguments);
    if (plugin_path.empty()) plugin_path = standin::DefaultPluginPath();
    std::unique_ptr<standin::PluginModule> module;
    const Outcome loaded = LoadEffect(plugin_path, &module);
    std::unique_ptr<EffectSession> session;
    Outcome started = loaded;
    if (loaded.ok()) started = EffectSession::Start(*module, cancel, &session);

    if (AsksForHelp(arguments)) {
        std::fputs(UsageText(started.ok() ? session->Controls() : std::vector<ControlDescription>())
                       .c_str(),
                   stdout);
        if (!started.ok()) Fail(started);
        return kExitWritten;
    }
    if (!started.ok()) return Fail(started);

    CommandLine line;
    Outcome outcome = ParseCommandLine(arguments, session->Controls(), &line);
    if (outcome.ok()) outcome = session->Apply(line.controls);
    if (!outcome.ok()) return Fail(outcome);

    if (line.list_params) {
        std::fputs(ListControls(BaseName(module->path()), session->Controls()).c_str(), stdout);
        return kExitWritten;
    }

    // Movies go to ffmpeg before the image library sees them.
    if (IsMovieJob(line)) {
        const int status = RenderMovie(line, *module, std::move(session), cancel);
        return status == kExitCancelled ? CancelledExitStatus() : status;
    }

    outcome = RefuseOverwrittenInputs(line);
    if (!outcome.ok()) return Fail(outcome);

    ProgressBar progress(!line.quiet && isatty(STDERR_FILENO), static_cast<int>(FrameCountOf(line)),
                         line.jobs);
    const int status = RenderAll(line, *module, std::move(session), cancel, &progress);
    return status == kExitCancelled ? CancelledExitStatus() : status;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed standard descriptor would be taken by the next file opened,
    // an output among them, and a message written into it.
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        if (fcntl(standard, F_GETFD) < 0 && errno == EBADF &&
            open("/dev/null", standard == STDIN_FILENO ? O_RDONLY : O_WRONLY) != standard)
            return kExitFailed;
    }
    // First: a signal from here on is a cancel, and no library thread has
    // started yet.
    InstallSignalHandlers();
    // A frame's own failures are handled where they happen; these are the
    // rest (memory or threads refused while setting up), never an abort.
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::fputs("ostrel-render: not enough memory\n", stderr);
        return kExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel-render: %s\n", ReasonOrNone(error.what()).c_str());
        return kExitFailed;
    }
}
