/*
 * File helpers for the kiv tests; reading and writing forward to the shared test support.
 */
#include "kiv/test_support/temp_dir.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace kiv::testing {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) { return test_support::read_file(path); }

void write_file(const std::string& path, const std::string& content) {
  test_support::write_file(path, content);
}

bool path_exists(const std::string& path) {
  struct stat st {};
  // lstat counts a dangling symlink as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

int mode_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  // 07777 keeps permission, setuid, setgid and sticky bits: a 0600 regular file gives 0600.
  return static_cast<int>(st.st_mode & 07777);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads turn a missing or unreadable directory into an early stop instead of
  // an exception.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kiv::testing
