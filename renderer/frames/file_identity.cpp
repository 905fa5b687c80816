#include "renderer/frames/file_identity.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_map>

namespace ostrel_render {
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

std::string LeafOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `path` with every symbolic link in its last name followed; the
// directories are left to the kernel, which resolves them as open does.
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int links = 0; links < 40; ++links) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return current;
        const std::string next(target, static_cast<size_t>(length));
        current = next[0] == '/' ? next : DirectoryOf(current) + "/" + next;
    }
    return current;
}

// Keys under which a frame's file is filed: its entry, and its file.
struct Keys {
    std::string entry;
    std::string file;  // empty when no file is there
};

Keys KeysOf(const FileIdentity& identity) {
    Keys keys;
    keys.entry = std::to_string(identity.directory_device) + ":" +
                 std::to_string(identity.directory_inode) + "/" + identity.leaf;
    if (identity.exists)
        keys.file = std::to_string(identity.device) + ":" + std::to_string(identity.inode);
    return keys;
}

// The frame filed under one of the keys, other than `frame`; false if none.
bool Lookup(const std::unordered_map<std::string, int>& filed, const Keys& keys, int frame,
            int* other) {
    for (const std::string* key : {&keys.entry, &keys.file}) {
        if (key->empty()) continue;
        const auto found = filed.find(*key);
        if (found != filed.end() && found->second != frame) {
            *other = found->second;
            return true;
        }
    }
    return false;
}

void File(std::unordered_map<std::string, int>* filed, const Keys& keys, int frame) {
    filed->emplace(keys.entry, frame);
    if (!keys.file.empty()) filed->emplace(keys.file, frame);
}

}  // namespace

bool FileIdentity::SameAs(const FileIdentity& other) const {
    if (exists && other.exists && device == other.device && inode == other.inode) return true;
    return directory_device == other.directory_device &&
           directory_inode == other.directory_inode && leaf == other.leaf;
}

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity identity;
    const std::string followed = FollowLinks(path);
    struct stat status;
    if (stat(DirectoryOf(followed).c_str(), &status) == 0) {
        identity.directory_device = status.st_dev;
        identity.directory_inode = status.st_ino;
        identity.leaf = LeafOf(followed);
    } else {
        identity.leaf = followed;
    }
    if (stat(followed.c_str(), &status) == 0) {
        identity.exists = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
    }
    return identity;
}

bool FindOverwrittenInputFile(const FrameList& frames, const FramePattern& input,
                              const FramePattern& output, bool several_jobs,
                              bool stop_at_missing_input, OverwrittenInput* found) {
    std::unordered_map<std::string, int> inputs, outputs;  // key -> first frame filed
    FrameList::Cursor cursor(frames);
    int frame = 0;
    while (cursor.Next(&frame)) {
        const FileIdentity read = IdentityOf(input.NameOf(frame));
        const Keys input_keys = KeysOf(read);
        const Keys output_keys = KeysOf(IdentityOf(output.NameOf(frame)));
        int other = 0;
        // An earlier frame's output replaces this frame's input before it is read.
        if (Lookup(outputs, input_keys, frame, &other)) {
            *found = OverwrittenInput{other, frame};
            return true;
        }
        // This frame's output replaces an earlier frame's input, which
        // another job may still be reading.
        if (several_jobs && Lookup(inputs, output_keys, frame, &other)) {
            *found = OverwrittenInput{frame, other};
            return true;
        }
        File(&inputs, input_keys, frame);
        File(&outputs, output_keys, frame);
        if (stop_at_missing_input && !read.exists) break;
    }
    return false;
}

}  // namespace ostrel_render
