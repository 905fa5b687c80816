// A fresh directory for one test, and whole files read and written.
#pragma once

#include <string>
#include <vector>

namespace ostrel_test {

// Made under the system's temporary directory, removed with everything in
// it at the end of the test.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Names of the files inside, sorted.
    std::vector<std::string> List() const;

  private:
    std::string path_;
};

// The whole file; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace ostrel_test
