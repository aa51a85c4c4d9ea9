/*
 * Makes a unique temporary directory with mkdtemp, removes it recursively on destruction, and
 * writes or reads whole files in binary mode; writes create missing parents and throw on failure,
 * while reads return empty text.
 */
#include "test_support/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace test_support {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so pattern itself becomes the new directory's
  // path.
  std::string pattern = (std::filesystem::temp_directory_path() / "kiv-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory from " + pattern + ": " +
                             std::generic_category().message(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;  // a failed removal must not hide the test's outcome
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write_file(std::string_view name, std::string_view bytes) const {
  std::filesystem::path file = path_ / name;
  test_support::write_file(file, bytes);
  return file;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      throw std::runtime_error("cannot create " + path.parent_path().string() + ": " +
                               error.message());
    }
  }
  // Binary mode keeps bytes such as \r\n and NUL unchanged, and trunc drops any longer earlier
  // content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes a failed flush count as a failed write.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace test_support
