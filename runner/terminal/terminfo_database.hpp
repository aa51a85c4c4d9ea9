#pragma once
// Finds the compiled description of a terminal name in the terminfo
// directories that the environment names (TERMINFO, TERMINFO_DIRS, HOME).

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "runner/base/environment.hpp"

namespace runner::terminal {

// The directories searched, in order: TERMINFO; then each entry of
// TERMINFO_DIRS (an empty entry is /usr/share/terminfo), or, only when
// TERMINFO_DIRS is unset, $HOME/.terminfo and the system directories.
std::vector<std::filesystem::path> terminfo_search_dirs(const Environment& env);

// The first existing file `<dir>/<first char>/<term>` or
// `<dir>/<hex of first char>/<term>`, or nothing. Names that could leave the
// directory ("..", anything with '/') are never looked up.
std::optional<std::filesystem::path> find_terminfo_file(std::string_view term,
                                                        const Environment& env);

}  // namespace runner::terminal
