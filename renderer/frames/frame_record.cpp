/*
 * Writes and reads the per-frame record lines, takes file stamps with stat, and appends records to
 * the record file. FrameRecordLine escapes every text value, so that tabs and line breaks inside a
 * name cannot split a field or a line, and ParseFrameRecordLine reverses the escaping. The stamps
 * in a line come from StampOf or StampOfOpenFile. FrameRecordFile must be opened before Append
 * writes anything, and its mutex keeps the lines of different threads apart.
 */
#include "renderer/frames/frame_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ostrel_render {
namespace {

// A tab would end the field and a line break would end the record, so both become two-character
// escapes. The backslash itself is doubled to keep the mapping reversible: a name "a<TAB>b" is
// written as a\tb.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Undoes Escaped. A lone backslash at the end, or any escape other than the four Escaped produces,
// makes the value and so the whole line invalid.
bool Unescaped(const std::string& text, std::string* plain) {
    plain->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *plain += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\':
                *plain += '\\';
                break;
            case 't':
                *plain += '\t';
                break;
            case 'n':
                *plain += '\n';
                break;
            case 'r':
                *plain += '\r';
                break;
            default:
                return false;
        }
    }
    return true;
}

template <typename Number>
bool ParseNumber(const std::string& text, Number* value) {
    // strtoull on empty text would report success with 0, so empty text is refused first.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Text with a minus sign goes through strtoll. Other text goes through strtoull, so the whole
    // 64-bit range of device and inode numbers parses.
    if (text[0] == '-') {
        const long long number = std::strtoll(text.c_str(), &end, 10);
        *value = static_cast<Number>(number);
    } else {
        const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
        *value = static_cast<Number>(number);
    }
    // errno catches a value out of range, and *end catches a character after the digits, as in
    // "12x".
    return errno == 0 && *end == '\0';
}

}  // namespace

namespace {
FileStamp StampFrom(const struct stat& status) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<uint64_t>(status.st_dev);
    stamp.inode = static_cast<uint64_t>(status.st_ino);
    stamp.size = static_cast<int64_t>(status.st_size);
    // Nanoseconds since the epoch: 1 s and 500000000 ns give 1500000000.
    stamp.mtime_ns = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                     static_cast<int64_t>(status.st_mtim.tv_nsec);
    return stamp;
}
}  // namespace

FileStamp StampOf(const std::string& path) {
    struct stat status;
    // Any name that stat cannot reach, missing or not, gives a stamp with exists false.
    return stat(path.c_str(), &status) == 0 ? StampFrom(status) : FileStamp();
}

FileStamp StampOfOpenFile(int descriptor) {
    struct stat status;
    return fstat(descriptor, &status) == 0 ? StampFrom(status) : FileStamp();
}

bool SameFileOnAnyClient(const FileStamp& a, const FileStamp& b) {
    return a.exists && b.exists && a.inode == b.inode && a.size == b.size &&
           a.mtime_ns == b.mtime_ns;
}

std::string FrameRecordLine(const FrameRecord& r) {
    // Fields come in a fixed order: frame, status, the four stamp fields only when the written
    // file exists, then output and message, both escaped.
    std::string line = "frame=" + std::to_string(r.frame) + "\tstatus=" + std::to_string(r.status);
    if (r.written.exists) {
        line += "\tdevice=" + std::to_string(r.written.device) +
                "\tinode=" + std::to_string(r.written.inode) +
                "\tsize=" + std::to_string(r.written.size) +
                "\tmtime_ns=" + std::to_string(r.written.mtime_ns);
    }
    line += "\toutput=" + Escaped(r.output) + "\tmessage=" + Escaped(r.message) + "\n";
    return line;
}

bool ParseFrameRecordLine(const std::string& line, FrameRecord* record) {
    *record = FrameRecord{};
    bool frame = false, status = false, output = false;
    int stamp_fields = 0;
    size_t at = 0;
    // The <= reads the field after the last tab, even an empty one; after it, at passes the end
    // and the loop stops.
    while (at <= line.size()) {
        size_t end = line.find('\t', at);
        if (end == std::string::npos) end = line.size();
        const std::string field = line.substr(at, end - at);
        at = end + 1;
        const size_t equals = field.find('=');
        // Any field without '=' spoils the whole line; a key not known here is skipped.
        if (equals == std::string::npos) return false;
        const std::string key = field.substr(0, equals);
        const std::string value = field.substr(equals + 1);
        bool ok = true;
        if (key == "frame") {
            ok = frame = ParseNumber(value, &record->frame);
        } else if (key == "status") {
            ok = status = ParseNumber(value, &record->status);
        } else if (key == "device") {
            // The && counts a stamp field only when it parsed, and a repeated key overwrites the
            // earlier value.
            ok = ParseNumber(value, &record->written.device) && ++stamp_fields;
        } else if (key == "inode") {
            ok = ParseNumber(value, &record->written.inode) && ++stamp_fields;
        } else if (key == "size") {
            ok = ParseNumber(value, &record->written.size) && ++stamp_fields;
        } else if (key == "mtime_ns") {
            ok = ParseNumber(value, &record->written.mtime_ns) && ++stamp_fields;
        } else if (key == "output") {
            ok = output = Unescaped(value, &record->output);
        } else if (key == "message") {
            ok = Unescaped(value, &record->message);
        }
        if (!ok) return false;
    }
    // The stamp counts only when four stamp fields were parsed.
    record->written.exists = stamp_fields == 4;
    // A frame written is one whose file the renderer names.
    return frame && status && output && (record->status != 0 || record->written.exists);
}

FrameRecordFile::~FrameRecordFile() {
    if (fd_ >= 0) close(fd_);
}

Outcome FrameRecordFile::Open(const std::string& path) {
    path_ = path;
    // O_APPEND puts every write at the end even when several processes append. O_CLOEXEC keeps the
    // descriptor out of programs started with exec.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        return Outcome::Usage("--frame-record " + path + ": " + std::strerror(errno));
    }
    return Outcome::Ok();
}

Outcome FrameRecordFile::Append(const FrameRecord& record) {
    // Before Open, Append does nothing and succeeds, so callers need not check is_open.
    if (fd_ < 0) return Outcome::Ok();
    const std::string line = FrameRecordLine(record);
    std::lock_guard<std::mutex> lock(mutex_);
    // One write: a reader never sees half a line from another.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t wrote = write(fd_, line.data() + done, line.size() - done);
        // An interrupted write is retried, and a short write carries on from where it stopped.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    // EINVAL from fdatasync means the descriptor does not support syncing, as with a pipe, and is
    // not treated as a failure.
    if (done != line.size() || (fdatasync(fd_) != 0 && errno != EINVAL)) {
        return Outcome::Failed("--frame-record " + path_ + ": cannot record frame " +
                               std::to_string(record.frame) + ": " + std::strerror(errno));
    }
    return Outcome::Ok();
}

}  // namespace ostrel_render
