// Image files through OpenImageIO: reading a file into a host frame and
// writing a frame to a file, with unassociated alpha kept exactly as stored.
// Every library call is checked, pending errors and close included: a file
// that is short, damaged or lying about its size is an error, never a frame
// of zeros.
#pragma once

#include <OpenImageIO/oiioversion.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host_arithmetic/world.h"
#include "renderer/interruption.h"
#include "renderer/outcome.h"
#include "renderer/pixel_conversion.h"

OIIO_NAMESPACE_BEGIN
class ImageInput;
class ImageOutput;
OIIO_NAMESPACE_END

namespace ostrel_render {

// Where the pixels sit: the data window (the pixels the file holds) inside
// the display window, as OpenEXR and TIFF store them.
struct ImageWindows {
    int x = 0, y = 0;  // data window origin
    int width = 0, height = 0;
    int full_x = 0, full_y = 0;
    int full_width = 0, full_height = 0;

    bool trivial() const {
        return x == 0 && y == 0 && full_x == 0 && full_y == 0 && full_width == width &&
               full_height == height;
    }
};

struct ImageHeader {
    int width = 0;  // of the data window
    int height = 0;
    int channels = 0;
    int bits_per_sample = 8;  // as stored in the file
    FileData data = FileData::k8Bit;
    std::string format_name;  // OpenImageIO's name, "png", "openexr"...
    ImageWindows windows;
};

// Frames are down-sampled by keeping every N-th pixel of every N-th row.
inline int DownsampledSize(int size, int downsample) { return (size - 1) / downsample + 1; }
// Both windows at 1/N: origins rounded down, sizes as the frame's.
ImageWindows DownsampledWindows(const ImageWindows& windows, int downsample);

// The memory of this machine.
uint64_t PhysicalMemoryBytes();

// Bytes of one frame of the host at `depth`, row padding included.
double FrameBytes(int width, int height, RenderDepth depth);

// The most raw pixel bytes a file of `file_bytes` can plausibly hold: the
// best compression of a flat image by the usual codecs stays well below this
// ratio, and small files get some room.
double PlausiblePixelBytes(double file_bytes);

// "the image library gave no reason" instead of an empty string.
std::string ReasonOrNone(const std::string& reason);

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

// What the output is asked to be.
struct OutputRequest {
    std::string path;
    RenderDepth depth = RenderDepth::k8;
    int width = 0, height = 0;
    ImageWindows windows;      // kept where the format can hold them
    bool allow_lossy = false;  // lossy or palette formats, channels or bits dropped
};

// An output judged before anything is rendered, written to a temporary file
// beside its final name only once the frame is rendered, flushed to the disk,
// and renamed over the final name by Commit. Whatever fails, the final name
// keeps what it held.
class PendingOutput {
  public:
    // Refuses (status 2, suggesting a format that can) a format that cannot
    // hold four channels at the depth exactly, unless the request allows a
    // lossy output; then *warning says what is lost. Makes no file.
    static Outcome Create(const OutputRequest& request, std::unique_ptr<PendingOutput>* output,
                          std::string* warning);
    ~PendingOutput();

    // Writes the whole frame, which must have the requested size, into a new
    // temporary file and flushes it to the disk. Stops when `cancel` is set.
    Outcome Write(const standin::World& frame, const std::atomic<bool>& cancel);
    // Renames the written temporary file over the final name and flushes the
    // directory.
    Outcome Commit();
    // Removes the temporary file, if any.
    void Discard();

    const std::string& path() const { return request_.path; }

  private:
    PendingOutput() = default;
    Outcome WriteInto(int descriptor, const standin::World& frame, const std::atomic<bool>& cancel);
    OutputRequest request_;
    int channels_ = 4;
    bool narrowed_ = false;  // the writer stores fewer bits (lossy allowed)
    TemporaryFileName temporary_;
};

// The permissions a new file gets under this process's umask. Call once
// before starting threads: reading the umask briefly changes it.
unsigned NewFileMode();

}  // namespace ostrel_render
