#include "renderer/frames/file_identity.h"

#include <sys/stat.h>

#include <string>
#include <unordered_map>

#include "renderer/safe_files/file_names.h"

namespace ostrel_render {
namespace {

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
    const std::string followed = FollowLinks(path).name;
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
