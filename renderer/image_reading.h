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
#include "renderer/image_file.h"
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
    // read; devices and directories are refused before anything is opened.
    // A named pipe is opened once, as the reader of its name's format; a
    // cancel while it waits for a writer ends the wait.
    static Outcome Open(const std::string& path, const std::atomic<bool>& cancel,
                        std::unique_ptr<ImageReader>* reader);
    ~ImageReader();

    const ImageHeader& header() const { return header_; }

    // Reads the pixels into a new frame at `depth`, band by band straight
    // into the frame. Before anything of the frame's size is allocated the
    // header is checked against what the file can hold, and the frame (with
    // the output frame that the render adds) against `memory_budget`.
    // Stops between bands when `cancel` is set.
    Outcome ReadFrame(RenderDepth depth, int downsample, uint64_t memory_budget,
                      const std::atomic<bool>& cancel, std::unique_ptr<standin::World>* frame);

  private:
    ImageReader() = default;
    Outcome Failure(const std::string& what) const;
    std::string path_;
    double file_bytes_ = -1.0;  // negative: not known (a pipe)
    bool tiled_ = false;
    int tile_height_ = 0;
    int rows_per_strip_ = 0;
    ImageHeader header_;
    std::unique_ptr<OIIO::ImageInput> input_;
};

}  // namespace ostrel_render
