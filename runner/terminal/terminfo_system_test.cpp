// Checks the reader and the expander against the system's own tput on every
// compiled description installed on this machine.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runner/terminal/terminfo_expand.hpp"
#include "runner/terminal/terminfo_padding.hpp"
#include "runner/terminal/terminfo_reader.hpp"
#include "runner/terminal/test_support/terminfo_fixtures.hpp"

namespace runner::terminal {
namespace {

namespace fs = std::filesystem;
using testing::run_shell;
using testing::shell_quote;
using testing::TempDir;
using testing::visible;
using testing::write_file;

constexpr std::string_view kEndMarker =
    "\x1e\x1f"
    "END-OF-ENTRY\x1f\x1e";
constexpr int kColours = 16;

struct Entry {
  std::string name;
  TerminfoDescription description;
};

// One file per description: the other names of an entry are links to it.
std::vector<Entry> read_all(const fs::path& dir) {
  std::vector<Entry> entries;
  std::set<std::pair<std::uintmax_t, std::uintmax_t>> seen;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    // Descriptions are found as <dir>/<c>/<name>; anything else (README) is not one.
    if (it.depth() != 1) continue;
    struct stat info {};
    if (::stat(it->path().c_str(), &info) != 0 || !seen.emplace(info.st_dev, info.st_ino).second) {
      continue;
    }
    TerminfoReadResult read = read_terminfo_file(it->path());
    EXPECT_TRUE(read.description) << read.error;
    if (read.description) {
      entries.push_back({it->path().filename().string(), std::move(*read.description)});
    }
  }
  return entries;
}

// What our reader and expander make of the tput -S script below, written as
// the terminal writes it (padding removed). The rest models tput itself: it
// refuses generic descriptions (gn), writes strings that use no parameters
// as they are, and ends its run at a setaf that is missing or takes no
// parameter, since it then reads the unused number as a capability name.
std::string expected_output(const TerminfoDescription& description, std::string& failures) {
  if (description.has_flag("gn")) return "";
  const std::string& long_name = description.names.back();
  std::string out = long_name;
  if (const std::string* sgr0 = description.string("sgr0")) out += strip_terminfo_padding(*sgr0);
  const std::string* setaf = description.string("setaf");
  for (int colour = 0; colour < kColours; ++colour) {
    out += long_name;
    if (setaf == nullptr) return out;
    if (setaf->find("%p") == std::string::npos) return out + strip_terminfo_padding(*setaf);
    const TerminfoValue param = colour;
    TerminfoVariables variables;
    TerminfoExpansion expansion = expand_terminfo(*setaf, std::span(&param, 1), variables);
    if (!expansion.ok) failures += expansion.error + "\n";
    out += strip_terminfo_padding(expansion.bytes);
  }
  return out;
}

// Runs tput once per description, with all 17 capabilities in one -S script
// and the long name between them, so that each output can be told apart.
std::vector<std::string> tput_outputs(const fs::path& dir, const std::vector<Entry>& entries) {
  TempDir work;
  std::string names;
  for (const auto& entry : entries) names += entry.name + "\n";
  write_file(work.path() / "names", names);
  std::string script = "longname\nsgr0\n";
  for (int colour = 0; colour < kColours; ++colour) {
    script += "longname\nsetaf " + std::to_string(colour) + "\n";
  }
  write_file(work.path() / "script", script);
  const std::string command = "while IFS= read -r name; do TERMINFO=" + shell_quote(dir.string()) +
                              " tput -T\"$name\" -S < " +
                              shell_quote((work.path() / "script").string()) +
                              " 2>/dev/null; printf '" + std::string(kEndMarker) + "'; done < " +
                              shell_quote((work.path() / "names").string());
  const std::string output = run_shell(command).output;
  std::vector<std::string> outputs;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find(kEndMarker, start)) != std::string::npos;
       start = end + kEndMarker.size()) {
    outputs.push_back(output.substr(start, end - start));
  }
  return outputs;
}

TEST(TerminfoSystemTest, SetafAndSgr0MatchTputForEveryInstalledDescription) {
  if (!testing::tool_available("tput")) GTEST_SKIP() << "tput is not installed";
  std::size_t compared = 0;
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    if (!fs::is_directory(dir)) continue;
    const std::vector<Entry> entries = read_all(dir);
    const std::vector<std::string> outputs = tput_outputs(dir, entries);
    ASSERT_EQ(outputs.size(), entries.size()) << "tput runs over " << dir;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string failures;
      const std::string expected = expected_output(entries[i].description, failures);
      EXPECT_EQ(failures, "") << entries[i].name << " in " << dir;
      EXPECT_EQ(visible(outputs[i]), visible(expected)) << entries[i].name << " in " << dir;
      ++compared;
    }
  }
  if (compared == 0) GTEST_SKIP() << "no compiled descriptions installed";
  std::cout << "compared " << compared << " descriptions with tput\n";
}

}  // namespace
}  // namespace runner::terminal
