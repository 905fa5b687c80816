// Rendering a movie file: ffmpeg decodes it to RGBA frames on a pipe, each
// frame goes through the effect as an image does, and a second ffmpeg
// encodes them from a pipe into a file that has no name until it is read
// back whole.
#pragma once

#include <atomic>
#include <memory>

#include "renderer/cli/command_line.h"
#include "renderer/rendering/effect_session.h"

namespace ostrel_render {

// Whether the command line renders a movie: its INPUT is one, or its OUTPUT
// is named as one.
bool IsMovieJob(const CommandLine& line);

// Renders the movie; the result is the exit status (kExitCancelled when a
// stopping signal came). `first` has the command line's values.
int RenderMovie(const CommandLine& line, const standin::PluginModule& module,
                std::unique_ptr<EffectSession> first, const std::atomic<bool>* cancel);

}  // namespace ostrel_render
