// Rendering the command line's frames: one image, or a sequence spread over
// worker threads with one effect instance each.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "renderer/cli/command_line.h"
#include "renderer/rendering/effect_session.h"
#include "renderer/image_io/image_reading.h"
#include "renderer/image_io/image_writing.h"
#include "renderer/outcome.h"
#include "renderer/cli/progress.h"

namespace ostrel_render {

struct FrameJob {
    std::string input;
    std::string output;
    A_long time = 0;
};

// Reads, renders and writes one frame into a temporary file beside its
// output, flushed to the disk; *written holds it until it is committed or
// discarded. *warning is set when the output will be approximate. A memory
// failure anywhere in the frame's work is the same clear error as a frame
// over the budget.
Outcome RenderFrameFile(EffectSession& session, const CommandLine& line, const FrameJob& job,
                        uint64_t memory_budget, const std::atomic<bool>& cancel,
                        std::unique_ptr<PendingOutput>* written, std::string* warning);

// Renders every frame of the command line; `first` is an effect session
// already set up with the command line's values (more are started for
// --jobs). Each worker keeps its last frame uncommitted until its effect
// instance is set down, so that a failing set-down leaves that output as it
// was. Failures are printed as they happen; the result is the exit status:
// kExitCancelled when cancelled, else that of the first failed frame in
// order, else 1 if the effect's set-down failed, else 0.
int RenderAll(const CommandLine& line, const standin::PluginModule& module,
              std::unique_ptr<EffectSession> first, const std::atomic<bool>* cancel,
              ProgressBar* progress);

// Status 2, before anything is rendered, when a frame's output would replace
// the input of another frame that is still to be read: the renderer's and
// ostrel-farm's one check. Names are compared by the files they lead to
// (FindOverwrittenInputFile: device and inode, after every link), and by the
// names the patterns give where the files do not exist yet.
Outcome RefuseOverwrittenInputs(const CommandLine& line);

// Frames the command line renders: 1 without --frames.
int64_t FrameCountOf(const CommandLine& line);

}  // namespace ostrel_render
