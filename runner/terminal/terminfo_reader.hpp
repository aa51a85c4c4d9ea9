#pragma once
// Reads compiled terminal descriptions (term(5)): the legacy format with
// 16-bit numbers (magic 0432) and the format with 32-bit numbers (magic
// 01036). Extended capabilities that follow the standard ones are skipped.
// Every size and offset is checked, so arbitrary bytes give an error, never
// a crash.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runner/terminal/terminfo_description.hpp"

namespace runner::terminal {

struct TerminfoReadResult {
  std::optional<TerminfoDescription> description;
  //! Why reading failed; empty when `description` is set.
  std::string error;
};

// Files larger than this are not descriptions (the formats cap an entry at
// 32 KiB, extensions included).
inline constexpr std::size_t kMaxTerminfoFileSize = 1 << 20;

TerminfoReadResult parse_terminfo(std::string_view bytes);

// Reads and parses the file at `path`; errors name the file.
TerminfoReadResult read_terminfo_file(const std::filesystem::path& path);

}  // namespace runner::terminal
