#pragma once
// The temporary directory of unit tests, and whole-file helpers for what
// tests put into it. Failures throw: a test that cannot set up its files
// must stop, not go on with half of them.

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// A fresh, uniquely named directory under the system's temporary directory,
// removed with everything in it when the object goes away (also when the
// test fails). Throws std::runtime_error when it cannot be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to `name` inside the directory and returns the file's path.
  std::filesystem::path write_file(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path` (created or truncated), creating missing parent
// directories. Throws std::runtime_error naming the file on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole content of `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace test_support
