/*
 * Takes path names apart at their last '/'. FollowLinks follows the symbolic links of a name's
 * last part one step at a time with lstat and readlink, giving up at the 40th link.
 */
#include "renderer/safe_files/file_names.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel_render {

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "a/b/c" gives "a/b", "/x" gives "/", and "a/" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash does not count: "dir.d/file" gives "", and "x.tar.gz" gives
    // "gz".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

LinkEnd FollowLinks(const std::string& path) {
    LinkEnd end;
    end.name = path;
    for (int links = 0;; ++links) {
        struct stat status;
        if (lstat(end.name.c_str(), &status) != 0) {
            // stop stays kReached with mode 0, and name is where the chain ended.
            if (errno == ENOENT) return end;  // nothing there: a new file
            end.stop = LinkEnd::kCannotLookUp;
            end.error = errno;
            return end;
        }
        end.mode = status.st_mode;
        if (!S_ISLNK(status.st_mode)) return end;
        char target[PATH_MAX];
        // After 40 links readlink is not called and the error is ELOOP.
        const ssize_t length = links < 40 ? readlink(end.name.c_str(), target, sizeof target) : -1;
        if (links >= 40) errno = ELOOP;
        // A length filling the whole buffer may be cut short, so it is refused as ENAMETOOLONG.
        if (length < 0 || static_cast<size_t>(length) >= sizeof target) {
            end.stop = LinkEnd::kCannotReadLink;
            end.error = length >= 0 ? ENAMETOOLONG : errno;
            return end;
        }
        const std::string next(target, static_cast<size_t>(length));
        // A relative target is taken from the link's own directory: link "out/a" pointing to
        // "b.png" gives "out/b.png".
        end.name = next[0] == '/' ? next : DirectoryOf(end.name) + "/" + next;
        end.mode = 0;
    }
}

}  // namespace ostrel_render
