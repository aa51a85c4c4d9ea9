/*
 * Builds the ordered list of terminfo directories from the environment and looks a terminal name
 * up in each of them. In each directory the lookup tries the subdirectory named by the name's
 * first character, then the one named by that character's two-digit lowercase hex code, and
 * returns the first regular file found. A name that fails is_safe_name is never joined onto a
 * path. Filesystem errors while probing are ignored and count as the path being absent.
 */
#include "runner/terminal/terminfo_database.hpp"

#include <string>
#include <system_error>

namespace runner::terminal {
namespace {

constexpr std::string_view kDefaultDir = "/usr/share/terminfo";
constexpr std::size_t kMaxTermLength = 512;

// Accepting only names of 1 to 512 bytes with no '/', no NUL and not "." or "..", keeps the name a
// single path component under the subdirectory.
bool is_safe_name(std::string_view term) {
  return !term.empty() && term.size() <= kMaxTermLength && term != "." && term != ".." &&
         term.find('/') == std::string_view::npos && term.find('\0') == std::string_view::npos;
}

// For example 'k' (byte 0x6b) gives "6b".
std::string hex_byte(char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  return {kHex[byte >> 4], kHex[byte & 15]};
}

bool is_existing_directory(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

bool is_existing_file(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

std::vector<std::filesystem::path> terminfo_search_dirs(const Environment& env) {
  std::vector<std::filesystem::path> dirs;
  if (const auto terminfo = env.get("TERMINFO")) dirs.emplace_back(*terminfo);
  // Splits on ':': "/a::/b" gives /a, the default directory and /b; "/a:" ends with an empty entry
  // and so adds the default; "" yields one empty entry, the default alone.
  if (const auto list = env.get("TERMINFO_DIRS")) {
    std::string_view rest = *list;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      dirs.emplace_back(entry.empty() ? kDefaultDir : entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  } else {
    // HOME is consulted only when TERMINFO_DIRS is unset.
    if (const auto home = env.get("HOME")) {
      dirs.push_back(std::filesystem::path(*home) / ".terminfo");
    }
    for (const char* dir :
         {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}) {
      dirs.emplace_back(dir);
    }
  }
  return dirs;
}

std::optional<std::filesystem::path> find_terminfo_file(std::string_view term,
                                                        const Environment& env) {
  if (!is_safe_name(term)) return std::nullopt;
  const std::string name(term);
  for (const auto& dir : terminfo_search_dirs(env)) {
    if (!is_existing_directory(dir)) continue;
    // term[0] exists because is_safe_name rejects the empty name.
    for (const std::string& subdir : {std::string(1, term[0]), hex_byte(term[0])}) {
      std::filesystem::path candidate = dir / subdir / name;
      if (is_existing_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace runner::terminal
