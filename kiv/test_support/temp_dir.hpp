// A uniquely named directory under the system's temporary directory, removed
// with its contents when the owner goes away (also when a test fails).
#pragma once

#include <string>
#include <vector>

namespace kiv::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool path_exists(const std::string& path);
// Permission bits of a path (without following a final symlink), or -1.
int mode_of(const std::string& path);
// Names of the entries of a directory, sorted; empty when it cannot be read.
std::vector<std::string> list_dir(const std::string& path);

}  // namespace kiv::testing
