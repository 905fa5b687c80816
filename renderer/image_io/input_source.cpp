/*
 * Opens an image input from a regular file or a named pipe and hands the image library a read
 * proxy wrapped in Watched. Watched makes every read give nothing once cancelled, and sets a flag
 * shared with the InputSource when a read comes back short. A regular file is read in place
 * through its FILE handle. A pipe can be read only once, so it is drained into content_ within the
 * memory budget and read from memory. Peek fetches bytes at an offset without going through the
 * proxy.
 */
#include "renderer/image_io/input_source.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "renderer/memory/allocation_guard.h"
#include "renderer/image_io/image_file.h"
#include "renderer/safe_files/file_names.h"
#include "renderer/safe_files/interruption.h"
#include "renderer/memory/memory_budget.h"

namespace ostrel_render {
namespace {

// How often a wait on a pipe looks at the cancel flag when no signal wakes it.
constexpr int kPollMilliseconds = 100;
// Each pipe read asks for at most 64 KiB, and the buffer's first growth is four chunks, 256 KiB.
constexpr size_t kPipeChunk = 1 << 16;

// Reads through a proxy: notes a read that the bytes cannot fill and gives
// nothing once cancelled.
template <typename Base>
class Watched : public Base {
  public:
    // The flag is the same shared_ptr that the InputSource holds, so a short read seen here is
    // visible there. The remaining arguments go to the library's proxy type unchanged.
    template <typename... Arguments>
    Watched(const std::atomic<bool>* cancel, std::shared_ptr<bool> read_past_end,
            Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...),
          cancel_(cancel),
          read_past_end_(std::move(read_past_end)) {}

    size_t read(void* buffer, size_t count) override {
        // A cancel gives zero bytes without noting a short read, so the decoder stops as if the
        // data had ended.
        if (cancel_->load()) return 0;
        return Noted(Base::read(buffer, count), count);
    }
    size_t pread(void* buffer, size_t count, int64_t offset) override {
        if (cancel_->load()) return 0;
        return Noted(Base::pread(buffer, count, offset), count);
    }

  private:
    // Any read that returns fewer bytes than asked sets the flag, a read at the true end included;
    // nothing here clears it.
    size_t Noted(size_t got, size_t asked) {
        if (got < asked) *read_past_end_ = true;
        return got;
    }
    const std::atomic<bool>* cancel_;
    std::shared_ptr<bool> read_past_end_;
};

// Reads the pipe to its end; the wait for a writer and for each chunk ends at
// a cancel.
Outcome ReadPipe(const std::string& path, int descriptor, uint64_t memory_budget,
                 const std::atomic<bool>& cancel, std::vector<unsigned char>* content) {
    const int wake = CancelWakeDescriptor();
    for (;;) {
        if (cancel.load()) return Outcome::Cancelled(path + ": cancelled while reading the pipe");
        pollfd waits[2] = {{descriptor, POLLIN, 0}, {wake, POLLIN, 0}};
        // With no wake descriptor only the pipe is polled. The timeout lets the loop look at the
        // cancel flag at least every 100 ms.
        const int ready = poll(waits, wake >= 0 ? 2 : 1, kPollMilliseconds);
        if (ready < 0 && errno != EINTR) {
            return Outcome::Usage("cannot read " + path + ": " + SystemReason());
        }
        // Linux reports a pipe ready only once a writer has come: before, a
        // read would give an end of file that is none.
        if (ready <= 0 || waits[0].revents == 0) continue;
        // The buffer grows only when it is full, and its capacity never passes memory_budget.
        if (content->size() == content->capacity()) {
            if (content->size() >= memory_budget) {
                // Full: one more byte says whether the pipe holds more.
                char more = 0;
                // With the budget reached, a one-byte probe tells a pipe that ends exactly at the
                // budget (zero, accepted) from one that holds more. EAGAIN or EINTR retries the
                // probe.
                const ssize_t extra = read(descriptor, &more, 1);
                if (extra == 0) return Outcome::Ok();
                if (extra < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                return Outcome::Usage(path + ": the pipe holds more than the budget of " +
                                      Mebibytes(static_cast<double>(memory_budget)) +
                                      "; too large to render (--memory-limit sets the budget)");
            }
            try {
                // Capacity doubles, starting from 256 KiB and capped at the budget. For example, a
                // capacity of 0 becomes 262144, then 524288, and so on until it reaches
                // memory_budget.
                content->reserve(static_cast<size_t>(std::min<uint64_t>(
                    std::max<uint64_t>(2 * content->capacity(), 4 * kPipeChunk), memory_budget)));
            } catch (const std::bad_alloc&) {
                // Refused by the whole budget, which the pipe's bytes share.
                TakeRefusedAllocation();
                return Outcome::Usage(path + ": the pipe holds more than the budget of " +
                                      Mebibytes(static_cast<double>(memory_budget)) +
                                      "; too large to render (--memory-limit sets the budget)");
            }
        }
        const size_t before = content->size();
        // Room never passes the spare capacity, so the resize below never reallocates.
        const size_t room = std::min(kPipeChunk, content->capacity() - before);
        content->resize(before + room);
        const ssize_t got = read(descriptor, content->data() + before, room);
        // Trims back to the bytes actually read; on an error or EAGAIN that is the size before the
        // read.
        content->resize(before + (got > 0 ? static_cast<size_t>(got) : 0));
        // Zero from a ready pipe means every writer has closed it.
        if (got == 0) return Outcome::Ok();
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            return Outcome::Usage("cannot read " + path + ": " + SystemReason());
        }
    }
}

}  // namespace

bool FormatReadsFromMemory(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    if (extension.empty()) return false;
    // A path with no extension, or an extension no reader claims, counts as not readable from
    // memory.
    std::unique_ptr<OIIO::ImageInput> reader = OIIO::ImageInput::create(extension, false);
    return reader && reader->supports("ioproxy");
}

InputSource::~InputSource() {
    // The proxy is released before the FILE it reads through is closed.
    proxy_.reset();
    if (file_ != nullptr) std::fclose(file_);
}

Outcome InputSource::Open(const std::string& path, uint64_t memory_budget,
                          const std::atomic<bool>& cancel, std::unique_ptr<InputSource>* source) {
    struct stat status;
    // stat follows links, so a link to a regular file or pipe is accepted.
    if (stat(path.c_str(), &status) != 0)
        return Outcome::Usage("cannot read " + path + ": " + SystemReason());
    if (S_ISDIR(status.st_mode))
        return Outcome::Usage("cannot read " + path + ": it is a directory");
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) {
        return Outcome::Usage("cannot read " + path +
                              ": it is a device or socket, not an image file");
    }

    std::unique_ptr<InputSource> opened(new InputSource);
    opened->path_ = path;
    if (S_ISREG(status.st_mode)) {
        opened->file_ = std::fopen(path.c_str(), "rb");
        if (opened->file_ == nullptr)
            return Outcome::Usage("cannot read " + path + ": " + SystemReason());
        struct stat opened_status;
        // The path may have been replaced between stat and fopen, so the opened handle is checked
        // again.
        if (fstat(fileno(opened->file_), &opened_status) != 0 || !S_ISREG(opened_status.st_mode))
            return Outcome::Usage("cannot read " + path + ": it changed while being opened");
        opened->size_ = static_cast<uint64_t>(opened_status.st_size);
        opened->proxy_.reset(new Watched<OIIO::Filesystem::IOFile>(
            &cancel, opened->read_past_end_, opened->file_, OIIO::Filesystem::IOProxy::Read));
        *source = std::move(opened);
        return Outcome::Ok();
    }

    // A named pipe: opening it without waiting lets a waiting writer go on,
    // whatever is decided next.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return Outcome::Usage("cannot read " + path + ": " + SystemReason());
    // Its bytes can be read once: only the format that its name gives is
    // tried, where a file is offered to every reader in turn.
    const std::string extension = ExtensionOf(path);
    // An extension that creates no reader is refused before any byte is taken from the pipe.
    if (extension.empty() || !OIIO::ImageInput::create(extension, false)) {
        close(descriptor);
        return Outcome::Usage("cannot read " + path +
                              ": it is a named pipe, read as the format that its name's "
                              "extension gives, and it names no image format");
    }
    if (!FormatReadsFromMemory(path)) {
        close(descriptor);
        return Outcome::Usage("cannot read " + path + ": it is a named pipe, and the image " +
                              "library cannot read ." + extension +
                              " files from memory; give a regular file");
    }
    opened->is_pipe_ = true;
    const Outcome read = ReadPipe(path, descriptor, memory_budget, cancel, &opened->content_);
    close(descriptor);
    if (!read.ok()) return read;
    opened->size_ = opened->content_.size();
    // The proxy points into content_, which must not be resized while the proxy lives.
    opened->proxy_.reset(new Watched<OIIO::Filesystem::IOMemReader>(
        &cancel, opened->read_past_end_, opened->content_.data(), opened->content_.size()));
    *source = std::move(opened);
    return Outcome::Ok();
}

std::string InputSource::Peek(uint64_t offset, size_t count) const {
    // An offset at or past the end gives an empty string. Otherwise count is clipped: with size
    // 100, offset 90 and count 32 it becomes 10.
    if (offset >= size_) return std::string();
    count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
    if (is_pipe_) return std::string(content_.begin() + offset, content_.begin() + offset + count);
    std::string bytes(count, '\0');
    // pread reads at the given offset without moving the descriptor's offset. A failed read gives
    // an empty string.
    const ssize_t got = pread(fileno(file_), &bytes[0], count, static_cast<off_t>(offset));
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

}  // namespace ostrel_render
