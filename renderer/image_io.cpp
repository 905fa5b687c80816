/*
 * Reads image files into frames and writes rendered frames through the image library, checking
 * sizes before any large allocation. ImageReader::Open checks the path and header, then ReadFrame
 * checks the header's claims and the memory budget, allocates the frame and reads it band by band,
 * converting and downsampling each band. PendingOutput::Create probes the output format for depth,
 * alpha and window support before any render. Write fills a temporary file in the target's
 * directory, through DescriptorProxy where the writer allows it, and Commit sets its mode, renames
 * it over the target and flushes the directory. One cancel flag is polled between bands and inside
 * every proxy write.
 */
#include "renderer/image_io.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace ostrel_render {
namespace {

// Bands read or written at a time: small next to a frame, large enough that
// the libraries' own buffering works.
constexpr double kBandBytes = 1 << 20;
// Raw pixel bytes per byte of file that any usual codec can reach (deflate
// tops out near 1032, LZW near 1400), and the room every file gets.
constexpr double kPlausibleRatio = 4096.0;
// The slack lets small files through: a 1000-byte file may claim up to 1000 * 4096 + 1048576 =
// 5,144,576 bytes of pixels.
constexpr double kPlausibleSlack = 1 << 20;

// kFloat, and any value the switch does not list, maps to FLOAT.
OIIO::TypeDesc FileTypeOf(FileData data) {
    switch (data) {
        case FileData::k8Bit:
            return OIIO::TypeDesc::UINT8;
        case FileData::k16Bit:
            return OIIO::TypeDesc::UINT16;
        case FileData::kFloat:
            break;
    }
    return OIIO::TypeDesc::FLOAT;
}

// The file type that holds a frame's channels exactly.
OIIO::TypeDesc FileTypeOfFrame(PF_PixelFormat format) {
    return standin::VisitPixelFormat(format, OIIO::TypeDesc(), [](auto frame_type) {
        using FileChannel = typename FileChannelOf<typename decltype(frame_type)::Pixel>::Type;
        return OIIO::TypeDesc(OIIO::BaseTypeFromC<FileChannel>::value);
    });
}

// Rounds to the nearest whole MiB: 1572864 bytes is 1.5 MiB, and adding 0.5 makes it "2 MiB",
// while 1.4 MiB gives "1 MiB".
std::string Mebibytes(double bytes) {
    return std::to_string(static_cast<unsigned long long>(bytes / (1024.0 * 1024.0) + 0.5)) +
           " MiB";
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Rounds towards minus infinity, for origins left or above of zero.
int FloorDivide(int value, int divisor) {
    const int quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// The rows of a band that the frame keeps, converted into it.
template <typename Pixel, typename FileChannel>
void CopyBandIntoFrame(const FileChannel* band, int first_row, int rows, int file_width,
                       int channels, int downsample, standin::World* frame) {
    // One frame pixel takes every downsample-th file pixel: with downsample 2 and 4 channels the
    // pointer moves 8 samples, so columns 0, 2, 4 and so on are kept.
    const size_t pixel_step = static_cast<size_t>(downsample) * channels;
    for (int row_in_band = 0; row_in_band < rows; ++row_in_band) {
        const int y = first_row + row_in_band;
        // Rows are kept by their row number in the file, not their place in the band, so the same
        // rows are picked whatever the band height; with downsample 3, file rows 0, 3, 6 and so on
        // are kept.
        if (y % downsample != 0) continue;
        const FileChannel* file_pixel =
            band + static_cast<size_t>(row_in_band) * file_width * channels;
        // File row 6 with downsample 3 lands in frame row 2.
        Pixel* row = frame->Row<Pixel>(y / downsample);
        for (A_long x = 0; x < frame->width(); ++x, file_pixel += pixel_step) {
            row[x] = ToFramePixel<Pixel>(file_pixel, channels);
        }
    }
}

// Always writes four channels per pixel, packed with no gap between rows, so file_pixels must hold
// rows * width * 4 channels whatever the writer keeps.
template <typename Pixel, typename FileChannel>
void CopyRowsFromFrame(const standin::World& frame, A_long first_row, A_long rows,
                       FileChannel* file_pixels) {
    for (A_long y = first_row; y < first_row + rows; ++y) {
        const Pixel* row = frame.Row<Pixel>(y);
        for (A_long x = 0; x < frame.width(); ++x, file_pixels += 4)
            ToFilePixel(row[x], file_pixels);
    }
}

// "out.exr" gives ".", "/out.exr" gives "/", and "a/b/out.exr" gives "a/b".
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string SystemReason() { return std::strerror(errno); }

// Integer depths are pointed to .png or .tif, and float depth to .exr or .tif.
std::string FormatSuggestion(RenderDepth depth) {
    switch (depth) {
        case RenderDepth::k8:
        case RenderDepth::k16:
            return "write a .png or .tif file instead";
        case RenderDepth::k32:
            break;
    }
    return "write an .exr or .tif file instead";
}

// Formats that change pixel values or keep a palette whatever they are given.
bool IsLossyFormat(const std::string& format) {
    // Compared exactly against the names that format_name() returns.
    for (const char* lossy : {"jpeg", "gif", "webp", "heif", "jpeg2000", "jpegxl", "hdr", "dds"}) {
        if (format == lossy) return true;
    }
    return false;
}

std::string NotEnoughMemory(const std::string& path, int width, int height, RenderDepth depth) {
    return path + ": not enough memory for a " + SizeText(width, height) + " frame at " +
           DepthName(depth) + "; too large to render (--memory-limit sets the budget)";
}

// Writes through our own descriptor, so that every failed write is known
// (some writers do not check) and a cancel stops a long write.
class DescriptorProxy final : public OIIO::Filesystem::IOProxy {
  public:
    // Opened in Write mode; the cancel flag is held by reference, so the atomic must outlive the
    // proxy.
    DescriptorProxy(const std::string& name, int descriptor, const std::atomic<bool>& cancel)
        : IOProxy(name, Write), descriptor_(descriptor), cancel_(cancel) {}

    const char* proxytype() const override { return "descriptor"; }
    void close() override {}
    // Only the proxy's position moves: every transfer goes through pread or pwrite at an explicit
    // offset, so the descriptor's own offset is never used.
    bool seek(int64_t offset) override {
        if (offset < 0) return false;
        m_pos = offset;
        return true;
    }
    size_t write(const void* buffer, size_t size) override {
        // The position moves by the bytes actually written, even on a short write, so it matches
        // what the file holds.
        const size_t done = pwrite(buffer, size, m_pos);
        m_pos += static_cast<int64_t>(done);
        return done;
    }
    // Keeps writing until every byte is written. It resumes a short write where it stopped and
    // retries after EINTR. A zero return counts as a failure so the loop cannot spin. The first
    // failure is recorded, and the count written so far is returned.
    size_t pwrite(const void* buffer, size_t size, int64_t offset) override {
        size_t done = 0;
        while (done < size) {
            // Checked before each system call, so a cancel ends a long write after at most one
            // more call.
            if (cancel_.load()) return Fail("cancelled", done);
            const ssize_t wrote = ::pwrite(descriptor_, static_cast<const char*>(buffer) + done,
                                           size - done, static_cast<off_t>(offset + done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return Fail(wrote < 0 ? SystemReason() : "nothing written", done);
            done += static_cast<size_t>(wrote);
        }
        return done;
    }
    size_t read(void* buffer, size_t size) override {
        const size_t done = pread(buffer, size, m_pos);
        m_pos += static_cast<int64_t>(done);
        return done;
    }
    // Stops without recording a failure at end of file (a zero return) or on an error. EINTR is
    // retried unless a cancel is pending, so a cancelled read comes back short.
    size_t pread(void* buffer, size_t size, int64_t offset) override {
        size_t done = 0;
        while (done < size) {
            const ssize_t got = ::pread(descriptor_, static_cast<char*>(buffer) + done, size - done,
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR && !cancel_.load()) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    }
    size_t size() const override {
        struct stat status;
        // A failed fstat reports size 0.
        return fstat(descriptor_, &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
    }

    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

  private:
    // Only the first reason is kept, so later failures do not hide the cause, and the short count
    // is passed back as the transfer's result.
    size_t Fail(const std::string& reason, size_t done) {
        if (failure_.empty()) failure_ = reason;
        return done;
    }
    const int descriptor_;
    const std::atomic<bool>& cancel_;
    std::string failure_;
};

}  // namespace

// k8 maps to ARGB32 and k16 to ARGB64, and k32 or any unlisted value to ARGB128.
PF_PixelFormat PixelFormatOf(RenderDepth depth) {
    switch (depth) {
        case RenderDepth::k8:
            return PF_PixelFormat_ARGB32;
        case RenderDepth::k16:
            return PF_PixelFormat_ARGB64;
        case RenderDepth::k32:
            break;
    }
    return PF_PixelFormat_ARGB128;
}

// The inverse mapping of file data to depth, with kFloat and any unlisted value giving k32.
RenderDepth NaturalDepthOf(FileData data) {
    switch (data) {
        case FileData::k8Bit:
            return RenderDepth::k8;
        case FileData::k16Bit:
            return RenderDepth::k16;
        case FileData::kFloat:
            break;
    }
    return RenderDepth::k32;
}

const char* DepthName(RenderDepth depth) {
    switch (depth) {
        case RenderDepth::k8:
            return "8-bit";
        case RenderDepth::k16:
            return "16-bit";
        case RenderDepth::k32:
            break;
    }
    return "32-bit float";
}

ImageWindows DownsampledWindows(const ImageWindows& windows, int downsample) {
    ImageWindows scaled;
    scaled.x = FloorDivide(windows.x, downsample);
    scaled.y = FloorDivide(windows.y, downsample);
    scaled.width = DownsampledSize(windows.width, downsample);
    scaled.height = DownsampledSize(windows.height, downsample);
    scaled.full_x = FloorDivide(windows.full_x, downsample);
    scaled.full_y = FloorDivide(windows.full_y, downsample);
    scaled.full_width = DownsampledSize(windows.full_width, downsample);
    scaled.full_height = DownsampledSize(windows.full_height, downsample);
    return scaled;
}

// Gives UINT64_MAX when sysconf cannot tell, so a budget taken from it limits nothing.
uint64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return UINT64_MAX;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

// Each row is counted with World::kRowPaddingPixels extra pixels. The product is kept in double so
// large sizes cannot overflow an integer.
double FrameBytes(int width, int height, RenderDepth depth) {
    return (static_cast<double>(width) + standin::World::kRowPaddingPixels) * height *
           standin::BytesPerPixel(PixelFormatOf(depth));
}

// Scales the file size by kPlausibleRatio and adds the slack, giving an upper bound on the pixel
// bytes a file of that size can decode to.
double PlausiblePixelBytes(double file_bytes) {
    return file_bytes * kPlausibleRatio + kPlausibleSlack;
}

std::string ReasonOrNone(const std::string& reason) {
    std::string trimmed = reason;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' '))
        trimmed.pop_back();
    return trimmed.empty() ? "the image library gave no reason" : trimmed;
}

// The umask can only be read by setting it, so it is set to 0 and put back at once. The result is
// cached in a function-local static, so this happens only on the first call; a umask of 022 gives
// 0644.
unsigned NewFileMode() {
    static const unsigned mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<unsigned>(0666 & ~mask);
    }();
    return mode;
}

// ---- Reading ----------------------------------------------------------------

ImageReader::~ImageReader() = default;

// The input's own error comes first, then the library's global one. `what` goes between the path
// and the reason, so a non-empty one must end in ": ".
Outcome ImageReader::Failure(const std::string& what) const {
    std::string reason = input_ ? input_->geterror() : std::string();
    if (reason.empty()) reason = OIIO::geterror();
    return Outcome::Usage("cannot read " + path_ + ": " + what + ReasonOrNone(reason));
}

Outcome ImageReader::Open(const std::string& path, const std::atomic<bool>& cancel,
                          std::unique_ptr<ImageReader>* reader) {
    // stat follows symbolic links and lets directories, devices and sockets be refused with a
    // clear message before the library tries to decode them.
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return Outcome::Usage("cannot read " + path + ": " + SystemReason());
    if (S_ISDIR(status.st_mode))
        return Outcome::Usage("cannot read " + path + ": it is a directory");
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) {
        return Outcome::Usage("cannot read " + path +
                              ": it is a device or socket, not an image file");
    }

    std::unique_ptr<ImageReader> opened(new ImageReader);
    opened->path_ = path;
    // Only a regular file's size is known; a pipe keeps the starting value of file_bytes_, and
    // ReadFrame checks plausibility only when that value is zero or more.
    if (S_ISREG(status.st_mode)) opened->file_bytes_ = static_cast<double>(status.st_size);
    try {
        // Keep alpha as stored: no premultiplication on the way in.
        OIIO::ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1);
        if (S_ISFIFO(status.st_mode)) {
            // A pipe can be opened once: only the format its name gives is
            // tried, where a file would be offered to every reader in turn.
            const size_t slash = path.rfind('/');
            // The extension is the text after the last dot, or empty when there is no dot or the
            // last dot lies in a directory name: "shots.v2/frames" gives "".
            const size_t dot = path.rfind('.');
            const std::string extension =
                dot == std::string::npos || (slash != std::string::npos && dot < slash)
                    ? std::string()
                    : path.substr(dot + 1);
            // Created from the format's name alone: nothing is opened yet.
            opened->input_ = OIIO::ImageInput::create(extension, false, &config);
            OIIO::ImageSpec header_spec;
            // When no reader matches the extension, input_ stays null and the check below reports
            // it.
            if (opened->input_ && !opened->input_->open(path, header_spec, config)) {
                if (cancel.load()) return Outcome::Cancelled(path + ": cancelled while opening");
                return opened->Failure("");
            }
        } else {
            opened->input_ = OIIO::ImageInput::open(path, &config);
        }
        // A cancel that came during opening is reported as cancelled even if the open succeeded.
        if (cancel.load()) return Outcome::Cancelled(path + ": cancelled while opening");
        // has_error catches an error the reader left pending after an open that appeared to
        // succeed.
        if (!opened->input_ || opened->input_->has_error()) return opened->Failure("");

        const OIIO::ImageSpec& image_spec = opened->input_->spec();
        if (image_spec.width <= 0 || image_spec.height <= 0 || image_spec.nchannels <= 0) {
            return Outcome::Usage("cannot read " + path + ": the image holds no pixels");
        }
        if (image_spec.depth > 1) {
            return Outcome::Usage("cannot read " + path + ": volume images are not supported");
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
        // Taken from oiio:BitsPerSample when present, so that packed samples such as 12 bits count
        // at their stored size, and otherwise from the format's size. It is at least 1, so the
        // size estimates below are never zero.
        header.bits_per_sample =
            std::max(1, image_spec.get_int_attribute(
                            "oiio:BitsPerSample", static_cast<int>(image_spec.format.size()) * 8));
        header.windows.x = image_spec.x;
        header.windows.y = image_spec.y;
        header.windows.width = image_spec.width;
        header.windows.height = image_spec.height;
        header.windows.full_x = image_spec.full_x;
        header.windows.full_y = image_spec.full_y;
        // A header without a display window gets one equal to the data size.
        header.windows.full_width =
            image_spec.full_width > 0 ? image_spec.full_width : header.width;
        header.windows.full_height =
            image_spec.full_height > 0 ? image_spec.full_height : header.height;
        opened->tiled_ = image_spec.tile_width > 0 && image_spec.tile_height > 0;
        opened->tile_height_ = image_spec.tile_height;
        // Without a RowsPerStrip attribute this is 0, so no strip memory is counted; negative
        // values are clamped to 0.
        opened->rows_per_strip_ = std::max(0, image_spec.get_int_attribute("tiff:RowsPerStrip", 0));
    } catch (const std::bad_alloc&) {
        return Outcome::Usage("cannot read " + path + ": not enough memory to open it");
    } catch (const std::exception& error) {
        return Outcome::Usage("cannot read " + path + ": " + ReasonOrNone(error.what()));
    }
    *reader = std::move(opened);
    return Outcome::Ok();
}

Outcome ImageReader::ReadFrame(RenderDepth depth, int downsample, uint64_t memory_budget,
                               const std::atomic<bool>& cancel,
                               std::unique_ptr<standin::World>* frame) {
    const int width = header_.width;
    const int height = header_.height;
    const int frame_width = DownsampledSize(width, downsample);
    const int frame_height = DownsampledSize(height, downsample);
    // At most four channels are read; files with more have the rest ignored, and files with fewer
    // pass their count on to ToFramePixel.
    const int channels = std::min(header_.channels, 4);
    const std::string size = SizeText(width, height);

    // The header first: a damaged or hostile file may claim any size.
    const double stored_bytes =
        static_cast<double>(width) * height * header_.channels * header_.bits_per_sample / 8.0;
    if (file_bytes_ >= 0.0 && stored_bytes > PlausiblePixelBytes(file_bytes_)) {
        return Outcome::Usage("cannot read " + path_ + ": its header claims a " + size +
                              " image of " + std::to_string(header_.channels) +
                              " channels, more than a file of " +
                              std::to_string(static_cast<long long>(file_bytes_)) +
                              " bytes can hold; the file is damaged");
    }

    // Then memory: the input frame, the output frame the render adds, a band
    // of the file and the decoder's strip.
    const size_t row_bytes =
        static_cast<size_t>(width) * channels * FileTypeOf(header_.data).size();
    // A tiled file is read one row of tiles at a time. Otherwise a band is about 1 MiB: a
    // 4096-wide float RGBA row is 65536 bytes, giving 16 rows. A band has at least one row, even
    // when one row is larger than 1 MiB.
    int band_rows =
        tiled_ ? tile_height_ : static_cast<int>(std::max(1.0, std::floor(kBandBytes / row_bytes)));
    band_rows = std::min(band_rows, height);
    // The decoder's buffer for one strip, at its stored size; nothing for tiled files.
    const double strip_bytes = tiled_ ? 0.0
                                      : static_cast<double>(rows_per_strip_) * width *
                                            header_.channels * header_.bits_per_sample / 8.0;
    // Twice the frame, for the input and for the output the render adds, plus one band and one
    // strip, all compared to the budget before anything is allocated.
    const double needed = 2.0 * FrameBytes(frame_width, frame_height, depth) +
                          static_cast<double>(band_rows) * row_bytes + strip_bytes;
    if (needed > static_cast<double>(memory_budget)) {
        return Outcome::Usage(path_ + ": a " + size + " image at " + DepthName(depth) + " needs " +
                              Mebibytes(needed) + ", more than the budget of " +
                              Mebibytes(static_cast<double>(memory_budget)) +
                              "; too large to render (--memory-limit sets the budget)");
    }

    std::unique_ptr<standin::World> world =
        standin::World::Allocate(frame_width, frame_height, PixelFormatOf(depth));
    // A null allocation is reported as lack of memory, as is a band resize that throws.
    if (!world) return Outcome::Usage(NotEnoughMemory(path_, frame_width, frame_height, depth));
    std::vector<unsigned char> band;
    try {
        band.resize(static_cast<size_t>(band_rows) * row_bytes);
    } catch (const std::bad_alloc&) {
        return Outcome::Usage(NotEnoughMemory(path_, frame_width, frame_height, depth));
    }

    const OIIO::ImageSpec& image_spec = input_->spec();
    const OIIO::TypeDesc type = FileTypeOf(header_.data);
    // Bands start at row 0 and step by band_rows, and the last one may be shorter: a height of
    // 1000 with 16-row bands ends with rows 992 to 999.
    for (int first = 0; first < height; first += band_rows) {
        if (cancel.load()) return Outcome::Cancelled(path_ + ": cancelled while reading");
        const int last = std::min(height, first + band_rows);
        // Both calls take coordinates in the file's own space, offset by the data window's origin,
        // and convert channels 0 to channels - 1 into `type` in the band.
        const bool read =
            tiled_ ? input_->read_tiles(0, 0, image_spec.x, image_spec.x + width,
                                        image_spec.y + first, image_spec.y + last, image_spec.z,
                                        image_spec.z + 1, 0, channels, type, band.data())
                   : input_->read_scanlines(0, 0, image_spec.y + first, image_spec.y + last,
                                            image_spec.z, 0, channels, type, band.data());
        // Checked again after a possibly long read, so no conversion or further band follows a
        // cancel.
        if (cancel.load()) return Outcome::Cancelled(path_ + ": cancelled while reading");
        // A reader may return true and leave its error pending.
        if (!read || input_->has_error()) {
            return Failure("rows " + std::to_string(first) + " to " + std::to_string(last - 1) +
                           ": ");
        }
        // The frame's pixel type is chosen at run time and the file's channel type by
        // header_.data; the band's bytes are reinterpreted as the type they were read in.
        standin::VisitPixelFormat(world->pixel_format(), 0, [&](auto frame_type) {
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
    // A failed close is also an error. The frame is handed over only after it, so `frame` is left
    // untouched on every failure.
    if (!input_->close() || input_->has_error()) return Failure("");
    *frame = std::move(world);
    return Outcome::Ok();
}

// ---- Writing ----------------------------------------------------------------

Outcome PendingOutput::Create(const OutputRequest& request, std::unique_ptr<PendingOutput>* output,
                              std::string* warning) {
    const std::string& path = request.path;
    const std::string suggestion = FormatSuggestion(request.depth);
    // Where the probe below goes; declared first, as the writer uses it to the end.
    std::vector<unsigned char> probe_bytes;
    OIIO::Filesystem::IOVecOutput memory(probe_bytes);
    TemporaryFileName probe_file;
    // The format is picked from the output path alone; nothing is opened yet.
    std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(path);
    if (!writer) {
        return Outcome::Usage("cannot write " + path + ": " + ReasonOrNone(OIIO::geterror()) +
                              "; " + suggestion);
    }
    const std::string format = writer->format_name();
    const bool lossy = IsLossyFormat(format);
    // Lossy formats are refused before any probing unless lossy output is allowed.
    if (lossy && !request.allow_lossy) {
        return Outcome::Usage("cannot write " + path + ": the " + format +
                              " format is lossy or keeps a palette, so it cannot hold the render "
                              "exactly; " +
                              suggestion + " (--allow-lossy writes an approximate one)");
    }
    std::unique_ptr<PendingOutput> pending(new PendingOutput);
    pending->request_ = request;
    // A format without alpha is refused, or, when lossy output is allowed, written with three
    // channels.
    if (!writer->supports("alpha")) {
        if (!request.allow_lossy) {
            return Outcome::Usage("cannot write " + path + ": the " + format +
                                  " format cannot hold an alpha channel; " + suggestion);
        }
        pending->channels_ = 3;
    }

    // A one-pixel probe, written in memory, tells whether the writer keeps
    // the type: writers quietly narrow types they cannot store.
    const OIIO::TypeDesc type = FileTypeOfFrame(PixelFormatOf(request.depth));
    const OIIO::ImageSpec probe(1, 1, pending->channels_, type);
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::string probe_name = path;
    // Writers that take an I/O proxy probe into memory, so no file is touched.
    if (writer->supports("ioproxy")) {
        writer->set_ioproxy(&memory);
    } else {
        // Writers that only write to files probe in a file of their own.
        const int descriptor = probe_file.Create(DirectoryOf(path) + "/.ostrel-XXXXXX");
        if (descriptor < 0) {
            return Outcome::Failed("cannot write " + path + ": cannot create a file in " +
                                   DirectoryOf(path) + ": " + SystemReason());
        }
        close(descriptor);
        probe_name = probe_file.path();
    }
    if (!writer->open(probe_name, probe)) {
        return Outcome::Usage("cannot write " + path + ": " + ReasonOrNone(writer->geterror()));
    }
    // Read right after open, since the writer's spec then shows the type and channel count it will
    // really store.
    const bool holds_depth =
        writer->spec().format == type && writer->spec().nchannels == pending->channels_;
    writer->write_scanline(0, 0, OIIO::TypeDesc::FLOAT, transparent);
    writer->close();
    // The probe file is removed, so nothing of the probe stays on disk.
    probe_file.Remove();
    if (!holds_depth) {
        if (!request.allow_lossy) {
            return Outcome::Usage("cannot write " + path + ": the " + format +
                                  " format cannot hold " + DepthName(request.depth) +
                                  " RGBA pixels; " + suggestion +
                                  ", or choose a --depth that it holds");
        }
        pending->narrowed_ = true;
    }
    // The warning joins the reasons that apply: a lossy format without alpha, narrowed at 16-bit,
    // gives "the jpeg format is lossy or keeps a palette and drops alpha, stores fewer bits than
    // 16-bit: the output is approximate".
    if (lossy || pending->channels_ != 4 || pending->narrowed_) {
        *warning =
            "warning: " + path + ": the " + format + " format" +
            (lossy ? " is lossy or keeps a palette" : "") +
            (pending->channels_ != 4 ? (lossy ? " and" : "") + std::string(" drops alpha") : "") +
            (pending->narrowed_ ? std::string(lossy || pending->channels_ != 4 ? "," : "") +
                                      " stores fewer bits than " + DepthName(request.depth)
                                : "") +
            ": the output is approximate";
    }
    // Written anyway: the pixels are right, only their place is lost.
    const ImageWindows& windows = request.windows;
    // Moved means any non-zero origin, and cropped means the data and display windows differ in
    // size.
    const bool moved =
        windows.x != 0 || windows.y != 0 || windows.full_x != 0 || windows.full_y != 0;
    const bool cropped =
        windows.full_width != windows.width || windows.full_height != windows.height;
    // Appended to an earlier warning after "; the ", or starts its own warning when there is none.
    if ((moved && !writer->supports("origin")) || (cropped && !writer->supports("displaywindow"))) {
        *warning += std::string(warning->empty() ? "warning: " + path + ": the " : "; the ") +
                    format +
                    " format cannot hold the input's data and display windows: the output "
                    "does not line up with its input";
    }
    *output = std::move(pending);
    return Outcome::Ok();
}

PendingOutput::~PendingOutput() { Discard(); }

void PendingOutput::Discard() { temporary_.Remove(); }

Outcome PendingOutput::Write(const standin::World& frame, const std::atomic<bool>& cancel) {
    const std::string& path = request_.path;
    // Create checked the format against the requested size and depth, so a frame that differs is
    // refused here.
    if (frame.width() != request_.width || frame.height() != request_.height ||
        frame.pixel_format() != PixelFormatOf(request_.depth)) {
        return Outcome::Failed("cannot write " + path + ": the rendered frame is " +
                               SizeText(frame.width(), frame.height()) + ", not the " +
                               SizeText(request_.width, request_.height) + " expected");
    }
    // A short name of its own: an OUTPUT name of any legal length works.
    const std::string directory = DirectoryOf(path);
    // The temporary file sits in the target's directory, so Commit's rename stays within one file
    // system, where rename can replace the target in one step.
    const int descriptor = temporary_.Create(directory + "/.ostrel-XXXXXX");
    if (descriptor < 0) {
        return Outcome::Failed("cannot write " + path + ": cannot create a file in " + directory +
                               ": " + SystemReason());
    }
    Outcome outcome = WriteInto(descriptor, frame, cancel);
    // Data is flushed before Commit renames the file, and a failed close is also checked, since it
    // can report a write error that came late.
    if (outcome.ok() && fsync(descriptor) != 0) {
        outcome = Outcome::Failed("cannot write " + path +
                                  ": flushing it to the disk failed: " + SystemReason());
    }
    if (close(descriptor) != 0 && outcome.ok()) {
        outcome = Outcome::Failed("cannot write " + path + ": " + SystemReason());
    }
    // On any failure the temporary file is removed and the target is left as it was.
    if (!outcome.ok()) temporary_.Remove();
    return outcome;
}

Outcome PendingOutput::WriteInto(int descriptor, const standin::World& frame,
                                 const std::atomic<bool>& cancel) {
    const std::string& path = request_.path;
    const Outcome cancelled =
        Outcome::Cancelled(path + ": cancelled while writing; the file is unchanged");
    constexpr A_long kRowsPerWrite = 64;
    const OIIO::TypeDesc type = FileTypeOfFrame(PixelFormatOf(request_.depth));
    const int width = request_.width;
    const int height = request_.height;
    // Declared before the writer, which may still write through it as it goes.
    DescriptorProxy proxy(temporary_.path(), descriptor, cancel);
    std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(path);
    if (!writer)
        return Outcome::Failed("cannot write " + path + ": " + ReasonOrNone(OIIO::geterror()));

    OIIO::ImageSpec image_spec(width, height, channels_, type);
    const ImageWindows& windows = request_.windows;
    image_spec.x = windows.x;
    image_spec.y = windows.y;
    image_spec.full_x = windows.full_x;
    image_spec.full_y = windows.full_y;
    image_spec.full_width = windows.full_width;
    image_spec.full_height = windows.full_height;
    // Alpha is stored as it is, not unpremultiplied on the way out.
    image_spec.attribute("oiio:UnassociatedAlpha", 1);
    image_spec.attribute("Software", "ostrel-render");
    // OpenEXR output is zip-compressed.
    if (writer->format_name() == std::string("openexr")) image_spec.attribute("compression", "zip");
    // Its empty Exif directory fails to write with a pending error, though
    // the file is whole.
    if (writer->format_name() == std::string("tiff")) image_spec.attribute("tiff:write_exif", 0);

    // Writers without an I/O proxy open the temporary file by name and write through their own
    // handle, so the proxy then records no failure and the descriptor is only flushed and closed
    // by Write.
    const bool through_proxy = writer->supports("ioproxy");
    if (through_proxy) writer->set_ioproxy(&proxy);
    // A cancel wins over any other reason, and a failure the proxy recorded wins over the
    // library's text, since some writers do not check their writes.
    auto failure = [&](const std::string& library_reason) {
        if (cancel.load()) return cancelled;
        return Outcome::Failed("cannot write " + path + ": " +
                               (proxy.failed() ? proxy.failure() : ReasonOrNone(library_reason)));
    };
    try {
        if (!writer->open(temporary_.path(), image_spec) || proxy.failed())
            return failure(writer->geterror());
        // Some writers store tiles only: they are written a row of tiles at a time.
        const bool tiled = writer->spec().tile_width > 0 && writer->spec().tile_height > 0;
        const A_long rows_per_write = tiled ? writer->spec().tile_height : kRowsPerWrite;
        // Rows always hold four channels, even for a three-channel writer.
        const size_t pixel_bytes = 4 * type.size();
        std::vector<unsigned char> rows(static_cast<size_t>(width) * pixel_bytes * rows_per_write);
        for (A_long first = 0; first < height; first += rows_per_write) {
            if (cancel.load()) return cancelled;
            const A_long count = std::min(rows_per_write, height - first);
            standin::VisitPixelFormat(frame.pixel_format(), 0, [&](auto frame_type) {
                using Pixel = typename decltype(frame_type)::Pixel;
                using FileChannel = typename FileChannelOf<Pixel>::Type;
                CopyRowsFromFrame<Pixel>(frame, first, count,
                                         reinterpret_cast<FileChannel*>(rows.data()));
                return 0;
            });
            // Rows hold RGBA; a writer without alpha takes the first three.
            const OIIO::stride_t stride = static_cast<OIIO::stride_t>(pixel_bytes);
            // The stride of one four-channel pixel makes a three-channel writer skip each alpha
            // sample. The coordinates are offset by the window origins set in image_spec.
            const bool wrote =
                tiled ? writer->write_tiles(windows.x, windows.x + width, windows.y + first,
                                            windows.y + first + count, 0, 1, type, rows.data(),
                                            stride)
                      : writer->write_scanlines(windows.y + first, windows.y + first + count, 0,
                                                type, rows.data(), stride);
            if (!wrote || writer->has_error() || proxy.failed()) {
                return failure(writer->geterror());
            }
        }
        // Many writers flush at close, so its errors and the proxy's are checked too.
        if (!writer->close() || writer->has_error() || proxy.failed())
            return failure(writer->geterror());
    } catch (const std::bad_alloc&) {
        return Outcome::Failed("cannot write " + path + ": not enough memory");
    }
    // Catches a cancel that came while closing.
    if (cancel.load()) return cancelled;
    return Outcome::Ok();
}

Outcome PendingOutput::Commit() {
    const std::string& path = request_.path;
    // A replaced file keeps its permissions; a new one gets the umask's.
    struct stat existing;
    // 07777 keeps the permission, setuid, setgid and sticky bits of the file being replaced.
    const unsigned mode =
        stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
    // The mode is set before the rename, so the target never appears with the temporary file's
    // mode. SystemReason is read before Remove can change errno.
    if (chmod(temporary_.path(), mode) != 0 || !temporary_.RenameTo(path)) {
        const Outcome failed = Outcome::Failed("cannot write " + path + ": " + SystemReason());
        temporary_.Remove();
        return failed;
    }
    // The rename itself reaches the disk only with the directory.
    const std::string directory = DirectoryOf(path);
    const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Opening the directory and flushing it makes the rename itself reach the disk.
    const bool flushed = descriptor >= 0 && fsync(descriptor) == 0;
    // The reason is read before close, which may change errno.
    const std::string reason = flushed ? std::string() : SystemReason();
    if (descriptor >= 0) close(descriptor);
    // The file is already in place at this point, so the message says it was written.
    if (!flushed) {
        return Outcome::Failed("wrote " + path + " but could not flush its directory " + directory +
                               " to the disk: " + reason);
    }
    return Outcome::Ok();
}

}  // namespace ostrel_render
