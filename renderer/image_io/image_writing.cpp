/*
 * Writes a rendered frame to an image file in steps, and proves the result before it is kept.
 * Create runs before the render: it resolves the output name through links and judges the format.
 * Write checks the frame against the request, creates the pending file, and writes into its
 * descriptor. It then flushes and reads the file back to compare every pixel, and discards the
 * file on any failure. Writers that accept an I/O proxy write through DescriptorProxy; the others
 * write into a memory file that is then copied to the descriptor with every write checked. Commit
 * resolves the name again and gives the file its name only if it still leads to the same place.
 */
#include "renderer/image_io/image_writing.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "renderer/safe_files/file_names.h"

namespace ostrel_render {
namespace {

// Each pixel becomes four file channels (RGBA) whatever the output keeps, so `file_pixels` must
// hold width × rows × 4 channels; for example 640 × 64 × 4 = 163840.
template <typename Pixel, typename FileChannel>
void CopyRowsFromFrame(const host_arithmetic::World& frame, A_long first_row, A_long rows,
                       FileChannel* file_pixels) {
    // `first_row` is a frame row, which the caller keeps aligned with its band.
    for (A_long y = first_row; y < first_row + rows; ++y) {
        const Pixel* row = frame.Row<Pixel>(y);
        for (A_long x = 0; x < frame.width(); ++x, file_pixels += 4)
            ToFilePixel(row[x], file_pixels);
    }
}

// Rows written at a time, and compared at a time when read back.
constexpr A_long kRowsPerWrite = 64;

// Integer channels match only when exactly equal.
bool SameChannel(uint8_t a, uint8_t b) { return a == b; }
bool SameChannel(uint16_t a, uint16_t b) { return a == b; }
// Bit for bit, but any NaN is the same NaN.
bool SameChannel(float a, float b) {
    // NaN payloads may not survive a format, so any NaN matches any NaN; every other value is
    // compared bit for bit, so +0 and -0 differ.
    if (std::isnan(a) && std::isnan(b)) return true;
    uint32_t bits_a = 0, bits_b = 0;
    std::memcpy(&bits_a, &a, sizeof a);
    std::memcpy(&bits_b, &b, sizeof b);
    return bits_a == bits_b;
}

// The unary plus promotes uint8_t to int, so a byte prints as a number rather than as a character.
template <typename Channel>
std::string ChannelText(Channel value) {
    return std::to_string(+value);
}
template <>
std::string ChannelText(float value) {
    // Nine significant digits are enough to tell any two distinct floats apart.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Where a band read back first differs from the RGBA band that was written,
// in the first `channels` channels of each; empty when it does not.
template <typename Channel>
std::string FirstDifference(const unsigned char* written_bytes, const unsigned char* read_bytes,
                            int width, A_long first_row, A_long rows, int channels) {
    // `written` is strided by four channels and `read` by `channels`: with 3 channels, pixel 2
    // starts at index 8 in one and 6 in the other.
    const Channel* written = reinterpret_cast<const Channel*>(written_bytes);
    const Channel* read = reinterpret_cast<const Channel*>(read_bytes);
    static const char* const kNames[] = {"red", "green", "blue", "alpha"};
    for (A_long y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t pixel = static_cast<size_t>(y) * width + x;
            for (int c = 0; c < channels; ++c) {
                const Channel expected = written[pixel * 4 + c];
                const Channel got = read[pixel * channels + c];
                // The first mismatch is taken in row-major, channel order, and its row is given in
                // frame rows as `first_row + y`.
                if (!SameChannel(expected, got)) {
                    return "pixel " + std::to_string(x) + "," + std::to_string(first_row + y) +
                           " reads back with " + kNames[c] + " " + ChannelText(got) + ", not " +
                           ChannelText(expected);
                }
            }
        }
    }
    return std::string();
}

// Notices a write cut off by the file-size limit, which a writer that does
// not check its writes misses: the limit's signal, blocked in this thread
// while the writer works, stays pending for it (though the signal is
// ignored) and is collected afterwards.
class FileSizeLimitWatch {
  public:
    // The constructor blocks SIGXFSZ for this thread only and saves the earlier mask for the
    // destructor.
    FileSizeLimitWatch() {
        sigemptyset(&limit_signal_);
        sigaddset(&limit_signal_, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &limit_signal_, &previous_);
        // Collect drains any SIGXFSZ already pending, so later calls report only writes made while
        // this watch lives.
        Collect();  // one left from before is not ours
    }
    // The thread's mask is restored as it was before the watch.
    ~FileSizeLimitWatch() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

    // Whether the limit cut off a write since the last call.
    bool Collect() {
        // A zero timeout makes sigtimedwait poll instead of wait.
        const struct timespec now = {0, 0};
        bool hit = false;
        while (sigtimedwait(&limit_signal_, nullptr, &now) == SIGXFSZ) hit = true;
        return hit;
    }

  private:
    sigset_t limit_signal_;
    sigset_t previous_;
};

// What a name that is not a regular file's, nor a link to one, names.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    // Character and block devices are both reported as a device.
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// The name that writing `path` replaces: a symbolic link is written through
// to its target, and kept, however many links lead there. A name that holds
// anything but a regular file is refused and left as it is.
Outcome ResolveOutput(const std::string& path, std::string* final_path) {
    // errno is loaded from the look-up result, so SystemReason words that error and not a later
    // one.
    const LinkEnd end = FollowLinks(path);
    errno = end.error;
    // A failed look-up yields Failed, while an unreadable link yields Usage.
    if (end.stop == LinkEnd::kCannotLookUp)
        return Outcome::Failed("cannot write " + path + ": " + SystemReason());
    if (end.stop == LinkEnd::kCannotReadLink)
        return Outcome::Usage("cannot write " + path + ": " + SystemReason());
    // A mode of 0 means nothing is at the name yet, which is accepted as a new file.
    if (end.mode != 0 && !S_ISREG(end.mode)) {
        // When the walk ended away from `path`, the message names the link's end.
        return Outcome::Usage("cannot write " + path + ": " +
                              (end.name == path ? "it" : end.name) + " is " + KindOf(end.mode) +
                              ", not a regular file; it is left as it is");
    }
    *final_path = end.name;  // a regular file, or a new one
    return Outcome::Ok();
}

// Writes through our own descriptor, so that every failed write is known
// (some writers do not check) and a cancel stops a long write.
class DescriptorProxy final : public OIIO::Filesystem::IOProxy {
  public:
    // The proxy does not own the descriptor; `cancel` is held by reference and must outlive the
    // proxy.
    DescriptorProxy(const std::string& name, int descriptor, const std::atomic<bool>& cancel)
        : IOProxy(name, Write), descriptor_(descriptor), cancel_(cancel) {}

    const char* proxytype() const override { return "descriptor"; }
    // Closing the proxy closes nothing, since the descriptor belongs to the pending file.
    void close() override {}
    // Seeking only moves the position: a negative offset is refused, and one past the end is
    // accepted.
    bool seek(int64_t offset) override {
        if (offset < 0) return false;
        m_pos = offset;
        return true;
    }
    // The position advances by what was written, even after a short write.
    size_t write(const void* buffer, size_t size) override {
        const size_t done = pwrite(buffer, size, m_pos);
        m_pos += static_cast<int64_t>(done);
        return done;
    }
    // The loop retries EINTR and checks for a cancel before each call. A zero-byte write counts as
    // a failure so the loop cannot spin. The returned count tells the writer how far it got, while
    // the reason stays in `failure_`.
    size_t pwrite(const void* buffer, size_t size, int64_t offset) override {
        size_t done = 0;
        while (done < size) {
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
    // Unlike writing, a read stops quietly at end of file or on an error and returns the short
    // count without recording a failure; EINTR is retried unless a cancel is set.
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
    // A failed fstat reports size 0.
    size_t size() const override {
        struct stat status;
        return fstat(descriptor_, &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
    }

    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

  private:
    // Only the first reason is kept, so a later cancel or error cannot hide the cause.
    size_t Fail(const std::string& reason, size_t done) {
        if (failure_.empty()) failure_ = reason;
        return done;
    }
    const int descriptor_;
    const std::atomic<bool>& cancel_;
    std::string failure_;
};

}  // namespace

// Nothing is created on disk here. If ResolveOutput fails, the format is never judged.
// JudgeOutputFormat may add to `warning`.
Outcome PendingOutput::Create(const OutputRequest& request, std::unique_ptr<PendingOutput>* output,
                              std::string* warning) {
    std::string final_path;
    Outcome outcome = ResolveOutput(request.path, &final_path);
    OutputFormat format;
    if (outcome.ok()) outcome = JudgeOutputFormat(request, &format, warning);
    if (!outcome.ok()) return outcome;
    std::unique_ptr<PendingOutput> pending(new PendingOutput);
    pending->request_ = request;
    pending->final_path_ = final_path;
    pending->format_ = format;
    *output = std::move(pending);
    return Outcome::Ok();
}

// A PendingOutput dropped before Commit discards its file.
PendingOutput::~PendingOutput() { Discard(); }

void PendingOutput::Discard() { file_.Discard(); }

Outcome PendingOutput::Write(const host_arithmetic::World& frame, const std::atomic<bool>& cancel,
                             std::string* warning) {
    const std::string& path = request_.path;
    // The frame must match the request in size and pixel format, because the spec and the
    // read-back both use the request.
    if (frame.width() != request_.width || frame.height() != request_.height ||
        frame.pixel_format() != PixelFormatOf(request_.depth)) {
        return Outcome::Failed("cannot write " + path + ": the rendered frame is " +
                               SizeText(frame.width(), frame.height()) + ", not the " +
                               SizeText(request_.width, request_.height) + " expected");
    }
    Outcome outcome = file_.Create(path, final_path_);
    if (!outcome.ok()) return outcome;
    // Each step runs only after the one before succeeded: write, flush, then read back from what
    // was flushed.
    outcome = WriteInto(file_.descriptor(), frame, cancel);
    if (outcome.ok()) outcome = file_.Flush();
    if (outcome.ok()) outcome = ReadBack(frame, cancel, warning);
    // Any failure discards the file, so a partial file is never committed.
    if (!outcome.ok()) Discard();
    return outcome;
}

Outcome PendingOutput::WriteInto(int descriptor, const host_arithmetic::World& frame,
                                 const std::atomic<bool>& cancel) {
    const std::string& path = request_.path;
    const Outcome cancelled =
        Outcome::Cancelled(path + ": cancelled while writing; the file is unchanged");
    const OIIO::TypeDesc type = FileTypeOfFrame(PixelFormatOf(request_.depth));
    const int width = request_.width;
    const int height = request_.height;
    // Declared before the writer, which may still write through it as it goes.
    DescriptorProxy proxy(file_.readable_name(), descriptor, cancel);
    // The writer is chosen by the output name's extension.
    std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(path);
    if (!writer)
        return Outcome::Failed("cannot write " + path + ": " + ReasonOrNone(OIIO::geterror()));

    // The spec declares `format_.channels`, while rows carry four channels; the stride passed when
    // writing bridges the two.
    OIIO::ImageSpec image_spec(width, height, format_.channels, type);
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
    const ImageDisplay& display = request_.display;
    // Display attributes are set only when they differ from their defaults.
    if (display.orientation != 1) image_spec.attribute("Orientation", display.orientation);
    if (display.pixel_aspect_ratio != 1.0f)
        image_spec.attribute("PixelAspectRatio", display.pixel_aspect_ratio);
    if (format_.name == "openexr") image_spec.attribute("compression", "zip");
    // Its empty Exif directory fails to write with a pending error, though
    // the file is whole; an orientation is a tag of its own.
    if (format_.name == "tiff") image_spec.attribute("tiff:write_exif", 0);

    // A writer that writes files itself may not check its writes: it writes
    // into memory, and the file is copied to the disk here, every write
    // checked.
    const bool through_proxy = writer->supports("ioproxy");
    // -1 marks the proxy route, and in that case the closer below does nothing.
    int memory_file = -1;
    std::string target = file_.readable_name();
    if (through_proxy) {
        writer->set_ioproxy(&proxy);
    } else {
        // With MFD_CLOEXEC the memory file is not inherited across exec.
        memory_file = memfd_create("ostrel-output", MFD_CLOEXEC);
        if (memory_file < 0) return Outcome::Failed("cannot write " + path + ": " + SystemReason());
        // A writer that opens files itself reaches the memory file through its /proc name.
        target = "/proc/self/fd/" + std::to_string(memory_file);
    }
    // The closer closes the memory file on every return below.
    struct MemoryFileCloser {
        int descriptor;
        ~MemoryFileCloser() {
            if (descriptor >= 0) close(descriptor);
        }
    } memory_file_closer{memory_file};
    // SIGXFSZ stays blocked from here until the function returns.
    FileSizeLimitWatch limit_watch;
    // A cancel takes precedence, then the proxy's own reason, and only then the library's.
    auto failure = [&](const std::string& library_reason) {
        if (cancel.load()) return cancelled;
        return Outcome::Failed("cannot write " + path + ": " +
                               (proxy.failed() ? proxy.failure() : ReasonOrNone(library_reason)));
    };
    try {
        // Through the proxy the name only tells the writer the format's
        // variant by its extension (JPEG 2000's), which an unnamed file lacks.
        if (!writer->open(through_proxy ? path : target, image_spec) || proxy.failed())
            return failure(writer->geterror());
        // Some writers store tiles only: they are written a row of tiles at a time.
        const bool tiled = writer->spec().tile_width > 0 && writer->spec().tile_height > 0;
        // A tiled writer receives one row of tiles per call, so each band is one tile high.
        const A_long rows_per_write = tiled ? writer->spec().tile_height : kRowsPerWrite;
        // Four channels per pixel: with floats, 16 bytes.
        const size_t pixel_bytes = 4 * type.size();
        // The buffer is sized for one full band, e.g. 1920 × 16 × 64 = 1966080 bytes.
        std::vector<unsigned char> rows(static_cast<size_t>(width) * pixel_bytes * rows_per_write);
        for (A_long first = 0; first < height; first += rows_per_write) {
            if (cancel.load()) return cancelled;
            // The last band is shorter: with a height of 1000 it starts at 960 and holds 40 rows.
            const A_long count = std::min(rows_per_write, height - first);
            host_arithmetic::VisitPixelFormat(frame.pixel_format(), 0, [&](auto frame_type) {
                using Pixel = typename decltype(frame_type)::Pixel;
                using FileChannel = typename FileChannelOf<Pixel>::Type;
                CopyRowsFromFrame<Pixel>(frame, first, count,
                                         reinterpret_cast<FileChannel*>(rows.data()));
                return 0;
            });
            // Rows hold RGBA; a writer without alpha takes the first three.
            const OIIO::stride_t stride = static_cast<OIIO::stride_t>(pixel_bytes);
            // Rows are placed in data-window coordinates. The x stride of four channels lets a
            // three-channel writer skip alpha.
            const bool wrote =
                tiled ? writer->write_tiles(windows.x, windows.x + width, windows.y + first,
                                            windows.y + first + count, 0, 1, type, rows.data(),
                                            stride)
                      : writer->write_scanlines(windows.y + first, windows.y + first + count, 0,
                                                type, rows.data(), stride);
            // A writer may return true with an error pending, or lose bytes in the proxy, so all
            // three are checked.
            if (!wrote || writer->has_error() || proxy.failed()) {
                return failure(writer->geterror());
            }
        }
        // Closing may write the last data, so its result is checked the same way.
        if (!writer->close() || writer->has_error() || proxy.failed())
            return failure(writer->geterror());
    } catch (const std::bad_alloc&) {
        return Outcome::Failed("cannot write " + path + ": not enough memory");
    }
    // A cancel that arrived during close is reported even though every call succeeded.
    if (cancel.load()) return cancelled;
    if (memory_file >= 0) {
        // A writer writing the memory file itself may have lost bytes to the file-size limit
        // without noticing; a pending SIGXFSZ reveals it.
        if (limit_watch.Collect()) {
            return Outcome::Failed("cannot write " + path + ": " + std::strerror(EFBIG) +
                                   " (the file-size limit)");
        }
        struct stat written;
        if (fstat(memory_file, &written) != 0)
            return Outcome::Failed("cannot write " + path + ": " + SystemReason());
        const uint64_t size = static_cast<uint64_t>(written.st_size);
        // The memory file is copied in 1 MiB chunks: 2.5 MiB becomes 1, 1 and 0.5 MiB.
        std::vector<char> chunk(1 << 20);
        for (uint64_t done = 0; done < size;) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - done));
            const ssize_t got = ::pread(memory_file, chunk.data(), want, static_cast<off_t>(done));
            // An interrupted read is retried at the same offset.
            if (got < 0 && errno == EINTR) continue;
            // Reading nothing before `size` is reached ends the copy as a failure.
            if (got <= 0) return Outcome::Failed("cannot write " + path + ": " + SystemReason());
            // Each chunk goes to the same offset on disk, so the file matches the memory file byte
            // for byte; a short count means the proxy recorded why.
            if (proxy.pwrite(chunk.data(), static_cast<size_t>(got), static_cast<int64_t>(done)) !=
                static_cast<size_t>(got)) {
                // The empty library reason lets the proxy's recorded failure or the cancel speak.
                return failure("");
            }
            done += static_cast<uint64_t>(got);
        }
    }
    return Outcome::Ok();
}

// ReadBack reopens the written file with the format's own reader and compares it against the frame
// band by band. A missing channel or any differing value becomes an error, or a warning under
// `allow_lossy`.
Outcome PendingOutput::ReadBack(const host_arithmetic::World& frame,
                                const std::atomic<bool>& cancel, std::string* warning) {
    const std::string& path = request_.path;
    const std::string suggestion = FormatSuggestion(request_.depth);
    const OIIO::TypeDesc type = FileTypeOfFrame(PixelFormatOf(request_.depth));
    const int width = request_.width;
    const int height = request_.height;
    // The reader is chosen by format name, not by the file's name.
    std::unique_ptr<OIIO::ImageInput> reader = OIIO::ImageInput::create(format_.name);
    auto unreadable = [&](const std::string& what) {
        std::string reason = reader ? reader->geterror() : std::string();
        if (reason.empty()) reason = OIIO::geterror();
        return Outcome::Failed("cannot write " + path + ": the written file does not read back" +
                               what + ": " + ReasonOrNone(reason));
    };
    if (!reader) return unreadable("");
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    OIIO::ImageSpec stored;
    bool opened = reader->open(file_.readable_name(), stored, config);
    if (!opened && !file_.has_private_name()) {
        // A reader that wants a real name with the output's extension
        // (JPEG 2000's) reads a private one, which a signal removes.
        reader = OIIO::ImageInput::create(format_.name);
        // The private name must be taken before the second open is tried, and a failure to take it
        // ends the attempt.
        opened = reader &&
                 file_.TakePrivateName() && reader->open(file_.readable_name(), stored, config);
    }
    if (!opened) return unreadable("");
    // A size or depth mismatch is a Usage outcome with the format suggestion, not a read failure.
    if (stored.width != width || stored.height != height || stored.depth != 1) {
        return Outcome::Usage("cannot write " + path + ": the " + format_.name + " format stored a " +
                              SizeText(stored.width, stored.height) + " image, not " +
                              SizeText(width, height) + "; " + suggestion);
    }
    // Bands of rows, or of whole tiles where the file is tiled.
    const bool tiled = stored.tile_width > 0 && stored.tile_height > 0;
    const A_long band_rows = tiled ? stored.tile_height : kRowsPerWrite;
    // For example, 3 stored of 4 asked compares 3, but the difference is already set below.
    const int channels = std::min(stored.nchannels, format_.channels);
    std::string difference;
    // With channels missing, the comparison is skipped, but every band is still read to prove the
    // file reads whole.
    if (stored.nchannels < format_.channels) {
        difference = "it keeps " + std::to_string(stored.nchannels) + " of the " +
                     std::to_string(format_.channels) + " channels";
    }
    const size_t band_pixels = static_cast<size_t>(width) * band_rows;
    // `written` holds the frame's RGBA rows, and `read` holds only the channels the file kept.
    std::vector<unsigned char> written(band_pixels * 4 * type.size());
    std::vector<unsigned char> read(band_pixels * channels * type.size());
    std::vector<unsigned char> native;
    try {
        for (A_long first = 0; first < height; first += band_rows) {
            if (cancel.load())
                return Outcome::Cancelled(path +
                                          ": cancelled while writing; the file is unchanged");
            const A_long count = std::min(band_rows, height - first);
            const int top = stored.y + first;
            // Bands are read in the file's rows, offset by the stored data window's top.
            const bool got = ReadRows(reader.get(), stored, top, top + count, channels, type,
                                      read.data(), &native);
            if (!got || reader->has_error()) {
                return unreadable(" whole (rows " + std::to_string(first) + " to " +
                                  std::to_string(first + count - 1) + ")");
            }
            // After the first difference, bands are still read but no longer compared.
            if (!difference.empty()) continue;
            host_arithmetic::VisitPixelFormat(frame.pixel_format(), 0, [&](auto frame_type) {
                using Pixel = typename decltype(frame_type)::Pixel;
                using FileChannel = typename FileChannelOf<Pixel>::Type;
                CopyRowsFromFrame<Pixel>(frame, first, count,
                                         reinterpret_cast<FileChannel*>(written.data()));
                difference = FirstDifference<FileChannel>(written.data(), read.data(), width, first,
                                                          count, channels);
                return 0;
            });
        }
    } catch (const std::bad_alloc&) {
        return Outcome::Failed("cannot write " + path + ": not enough memory to read it back");
    }
    // Close is checked too, since a reader may report damage only there.
    if (!reader->close() || reader->has_error()) return unreadable(" whole");

    if (!difference.empty()) {
        // Without allow_lossy, any difference refuses the output.
        if (!request_.allow_lossy) {
            return Outcome::Usage("cannot write " + path + ": the " + format_.name +
                                  " format cannot hold the render exactly (" + difference + "); " +
                                  suggestion + " (--allow-lossy writes an approximate one)");
        }
        // Said once: the warning from before the render may say it already.
        if (warning->find("approximate") == std::string::npos) {
            *warning += std::string(warning->empty() ? "warning: " + path + ": the " : "; the ") +
                        format_.name + " format does not hold the render exactly (" + difference +
                        "): the output is approximate";
        }
    }
    const ImageDisplay& display = request_.display;
    const int orientation = stored.get_int_attribute("Orientation", 1);
    const float aspect = stored.get_float_attribute("PixelAspectRatio", 1.0f);
    // The aspect tolerance is relative: a ratio of 2.0 allows 0.0002 either way.
    if (orientation != display.orientation ||
        std::fabs(aspect - display.pixel_aspect_ratio) > 1e-4f * display.pixel_aspect_ratio) {
        *warning += std::string(warning->empty() ? "warning: " + path + ": the " : "; the ") +
                    format_.name + " format cannot hold how the input is shown (" +
                    (orientation != display.orientation
                         ? "orientation " + std::to_string(display.orientation)
                         : "pixel aspect ratio " + ChannelText(display.pixel_aspect_ratio)) +
                    "): the output shows otherwise than its input";
    }
    return Outcome::Ok();
}

Outcome PendingOutput::Commit(FileStamp* written) {
    const std::string& path = request_.path;
    // What the name holds now decides: it may have changed during the render.
    std::string final_path;
    // The name is resolved again, and it must still lead to the file chosen at Create.
    Outcome outcome = ResolveOutput(path, &final_path);
    if (outcome.ok() && final_path != final_path_) {
        outcome = Outcome::Failed("cannot write " + path +
                                  ": it was made a link elsewhere while rendering; it is left "
                                  "as it is");
    }
    // A failed resolve, or a file never created, discards the pending file and fails.
    if (!outcome.ok() || !file_.created()) {
        Discard();
        return outcome.ok() ? Outcome::Failed("cannot write " + path + ": nothing was written")
                            : outcome;
    }
    // Taken before the file gets its name: after that, another writer's file
    // could already be at the name.
    const FileStamp stamp = StampOfOpenFile(file_.descriptor());
    // The stamp reaches the caller only when the commit succeeded.
    outcome = file_.Commit();
    if (outcome.ok() && written != nullptr) *written = stamp;
    return outcome;
}

}  // namespace ostrel_render
