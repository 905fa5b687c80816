#include "renderer/image_io/image_reading.h"

#include <OpenImageIO/imageio.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "renderer/memory/allocation_guard.h"
#include "renderer/image_io/header_checks.h"
#include "renderer/memory/memory_budget.h"
#include "renderer/safe_files/file_names.h"

namespace ostrel_render {
namespace {

// Bands read at a time: small next to a frame, large enough that the
// library's own buffering works.
constexpr double kBandBytes = 1 << 20;

// The message for an allocation of a frame's size that failed.
std::string NotEnoughMemory(const std::string& path, int width, int height, RenderDepth depth) {
    return path + ": not enough memory for a " + SizeText(width, height) + " frame at " +
           DepthName(depth) + "; too large to render (--memory-limit sets the budget)";
}

// The rows of a band that the frame keeps, converted into it.
template <typename Pixel, typename FileChannel>
void CopyBandIntoFrame(const FileChannel* band, int first_row, int rows, int file_width,
                       int channels, int downsample, host_arithmetic::World* frame) {
    const size_t pixel_step = static_cast<size_t>(downsample) * channels;
    for (int row_in_band = 0; row_in_band < rows; ++row_in_band) {
        const int y = first_row + row_in_band;
        if (y % downsample != 0) continue;
        const FileChannel* file_pixel =
            band + static_cast<size_t>(row_in_band) * file_width * channels;
        Pixel* row = frame->Row<Pixel>(y / downsample);
        for (A_long x = 0; x < frame->width(); ++x, file_pixel += pixel_step) {
            row[x] = ToFramePixel<Pixel>(file_pixel, channels);
        }
    }
}

// Whether the reader that the name gives reads through our source; false
// when the name gives none, as the library then tries every reader.
bool ReadsThroughSource(const std::string& path) {
    std::unique_ptr<OIIO::ImageInput> reader = OIIO::ImageInput::create(path, false);
    OIIO::geterror();  // what a failed create left behind
    return reader && reader->supports("ioproxy");
}

// Opens the file in a child process, which ends with the library if it
// aborts: a movie is refused (its decoder invents what is missing, or
// aborts), and so is a file that made the library crash. Whatever else the
// child found is left to the real opening to report.
Outcome OpenedWhereACrashIsContained(const std::string& path) {
    constexpr int kStill = 0, kMovie = 3;
    const pid_t child = fork();
    if (child < 0) return Outcome::Usage("cannot read " + path + ": " + SystemReason());
    if (child == 0) {
        for (int signal_number = 1; signal_number < NSIG; ++signal_number)
            signal(signal_number, SIG_DFL);
        OIIO::ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1);
        std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path, &config);
        if (!input) _exit(kStill);
        const OIIO::ImageSpec& image_spec = input->spec();
        _exit(image_spec.get_int_attribute("oiio:Movie", 0) != 0 ||
                      image_spec.get_int_attribute("oiio:subimages", 1) > 1
                  ? kMovie
                  : kStill);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return Outcome::Usage("cannot read " + path + ": " + SystemReason());
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kMovie) {
        return Outcome::Usage("cannot read " + path +
                              ": it is a movie; render video with ostrel-render's video mode or "
                              "ffmpeg's frei0r filter");
    }
    if (WIFSIGNALED(status)) {
        return Outcome::Usage("cannot read " + path + ": the image library crashed opening it (" +
                              strsignal(WTERMSIG(status)) + "); the file is damaged or not an image");
    }
    return Outcome::Ok();
}

}  // namespace

ImageReader::~ImageReader() = default;

Outcome ImageReader::Failure(const std::string& what) const {
    // The library may turn a refused allocation into an error of its own.
    const RefusedAllocation refused = TakeRefusedAllocation();
    if (refused.bytes != 0 && memory_budget_ != 0)
        return Outcome::Usage(path_ + ": " + RefusedAllocationText(refused, memory_budget_, "reading it"));
    std::string reason = input_ ? input_->geterror() : std::string();
    if (reason.empty()) reason = OIIO::geterror();
    return Outcome::Usage("cannot read " + path_ + ": " + what + ReasonOrNone(reason));
}

Outcome ImageReader::Open(const std::string& path, uint64_t memory_budget,
                          const std::atomic<bool>& cancel, std::unique_ptr<ImageReader>* reader) {
    std::unique_ptr<ImageReader> opened(new ImageReader);
    opened->path_ = path;
    opened->memory_budget_ = memory_budget;
    TakeRefusedAllocation();
    try {
        Outcome outcome = InputSource::Open(path, memory_budget, cancel, &opened->source_);
        if (!outcome.ok()) return outcome;
        const InputSource& source = *opened->source_;
        // Before the library sees the file: what its header makes the library allocate.
        outcome = CheckHeaderBeforeOpening(path, source, memory_budget, &opened->library_bytes_);
        if (!outcome.ok()) return outcome;

        // A reader that opens the file by its name reads past the source:
        // opened first where its crash is contained, and trusted with a
        // still image only.
        if (!source.is_pipe() && !ReadsThroughSource(path)) {
            outcome = OpenedWhereACrashIsContained(path);
            if (!outcome.ok()) return outcome;
        }

        // Keep alpha as stored: no premultiplication on the way in. Every
        // reader that can reads through the source, the others by name (a
        // pipe never reaches those).
        OIIO::ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1);
        void* proxy = source.proxy();
        config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
        // The library's own opening reads "name?key=value" as options and
        // refuses other names holding '?': such a name is opened by the
        // reader that its extension gives, as a pipe is, or else under the
        // open file's other name, which holds none.
        const bool question = path.find('?') != std::string::npos;
        if (source.is_pipe() || question) {
            // Its name's format only: another reader would open the pipe by name.
            opened->input_ =
                OIIO::ImageInput::create(ExtensionOf(path), false, &config, source.proxy());
            OIIO::ImageSpec header_spec;
            if (opened->input_ && !opened->input_->open(path, header_spec, config))
                return opened->Failure("");
        }
        if (!source.is_pipe() && (!question || !opened->input_)) {
            const std::string name = question
                                         ? "/proc/self/fd/" + std::to_string(source.descriptor())
                                         : path;
            opened->input_ = OIIO::ImageInput::open(name, &config, source.proxy());
        }
        if (cancel.load()) return Outcome::Cancelled(path + ": cancelled while opening");
        if (!opened->input_ || opened->input_->has_error()) return opened->Failure("");
        // Readers that did not know the format probed past the end of the
        // file on the way: from here on, such a read means a short file.
        opened->source_->ForgetReadsPastEnd();

        const OIIO::ImageSpec& image_spec = opened->input_->spec();
        if (image_spec.width <= 0 || image_spec.height <= 0 || image_spec.nchannels <= 0) {
            return Outcome::Usage("cannot read " + path + ": the image holds no pixels");
        }
        if (image_spec.depth > 1) {
            return Outcome::Usage("cannot read " + path + ": volume images are not supported");
        }
        if (image_spec.deep) {
            return Outcome::Usage("cannot read " + path +
                                  ": it is a deep image (several samples per pixel); deep "
                                  "images are not supported");
        }
        ImageHeader& header = opened->header_;
        header.width = image_spec.width;
        header.height = image_spec.height;
        header.channels = image_spec.nchannels;
        header.format_name = opened->input_->format_name();
        // Other integer types are read as float, normalised by OpenImageIO.
        header.data = image_spec.format == OIIO::TypeDesc::UINT8    ? FileData::k8Bit
                      : image_spec.format == OIIO::TypeDesc::UINT16 ? FileData::k16Bit
                                                                    : FileData::kFloat;
        header.bits_per_sample =
            std::max(1, image_spec.get_int_attribute(
                            "oiio:BitsPerSample", static_cast<int>(image_spec.format.size()) * 8));
        header.windows.x = image_spec.x;
        header.windows.y = image_spec.y;
        header.windows.width = image_spec.width;
        header.windows.height = image_spec.height;
        header.windows.full_x = image_spec.full_x;
        header.windows.full_y = image_spec.full_y;
        header.windows.full_width =
            image_spec.full_width > 0 ? image_spec.full_width : header.width;
        header.windows.full_height =
            image_spec.full_height > 0 ? image_spec.full_height : header.height;
        header.display.orientation = image_spec.get_int_attribute("Orientation", 1);
        header.display.pixel_aspect_ratio =
            image_spec.get_float_attribute("PixelAspectRatio", 1.0f);
        opened->tiled_ = image_spec.tile_width > 0 && image_spec.tile_height > 0;
        opened->tile_height_ = image_spec.tile_height;
        outcome = CheckFileEnd(path, source, header.format_name);
        if (!outcome.ok()) return outcome;
    } catch (const std::bad_alloc&) {
        const RefusedAllocation refused = TakeRefusedAllocation();
        if (refused.bytes != 0)
            return Outcome::Usage(path + ": " + RefusedAllocationText(refused, memory_budget, "reading it"));
        return Outcome::Usage("cannot read " + path + ": not enough memory to open it");
    } catch (const std::exception& error) {
        return Outcome::Usage("cannot read " + path + ": " + ReasonOrNone(error.what()));
    }
    *reader = std::move(opened);
    return Outcome::Ok();
}

Outcome ImageReader::ReadFrame(RenderDepth depth, int downsample, uint64_t memory_budget,
                               const std::atomic<bool>& cancel,
                               std::unique_ptr<host_arithmetic::World>* frame) {
    const int width = header_.width;
    const int height = header_.height;
    const int frame_width = DownsampledSize(width, downsample);
    const int frame_height = DownsampledSize(height, downsample);
    const int channels = std::min(header_.channels, 4);
    const std::string size = SizeText(width, height);

    // A header may claim any size: what it claims is judged by the budget
    // below, and a file that does not hold it fails the reading (no ratio of
    // pixels to file bytes: a flat image compresses without limit).
    // Then memory: the input frame, the output frame the render adds, a band
    // of the file and the decoder's strip.
    const size_t row_bytes =
        static_cast<size_t>(width) * channels * FileTypeOf(header_.data).size();
    // A band of at most a sixteenth of the budget, so that a small budget
    // holds a small image.
    const double band_bytes = std::min(kBandBytes, static_cast<double>(memory_budget) / 16.0);
    int band_rows =
        tiled_ ? tile_height_ : static_cast<int>(std::max(1.0, std::floor(band_bytes / row_bytes)));
    band_rows = std::min(band_rows, height);
    // The band as stored, where it is converted.
    const OIIO::TypeDesc stored_type = input_->spec().format;
    const double stored_row_bytes =
        stored_type == FileTypeOf(header_.data)
            ? 0.0
            : static_cast<double>(width) * channels * static_cast<double>(stored_type.size());
    const double needed = 2.0 * FrameBytes(frame_width, frame_height, depth) +
                          static_cast<double>(band_rows) * (row_bytes + stored_row_bytes) +
                          library_bytes_ +
                          static_cast<double>(source_->held_bytes());
    if (needed > static_cast<double>(memory_budget)) {
        return Outcome::Usage(path_ + ": a " + size + " image at " + DepthName(depth) + " needs " +
                              Mebibytes(needed) + ", more than the budget of " +
                              Mebibytes(static_cast<double>(memory_budget)) +
                              "; too large to render (--memory-limit sets the budget)");
    }

    std::unique_ptr<host_arithmetic::World> world =
        host_arithmetic::World::Allocate(frame_width, frame_height, PixelFormatOf(depth));
    if (!world) return Outcome::Usage(NotEnoughMemory(path_, frame_width, frame_height, depth));
    std::vector<unsigned char> band;
    try {
        band.resize(static_cast<size_t>(band_rows) * row_bytes);
    } catch (const std::bad_alloc&) {
        return Outcome::Usage(NotEnoughMemory(path_, frame_width, frame_height, depth));
    }

    const OIIO::ImageSpec& image_spec = input_->spec();
    const OIIO::TypeDesc type = FileTypeOf(header_.data);
    std::vector<unsigned char> native;
    for (int first = 0; first < height; first += band_rows) {
        if (cancel.load()) return Outcome::Cancelled(path_ + ": cancelled while reading");
        const int last = std::min(height, first + band_rows);
        const bool read = ReadRows(input_.get(), image_spec, image_spec.y + first,
                                   image_spec.y + last, channels, type, band.data(), &native);
        if (cancel.load()) return Outcome::Cancelled(path_ + ": cancelled while reading");
        // A reader may return true and leave its error pending.
        if (!read || input_->has_error()) {
            return Failure("rows " + std::to_string(first) + " to " + std::to_string(last - 1) +
                           ": ");
        }
        host_arithmetic::VisitPixelFormat(world->pixel_format(), 0, [&](auto frame_type) {
            using Pixel = typename decltype(frame_type)::Pixel;
            switch (header_.data) {
                case FileData::k8Bit:
                    CopyBandIntoFrame<Pixel>(band.data(), first, last - first, width, channels,
                                             downsample, world.get());
                    break;
                case FileData::k16Bit:
                    CopyBandIntoFrame<Pixel>(reinterpret_cast<const uint16_t*>(band.data()), first,
                                             last - first, width, channels, downsample,
                                             world.get());
                    break;
                case FileData::kFloat:
                    CopyBandIntoFrame<Pixel>(reinterpret_cast<const float*>(band.data()), first,
                                             last - first, width, channels, downsample,
                                             world.get());
                    break;
            }
            return 0;
        });
    }
    if (!input_->close() || input_->has_error()) return Failure("");
    // The reader asked for bytes that the file does not hold, and did not
    // say so; a reader that reads ahead of what it needs is left out.
    if (source_->read_past_end() && header_.format_name != "jpeg2000") {
        return Outcome::Usage("cannot read " + path_ +
                              ": it is shorter than its header says; the file is cut short");
    }
    *frame = std::move(world);
    return Outcome::Ok();
}

}  // namespace ostrel_render
