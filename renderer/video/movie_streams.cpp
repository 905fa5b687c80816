#include "renderer/video/movie_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "renderer/interruption.h"
#include "renderer/video/child_process.h"

namespace ostrel_render {
namespace {

// An element's size as a Matroska variable-length integer of 8 bytes.
void PutSize(std::string* out, uint64_t size) {
    out->push_back(static_cast<char>(0x01));
    for (int shift = 48; shift >= 0; shift -= 8) out->push_back(static_cast<char>(size >> shift));
}

void PutId(std::string* out, uint32_t id) {
    int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>(id >> (8 * i)));
}

std::string Element(uint32_t id, const std::string& body) {
    std::string out;
    PutId(&out, id);
    PutSize(&out, body.size());
    return out + body;
}

std::string Unsigned(uint32_t id, uint64_t value) {
    std::string body;
    for (int shift = 56; shift >= 0; shift -= 8) body.push_back(static_cast<char>(value >> shift));
    return Element(id, body);
}

}  // namespace

FrameReader::FrameReader(int pixels, int timestamps, size_t frame_bytes,
                         const std::atomic<bool>& cancel)
    : pixels_(pixels), timestamps_(timestamps), frame_bytes_(frame_bytes), cancel_(cancel) {}

// framecrc: "#tb 0: 1/12800", "#dimensions 0: 100x36", then per frame
// "stream, dts, pts, duration, size, crc".
bool FrameReader::ParseLines() {
    size_t end;
    while ((end = text_.find('\n')) != std::string::npos) {
        const std::string line = text_.substr(0, end);
        text_.erase(0, end + 1);
        if (line.rfind("#tb 0:", 0) == 0) {
            char* rest = nullptr;
            time_base_num_ = std::strtoll(line.c_str() + 6, &rest, 10);
            if (rest != nullptr && *rest == '/') time_base_den_ = std::strtoll(rest + 1, nullptr, 10);
        } else if (line.rfind("#dimensions 0:", 0) == 0) {
            dimensions_ = line.substr(line.find_first_not_of(' ', 14));
        } else if (!line.empty() && line[0] != '#') {
            long long fields[4] = {0, 0, 0, 0};
            const char* cursor = line.c_str();
            for (long long& field : fields) {
                char* next = nullptr;
                field = std::strtoll(cursor, &next, 10);
                if (next == cursor) return false;
                cursor = next;
                while (*cursor == ',' || *cursor == ' ') ++cursor;
            }
            if (fields[0] != 0) continue;
            stamps_.emplace_back(fields[2], fields[3]);
        }
    }
    return true;
}

FrameReader::Result FrameReader::Next(DecodedFrame* frame) {
    for (;;) {
        if (cancel_.load()) return kCancelled;
        if (!ready_.empty() && !stamps_.empty()) {
            frame->pixels = std::move(ready_.front());
            ready_.pop_front();
            frame->pts = stamps_.front().first;
            frame->duration = stamps_.front().second;
            stamps_.pop_front();
            return kFrame;
        }
        if (pixels_ended_ && stamps_ended_) {
            return ready_.empty() && stamps_.empty() && partial_fill_ == 0 ? kEnd : kBroken;
        }
        if (pixels_ended_ && ready_.empty()) {
            // Timestamps of frames that never came: the decoder stopped.
            if (partial_fill_ != 0) return kBroken;
        }
        // Both pipes are drained as they fill, so that ffmpeg never waits on
        // one while we wait on the other; a frame ahead of its timestamp
        // waits here.
        pollfd waits[3] = {{pixels_, POLLIN, 0}, {timestamps_, POLLIN, 0},
                           {CancelWakeDescriptor(), POLLIN, 0}};
        const bool want_pixels = !pixels_ended_ && ready_.size() < 8;
        if (!want_pixels) waits[0].fd = -1;
        if (stamps_ended_) waits[1].fd = -1;
        if (waits[0].fd < 0 && waits[1].fd < 0) return kBroken;
        if (poll(waits, 3, 1000) < 0 && errno != EINTR) return kBroken;
        if (waits[0].fd >= 0 && (waits[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (partial_.size() != frame_bytes_) partial_.resize(frame_bytes_);
            const ssize_t got = read(pixels_, partial_.data() + partial_fill_, frame_bytes_ - partial_fill_);
            if (got == 0) {
                pixels_ended_ = true;
            } else if (got > 0) {
                partial_fill_ += static_cast<size_t>(got);
                if (partial_fill_ == frame_bytes_) {
                    ready_.push_back(std::move(partial_));
                    partial_ = std::vector<uint8_t>();
                    partial_fill_ = 0;
                }
            } else if (errno != EINTR && errno != EAGAIN) {
                return kBroken;
            }
        }
        if (waits[1].fd >= 0 && (waits[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            const ssize_t got = read(timestamps_, buffer, sizeof buffer);
            if (got == 0) {
                stamps_ended_ = true;
                if (!text_.empty()) text_ += '\n';
            } else if (got > 0) {
                text_.append(buffer, static_cast<size_t>(got));
            } else if (errno != EINTR && errno != EAGAIN) {
                return kBroken;
            }
            if (!ParseLines()) return kBroken;
        }
    }
}

bool MatroskaWriter::Put(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (cancel_.load()) {
            failure_ = "cancelled";
            return false;
        }
        const ssize_t wrote = write(descriptor_, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            failure_ = wrote < 0 ? ErrnoText() : "nothing written";
            return false;
        }
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

bool MatroskaWriter::WriteHeader(int width, int height, const char* fourcc,
                                 int64_t default_duration_ns) {
    const std::string ebml =
        Element(0x1A45DFA3, Unsigned(0x4286, 1) + Unsigned(0x42F7, 1) + Unsigned(0x42F2, 4) +
                                Unsigned(0x42F3, 8) + Element(0x4282, "matroska") +
                                Unsigned(0x4287, 4) + Unsigned(0x4285, 2));
    // Timestamps in nanoseconds: every source's time base converts exactly
    // enough to come back to it.
    const std::string info = Element(0x1549A966, Unsigned(0x2AD7B1, 1) +
                                                     Element(0x4D80, "ostrel-render") +
                                                     Element(0x5741, "ostrel-render"));
    std::string video = Unsigned(0xB0, static_cast<uint64_t>(width)) +
                        Unsigned(0xBA, static_cast<uint64_t>(height)) +
                        Element(0x2EB524, std::string(fourcc, 4));
    std::string track = Unsigned(0xD7, 1) + Unsigned(0x73C5, 1) + Unsigned(0x83, 1) +
                        Unsigned(0x9C, 0) + Element(0x86, "V_UNCOMPRESSED");
    if (default_duration_ns > 0)
        track += Unsigned(0x23E383, static_cast<uint64_t>(default_duration_ns));
    track += Element(0xE0, video);
    const std::string tracks = Element(0x1654AE6B, Element(0xAE, track));
    std::string segment;
    PutId(&segment, 0x18538067);
    segment += std::string("\x01\xff\xff\xff\xff\xff\xff\xff", 8);  // size unknown: a stream
    const std::string head = ebml + segment + info + tracks;
    return Put(head.data(), head.size());
}

bool MatroskaWriter::WriteFrame(int64_t timestamp_ns, int64_t duration_ns, const uint8_t* pixels,
                                size_t size) {
    // One cluster per frame: its timestamp is absolute, so no offset limits.
    std::string block_head;
    block_head.push_back(static_cast<char>(0x81));  // track 1
    block_head.append("\x00\x00\x00", 3);            // relative timestamp 0, no flags
    std::string block;
    PutId(&block, 0xA1);
    PutSize(&block, block_head.size() + size);
    block += block_head;
    const std::string duration =
        duration_ns > 0 ? Unsigned(0x9B, static_cast<uint64_t>(duration_ns)) : std::string();
    std::string group;
    PutId(&group, 0xA0);
    PutSize(&group, block.size() + size + duration.size());
    const std::string timestamp = Unsigned(0xE7, static_cast<uint64_t>(timestamp_ns));
    std::string cluster;
    PutId(&cluster, 0x1F43B675);
    PutSize(&cluster, timestamp.size() + group.size() + block.size() + size + duration.size());
    const std::string head = cluster + timestamp + group + block;
    return Put(head.data(), head.size()) && Put(pixels, size) &&
           Put(duration.data(), duration.size());
}

uint64_t FrameHash(const uint8_t* bytes, size_t size) {
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 29;
    }
    for (; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash ^ (hash >> 32);
}

}  // namespace ostrel_render
