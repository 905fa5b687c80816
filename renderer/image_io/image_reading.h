// Reading an image file into a host frame, with unassociated alpha kept
// exactly as stored. Every library call is checked, pending errors and close
// included: a file that is short, damaged or lying about its size is an
// error, never a frame of zeros.
#pragma once

#include <OpenImageIO/oiioversion.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host_arithmetic/world.h"
#include "renderer/image_io/image_file.h"
#include "renderer/image_io/input_source.h"
#include "renderer/outcome.h"

OIIO_NAMESPACE_BEGIN
class ImageInput;
OIIO_NAMESPACE_END

namespace ostrel_render {

struct ImageHeader {
    int width = 0;  // of the data window
    int height = 0;
    int channels = 0;
    int bits_per_sample = 8;  // as stored in the file
    FileData data = FileData::k8Bit;
    std::string format_name;  // OpenImageIO's name, "png", "openexr"...
    ImageWindows windows;
    ImageDisplay display;
};

// A file opened for reading: the header is known, the pixels not yet read.
class ImageReader {
  public:
    // Exit status 2 with the file's name and the reason when it cannot be
    // read; devices and directories are refused before anything is opened. A
    // named pipe is read whole within `memory_budget` and decoded from
    // memory (see InputSource). The header fields that size the library's
    // own buffers are checked against the file and the budget before the
    // library opens it; deep images are refused.
    static Outcome Open(const std::string& path, uint64_t memory_budget,
                        const std::atomic<bool>& cancel, std::unique_ptr<ImageReader>* reader);
    ~ImageReader();

    const ImageHeader& header() const { return header_; }

    // Reads the pixels into a new frame at `depth`, band by band straight
    // into the frame. Before anything of the frame's size is allocated the
    // header is checked against what the file can hold, and the frame (with
    // the output frame that the render adds, the library's buffers and a
    // pipe's bytes) against `memory_budget`. A reader that asked for bytes
    // past the end of the file makes the read fail.
    // Stops between bands when `cancel` is set.
    Outcome ReadFrame(RenderDepth depth, int downsample, uint64_t memory_budget,
                      const std::atomic<bool>& cancel,
                      std::unique_ptr<host_arithmetic::World>* frame);

  private:
    ImageReader() = default;
    Outcome Failure(const std::string& what) const;
    std::string path_;
    bool tiled_ = false;
    int tile_height_ = 0;
    uint64_t memory_budget_ = 0;
    double library_bytes_ = 0.0;  // the library's own buffers, from the header
    ImageHeader header_;
    // Declared first: the reader reads through it until it is gone.
    std::unique_ptr<InputSource> source_;
    std::unique_ptr<OIIO::ImageInput> input_;
};

}  // namespace ostrel_render
