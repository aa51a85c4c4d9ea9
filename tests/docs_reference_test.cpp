// Keeps the documents that sum up the code true to it:
// - docs/reference.md has exactly one row for each variable named in
//   runner/cli/env_names.hpp, every row has its six cells, and a row for a
//   name the runner does not read is marked "(not read by the runner)";
// - README.md names each of those variables (its Settings line);
// - README.md stays within 10,000 bytes and ARCHITECTURE.md within 15,000;
// - every function (`name()`) and source file (`path.cpp`) that
//   ARCHITECTURE.md and CONTRIBUTING.md name in code marks exists in the
//   source tree (HTML comments, which hold notes still to be filled, aside).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Problem {
  std::string text;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Problem{"cannot read " + path.string()};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The string literals of `line` (no escapes in variable names).
std::vector<std::string> literals_of(std::string_view line) {
  std::vector<std::string> found;
  for (std::size_t at = line.find('"'); at != std::string_view::npos;) {
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string_view::npos) break;
    found.emplace_back(line.substr(at + 1, end - at - 1));
    at = line.find('"', end + 1);
  }
  return found;
}

// The variable names of env_names.hpp: every string literal outside comments
// and includes, and each constant defined as another constant
// (`kBacktrace = kBacktraceVariable;`), looked up in the headers it includes.
// `read` reads a file of the source tree by its path from the top.
template <typename Read>
std::vector<std::string> env_names_of(std::string_view header, const Read& read) {
  std::vector<std::string> names;
  std::vector<std::string> includes;
  std::vector<std::string> aliases;
  for (std::string line : lines_of(header)) {
    if (line.starts_with("#include \"")) {
      includes.push_back(literals_of(line).front());
      continue;
    }
    if (const std::size_t comment = line.find("//"); comment != std::string::npos) {
      line.erase(comment);
    }
    for (std::string& literal : literals_of(line)) names.push_back(std::move(literal));
    const std::size_t equals = line.find("= k");
    if (equals != std::string::npos && line.find('"') == std::string::npos) {
      std::size_t end = equals + 2;
      while (end < line.size() && is_identifier_char(line[end])) ++end;
      aliases.push_back(line.substr(equals + 2, end - equals - 2));
    }
  }
  for (const std::string& alias : aliases) {
    bool found = false;
    for (const std::string& include : includes) {
      for (const std::string& line : lines_of(read(include))) {
        if (line.find(" " + alias + " = \"") == std::string::npos) continue;
        names.push_back(literals_of(line).front());
        found = true;
      }
    }
    if (!found) throw Problem{"env_names.hpp: " + alias + " is defined in no header it includes"};
  }
  return names;
}

// The cells of a table row, split at the bars outside code spans (a code
// span opened by n backticks ends at the next run of n).
std::vector<std::string> cells_of(std::string_view row) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t at = 1; at < row.size(); ++at) {
    if (row[at] == '`') {
      std::size_t run = at;
      while (run < row.size() && row[run] == '`') ++run;
      const std::string fence(run - at, '`');
      std::size_t close = row.find(fence, run);
      while (close != std::string_view::npos && close + fence.size() < row.size() &&
             row[close + fence.size()] == '`') {
        close = row.find(fence, close + fence.size() + 1);
      }
      const std::size_t end = close == std::string_view::npos ? row.size() : close + fence.size();
      cell += row.substr(at, end - at);
      at = end - 1;
    } else if (row[at] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += row[at];
    }
  }
  return cells;  // what follows the last bar is no cell
}

struct Row {
  std::vector<std::string> names;  // the code spans of its first cell
  bool marked = false;             // "(not read by the runner)"
  std::size_t cells = 0;
};

// The rows of the document's tables whose first cell names something.
std::vector<Row> reference_rows(std::string_view doc) {
  std::vector<Row> rows;
  for (const std::string& line : lines_of(doc)) {
    if (!line.starts_with("| ")) continue;
    const std::vector<std::string> cells = cells_of(line);
    if (cells.empty() || cells.front().find('`') == std::string::npos) continue;
    Row row;
    row.cells = cells.size();
    row.marked = cells.front().find("(not read by the runner)") != std::string::npos;
    const std::string& first = cells.front();
    for (std::size_t at = first.find('`'); at != std::string::npos;) {
      const std::size_t end = first.find('`', at + 1);
      if (end == std::string::npos) break;
      row.names.push_back(first.substr(at + 1, end - at - 1));
      at = first.find('`', end + 1);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

constexpr std::size_t kReferenceCells = 6;

// Every way in which the reference and the README are not true to the names
// the runner reads; empty when they are.
std::vector<std::string> reference_problems(const std::vector<std::string>& names,
                                            std::string_view reference, std::string_view readme) {
  std::vector<std::string> problems;
  const std::vector<Row> rows = reference_rows(reference);
  const std::set<std::string> read(names.begin(), names.end());
  std::map<std::string, std::size_t> count;
  for (const Row& row : rows) {
    const std::string shown = row.names.empty() ? "?" : row.names.front();
    if (row.cells != kReferenceCells) {
      problems.push_back("docs/reference.md: the row of " + shown + " has " +
                         std::to_string(row.cells) +
                         " cells; each has 6 (name, what it does, values, default, empty means, "
                         "a bad value gets)");
    }
    for (const std::string& name : row.names) {
      ++count[name];
      if (!read.contains(name) && !row.marked) {
        problems.push_back("docs/reference.md has a row for " + name +
                           ", which runner/cli/env_names.hpp does not name: mark it (not read by "
                           "the runner), or name it there");
      }
      if (read.contains(name) && row.marked) {
        problems.push_back("docs/reference.md marks " + name +
                           " (not read by the runner), but runner/cli/env_names.hpp names it");
      }
    }
  }
  for (const std::string& name : names) {
    if (count[name] != 1) {
      problems.push_back("docs/reference.md has " + std::to_string(count[name]) + " rows for " +
                         name + "; it needs exactly one");
    }
    if (readme.find("`" + name + "`") == std::string_view::npos) {
      problems.push_back("README.md does not name " + name +
                         " (its Settings line names every variable the runner reads)");
    }
  }
  return problems;
}

// A file of the source tree: its path from the top, and its text when it is
// C++ source.
struct SourceFile {
  std::string path;
  std::string text;
};

std::vector<SourceFile> source_tree(const fs::path& top) {
  std::vector<SourceFile> files;
  for (auto it =
           fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == ".git" || name.starts_with("build"))) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    SourceFile file{fs::relative(it->path(), top).generic_string(), ""};
    const std::string extension = it->path().extension().string();
    if (extension == ".cpp" || extension == ".hpp") file.text = read_file(it->path());
    files.push_back(std::move(file));
  }
  return files;
}

bool defines_or_calls(const std::vector<SourceFile>& files, std::string_view name) {
  for (const SourceFile& file : files) {
    for (std::size_t at = file.text.find(name); at != std::string::npos;
         at = file.text.find(name, at + 1)) {
      if (at > 0 && is_identifier_char(file.text[at - 1])) continue;
      std::size_t next = at + name.size();
      while (next < file.text.size() && file.text[next] == ' ') ++next;
      if (next < file.text.size() && file.text[next] == '(') return true;
    }
  }
  return false;
}

bool has_file(const std::vector<SourceFile>& files, std::string_view path) {
  const bool by_name = path.find('/') == std::string_view::npos;
  for (const SourceFile& file : files) {
    if (by_name ? fs::path(file.path).filename() == path : file.path == path) return true;
  }
  return false;
}

// The functions and files that `doc` names in code spans but the tree does
// not hold. A span with `<` or `*` is a pattern (`<file>_test.cpp`), and a
// bare extension (`.cpp`) is no file.
std::vector<std::string> map_problems(std::string_view doc_name, std::string doc,
                                      const std::vector<SourceFile>& files) {
  for (std::size_t open = doc.find("<!--"); open != std::string::npos; open = doc.find("<!--")) {
    const std::size_t close = doc.find("-->", open);
    doc.erase(open, close == std::string::npos ? std::string::npos : close + 3 - open);
  }
  std::vector<std::string> problems;
  std::set<std::string> seen;
  for (std::size_t at = doc.find('`'); at != std::string::npos;) {
    const std::size_t end = doc.find('`', at + 1);
    if (end == std::string::npos) break;
    const std::string span = doc.substr(at + 1, end - at - 1);
    at = doc.find('`', end + 1);
    if (span.find_first_of("<*") != std::string::npos || !seen.insert(span).second) continue;
    // Functions: `name()`, `Type::name()`, `~Type()`.
    for (std::size_t call = span.find("()"); call != std::string::npos;
         call = span.find("()", call + 1)) {
      std::size_t start = call;
      while (start > 0 && is_identifier_char(span[start - 1])) --start;
      const std::string name = span.substr(start, call - start);
      std::size_t qualified = start;
      while (qualified > 0 && (is_identifier_char(span[qualified - 1]) ||
                               span[qualified - 1] == ':' || span[qualified - 1] == '~')) {
        --qualified;
      }
      if (!name.empty() && !defines_or_calls(files, name)) {
        problems.push_back(std::string(doc_name) + " names " +
                           span.substr(qualified, call + 2 - qualified) +
                           ", which no source defines");
      }
    }
    // Files: `path/name.cpp`, `name.hpp`, `.ci/steps/x.sh`, ...
    for (const std::string_view extension : {".cpp", ".hpp", ".sh", ".cmake", ".py"}) {
      const std::size_t dot = span.find(extension);
      if (dot == std::string::npos) continue;
      const std::size_t after = dot + extension.size();
      if (after < span.size() && is_identifier_char(span[after])) continue;
      std::size_t start = dot;
      while (start > 0 && (is_identifier_char(span[start - 1]) || span[start - 1] == '/' ||
                           span[start - 1] == '.' || span[start - 1] == '-')) {
        --start;
      }
      const std::string path = span.substr(start, after - start);
      if (start == dot) continue;
      if (!has_file(files, path)) {
        problems.push_back(std::string(doc_name) + " names the file " + path +
                           ", which the tree does not hold");
      }
    }
  }
  return problems;
}

std::string listed(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += "\n  " + problem;
  return text;
}

const fs::path kTop = KIV_SOURCE_DIR;

std::string read_source(std::string_view path) { return read_file(kTop / path); }

TEST(DocsReference, EveryVariableHasOneRowAndTheReadmeNamesIt) {
  const std::vector<std::string> names =
      env_names_of(read_source("runner/cli/env_names.hpp"), read_source);
  // The shape env_names_of() reads: the plain constants, the array of
  // temporary folders, the alias of the backtrace variable.
  for (const std::string_view name : {"KIVTEST_KIV", "TEMPDIR", "KIVTEST_BACKTRACE"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  const std::vector<std::string> problems =
      reference_problems(names, read_source("docs/reference.md"), read_source("README.md"));
  EXPECT_TRUE(problems.empty()) << listed(problems);
}

TEST(DocsReference, ReadmeAndArchitectureStayShort) {
  EXPECT_LE(read_source("README.md").size(), 10'000U)
      << "README.md: move detail into the pages of docs/";
  EXPECT_LE(read_source("ARCHITECTURE.md").size(), 15'000U)
      << "ARCHITECTURE.md is a map: move detail into CONTRIBUTING.md or the code's comments";
}

TEST(DocsReference, TheMapNamesOnlyFunctionsAndFilesThatExist) {
  const std::vector<SourceFile> files = source_tree(kTop);
  for (const std::string_view doc : {"ARCHITECTURE.md", "CONTRIBUTING.md"}) {
    const std::vector<std::string> problems = map_problems(doc, read_source(doc), files);
    EXPECT_TRUE(problems.empty()) << listed(problems);
  }
}

// A small header and reference in the shapes of the real ones, and how each
// fault is named.
constexpr std::string_view kHeader = R"(#pragma once
#include "base/notice.hpp"
// A comment with "NOT_A_NAME".
inline constexpr std::string_view kOne = "ONE";  // "ALSO_NOT"
inline constexpr std::array<std::string_view, 2> kDirs = {"TWO",
                                                          "THREE"};
inline constexpr std::string_view kFour = kFourVariable;
)";

std::string read_fake(std::string_view path) {
  if (path == "base/notice.hpp") {
    return "inline constexpr std::string_view kFourVariable = \"FOUR\";\n";
  }
  throw Problem{"no " + std::string(path)};
}

constexpr std::string_view kReference = R"(# Every setting
| name | what it does | values | default | empty means | a bad value gets |
|---|---|---|---|---|---|
| `ONE` | one thing, ``error: `x` | y`` | `a|b` | 1 | unset | refused |
| `TWO`, `THREE` | folders | a folder | `/tmp` | unset | - |
| `FOUR` | four | any | off | on | none |
| `SCRIPT_ONLY` (not read by the runner) | read by a kept script | any | none | unset | - |
<!-- pending: `LATER` -->
)";

constexpr std::string_view kReadme = "Settings: `ONE`, `TWO`, `THREE`, `FOUR`.";

TEST(DocsReference, ReadsTheNamesOfTheHeader) {
  EXPECT_EQ(env_names_of(kHeader, read_fake),
            (std::vector<std::string>{"ONE", "TWO", "THREE", "FOUR"}));
  EXPECT_THROW(
      env_names_of(std::string(kHeader) + "inline constexpr auto kFive = kNowhere;\n", read_fake),
      Problem);
}

TEST(DocsReference, EachFaultOfTheReferenceIsNamed) {
  const std::vector<std::string> names = {"ONE", "TWO", "THREE", "FOUR"};
  const auto replace = [](std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string reference(kReference);
  const std::string readme(kReadme);
  struct Case {
    std::string reference;
    std::string readme;
    std::string problems;
  };
  const Case cases[] = {
      {reference, readme, ""},
      {replace(reference, "| `FOUR` | four | any | off | on | none |\n", ""), readme,
       "\n  docs/reference.md has 0 rows for FOUR; it needs exactly one"},
      {reference + "| `TWO` | again | a folder | `/tmp` | unset | - |\n", readme,
       "\n  docs/reference.md has 2 rows for TWO; it needs exactly one"},
      {replace(reference, " (not read by the runner)", ""), readme,
       "\n  docs/reference.md has a row for SCRIPT_ONLY, which runner/cli/env_names.hpp does not "
       "name: mark it (not read by the runner), or name it there"},
      {replace(reference, "`FOUR` |", "`FOUR` (not read by the runner) |"), readme,
       "\n  docs/reference.md marks FOUR (not read by the runner), but runner/cli/env_names.hpp "
       "names it"},
      {replace(reference, "| off | on | none |", "| off | on |"), readme,
       "\n  docs/reference.md: the row of FOUR has 5 cells; each has 6 (name, what it does, "
       "values, default, empty means, a bad value gets)"},
      {reference, replace(readme, "`THREE`, ", ""),
       "\n  README.md does not name THREE (its Settings line names every variable the runner "
       "reads)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listed(reference_problems(names, c.reference, c.readme)), c.problems);
  }
}

TEST(DocsReference, EachNameOfTheMapThatIsNotInTheTreeIsNamed) {
  const std::vector<SourceFile> files = {
      {"runner/entry.cpp", "int run_or_list(int x) {\n  return Sweep::stop (x);\n}\n"},
      {".ci/steps/check.sh", ""},
  };
  const std::string doc =
      "`run_or_list()` in `runner/entry.cpp`, `Sweep::stop()` and `entry.cpp`; "
      "`.ci/steps/check.sh [folder]`; `<file>_test.cpp`, `*_test.cpp`, `.cpp`; `end = f(x)`; "
      "<!-- pending: `later()` in `later.cpp` -->";
  EXPECT_EQ(listed(map_problems("MAP.md", doc, files)), "");
  EXPECT_EQ(
      listed(map_problems(
          "MAP.md", doc + " `gone()`, `Type::moved()` in `runner/moved.cpp`, `x.hpp`", files)),
      "\n  MAP.md names gone(), which no source defines"
      "\n  MAP.md names Type::moved(), which no source defines"
      "\n  MAP.md names the file runner/moved.cpp, which the tree does not hold"
      "\n  MAP.md names the file x.hpp, which the tree does not hold");
  // A name that only appears inside another is not found.
  EXPECT_EQ(listed(map_problems("MAP.md", "`list()`", files)),
            "\n  MAP.md names list(), which no source defines");
}

}  // namespace
