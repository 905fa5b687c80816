/*
 * Makes a uniquely named directory under the system temporary path with mkdtemp, lists it, and
 * removes it with all its contents on destruction. Whole files are read and written in binary
 * mode.
 */
#include "tests/support/temporary_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ostrel_test {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
    // mkdtemp replaces the six Xs in place and creates the directory with owner-only access.
    if (mkdtemp(&pattern[0]) == nullptr) ADD_FAILURE() << "cannot make a temporary directory";
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryDirectory::List() const {
    std::vector<std::string> names;
    // directory_iterator does not recurse and its order is unspecified, hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // Creates or truncates the file; a failure to open or write goes unreported.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace ostrel_test
