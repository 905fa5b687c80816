// Preloaded into ostrel-render by its tests, to make the flushes to the disk
// fail: with OSTREL_FAIL_FSYNC=file, fsync and fdatasync fail with EIO on a
// regular file; with OSTREL_FAIL_FSYNC=directory, on a directory. Every
// other call goes through to the C library.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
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
