// The kiv tests' view of the shared temporary directory: paths as strings,
// as the tool's own code takes them.
#pragma once

#include <string>
#include <vector>

#include "test_support/temp_dir.hpp"

namespace kiv::testing {

class TempDir {
 public:
  const std::string& path() const { return path_; }

 private:
  test_support::TempDir dir_;
  std::string path_ = dir_.path().string();
};

// Whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
// Creates or truncates `path` (and missing parent directories); throws on failure.
void write_file(const std::string& path, const std::string& content);
bool path_exists(const std::string& path);
// Permission bits of a path (without following a final symlink), or -1.
int mode_of(const std::string& path);
// Names of the entries of a directory, sorted; empty when it cannot be read.
std::vector<std::string> list_dir(const std::string& path);

}  // namespace kiv::testing
