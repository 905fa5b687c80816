// One frei0r frame through the engine at 8 bits, read and painted where
// frei0r keeps it, with the host's arithmetic: the pixels the plug-in paints
// for an 8-bit frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "binding_support/direct_path.h"
#include "engine/render_settings.h"

namespace ostrel_frei0r {

// The memory and host blocks of one instance's frames. Not copyable: the
// host blocks point into it.
class FramePainter {
  public:
    FramePainter();
    ~FramePainter();
    FramePainter(const FramePainter&) = delete;
    FramePainter& operator=(const FramePainter&) = delete;

    // Takes the working memory of a width x height frame (one strip's runs).
    // False when the size cannot be rendered or its memory cannot be had. A
    // zero-size frame needs no memory.
    bool Allocate(unsigned width, unsigned height);

    // Paints `outframe` from `inframe` (which may be the same buffer), both
    // width x height RGBA pixels without row padding. A null frame, or a
    // zero-size one, changes nothing.
    void Paint(const RenderSettings& settings, const uint32_t* inframe, uint32_t* outframe);

  private:
    A_long width_ = 0;
    A_long height_ = 0;
    std::unique_ptr<ostrel_binding::StripPool> pool_;  // none on one core
    DirectRun<uint32_t>* runs_ = nullptr;              // one strip's runs per worker
    ostrel_binding::DirectCallbacks callbacks_;
};

}  // namespace ostrel_frei0r
