// Preloaded into ostrel-render by its tests, to make the flushes to the disk
// fail: with OSTREL_FAIL_FSYNC=file, fsync and fdatasync fail with EIO on a
// regular file; with OSTREL_FAIL_FSYNC=directory, on a directory. With
// OSTREL_NO_TMPFILE set, an unnamed file (O_TMPFILE) cannot be made, as on a
// file system without them. Every other call goes through to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool FailsOn(int descriptor) {
    const char* which = std::getenv("OSTREL_FAIL_FSYNC");
    struct stat status;
    if (which == nullptr || fstat(descriptor, &status) != 0) return false;
    return (std::strcmp(which, "file") == 0 && S_ISREG(status.st_mode)) ||
           (std::strcmp(which, "directory") == 0 && S_ISDIR(status.st_mode));
}

int Flush(const char* name, int descriptor) {
    if (FailsOn(descriptor)) {
        errno = EIO;
        return -1;
    }
    using Function = int (*)(int);
    const Function next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(descriptor);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int descriptor) {
    return Flush("fsync", descriptor);
}

extern "C" __attribute__((visibility("default"))) int fdatasync(int descriptor) {
    return Flush("fdatasync", descriptor);
}

namespace {

using OpenFunction = int (*)(const char*, int, ...);

int Open(const char* name, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("OSTREL_NO_TMPFILE") != nullptr) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const OpenFunction next = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, name));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(path, flags, mode);
}

mode_t ModeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(arguments, int))
               : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return Open("open", path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return Open("open64", path, flags, mode);
}
