// The parts of a file's name, and where its symbolic links lead: the one
// place that takes a name apart or follows its links.
#pragma once

#include <sys/types.h>

#include <string>

namespace ostrel_render {

// The folder that holds `path`'s last name: "." for a bare name.
std::string DirectoryOf(const std::string& path);

// The last name of `path`, without its folder.
std::string LeafOf(const std::string& path);

// The extension of the last name, without its dot ("png"); empty when there
// is none.
std::string ExtensionOf(const std::string& path);

// Where following the symbolic links of a name's last part ended. The
// folders on the way are left to the kernel, which resolves them as open does.
struct LinkEnd {
    enum Stop {
        kReached,        // `name` is no link: `mode` says what it is, 0 when nothing is there
        kCannotLookUp,   // `name` cannot be looked at (`error`, other than ENOENT)
        kCannotReadLink  // `name` is a link that cannot be read, or the 40th one (`error`)
    };
    Stop stop = kReached;
    std::string name;  // the last name reached
    mode_t mode = 0;
    int error = 0;
};
LinkEnd FollowLinks(const std::string& path);

}  // namespace ostrel_render
