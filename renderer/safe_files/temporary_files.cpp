/*
 * Keeps every temporary name in a static table of slots, each a PATH_MAX buffer with an atomic
 * state, so that RemoveTemporaryFiles can unlink them from a signal handler without locks or
 * allocation. A TemporaryFileName claims a free slot by compare-exchange, writes the name, marks
 * it named before the file or link exists, and frees the slot once the file is renamed or removed.
 */
#include "renderer/safe_files/temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "renderer/safe_files/file_names.h"

namespace ostrel_render {
namespace {

static_assert(std::atomic<int>::is_always_lock_free,
              "signal handlers may only touch lock-free atomics");

// The handler unlinks only kNamed slots, so a kClaimed slot covers a buffer still being written or
// a name that belongs to another file.
enum SlotState : int { kFree = 0, kClaimed = 1, kNamed = 2 };

// One per worker that may hold a temporary file, and spares.
constexpr int kSlots = 272;
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
Slot slots[kSlots];

}  // namespace

void RemoveTemporaryFiles() {
    for (Slot& slot : slots) {
        if (slot.state.load() == kNamed) unlink(slot.path);
    }
}

TemporaryFileName::~TemporaryFileName() { Remove(); }

int TemporaryFileName::Create(const std::string& path_template, const std::string& suffix) {
    Remove();
    const std::string whole = path_template + suffix;
    // The buffer also needs a byte for the terminator: with PATH_MAX 4096, a 4095-character name
    // fits and a 4096-character one does not.
    if (whole.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int index = 0; index < kSlots; ++index) {
        int expected = kFree;
        if (!slots[index].state.compare_exchange_strong(expected, kClaimed)) continue;
        slot_ = index;
        std::memcpy(slots[index].path, whole.c_str(), whole.size() + 1);
        // Named before the file exists, so that no moment leaves it unknown.
        slots[index].state.store(kNamed);
        // The suffix length tells mkstemps that the XXXXXX lie just before it, and mkstemps
        // rewrites them in the slot's own buffer.
        const int descriptor = mkstemps(slots[index].path, static_cast<int>(suffix.size()));
        if (descriptor < 0) {
            const int error = errno;
            Release();
            errno = error;
        }
        return descriptor;
    }
    // Every slot is held.
    errno = EMFILE;
    return -1;
}

bool LinkUnnamedFile(int descriptor, const char* path) {
    // Through /proc needs no privilege; an empty path needs one, but no /proc.
    char source[64];
    std::snprintf(source, sizeof source, "/proc/self/fd/%d", descriptor);
    // AT_SYMLINK_FOLLOW links the file that the /proc entry points at, not the entry itself.
    if (linkat(AT_FDCWD, source, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return true;
    // An EEXIST from the first linkat is returned unchanged, and LinkFrom relies on that to retry
    // with new letters.
    return errno == ENOENT && access("/proc/self/fd", F_OK) != 0 &&
           linkat(descriptor, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0;
}

bool TemporaryFileName::LinkFrom(int descriptor, const std::string& path_template,
                                 const std::string& suffix) {
    Remove();
    const std::string whole = path_template + suffix;
    if (whole.size() >= PATH_MAX || path_template.size() < 6) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int index = 0; index < kSlots; ++index) {
        int expected = kFree;
        if (!slots[index].state.compare_exchange_strong(expected, kClaimed)) continue;
        slot_ = index;
        char* const name = slots[index].path;
        static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::memcpy(name, whole.c_str(), whole.size() + 1);
            unsigned char noise[6];
            if (getrandom(noise, sizeof noise, 0) != sizeof noise) break;
            // Each byte picks one of the 62 letters by remainder: byte 200 gives 200 % 62 = 14,
            // the letter o. The six letters replace the XXXXXX before the suffix.
            for (size_t i = 0; i < 6; ++i)
                name[path_template.size() - 6 + i] = kLetters[noise[i] % (sizeof kLetters - 1)];
            // Named before the link exists, so that no moment leaves it unknown.
            slots[index].state.store(kNamed);
            if (LinkUnnamedFile(descriptor, name)) return true;
            // After a failed link the name may belong to another file, so the handler must no
            // longer unlink it.
            slots[index].state.store(kClaimed);
            if (errno != EEXIST) break;
        }
        const int error = errno;
        Release();
        errno = error;
        return false;
    }
    errno = EMFILE;
    return false;
}

const char* TemporaryFileName::path() const { return slot_ >= 0 ? slots[slot_].path : ""; }

bool TemporaryFileName::RenameTo(const std::string& target) {
    if (slot_ < 0) {
        errno = ENOENT;
        return false;
    }
    if (std::rename(slots[slot_].path, target.c_str()) != 0) return false;
    // The slot is freed without an unlink, which could otherwise remove a later file given that
    // name.
    Release();
    return true;
}

void TemporaryFileName::Remove() {
    if (slot_ < 0) return;
    unlink(slots[slot_].path);
    Release();
}

void TemporaryFileName::Release() {
    if (slot_ < 0) return;
    slots[slot_].state.store(kFree);
    slot_ = -1;
}

std::string TemporarySuffixOf(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    // An extension of mp4 gives .mp4; no extension, or one of 16 characters or more, gives an
    // empty suffix.
    if (extension.empty() || extension.size() >= 16) return std::string();
    return "." + extension;
}

}  // namespace ostrel_render
