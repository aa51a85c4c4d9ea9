#pragma once
// A small general command-line option parser. Options are declared with
// their names, argument hint, description and kind; parse() turns an argument
// list into the options found plus the free arguments, or into one error
// message; option_rows() lays out the option part of a help text.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace runner {

enum class OptionKind {
  kFlag,        // no argument, at most once
  kValue,       // exactly one argument, at most once
  kRepeatable,  // one argument, any number of times
};

struct OptionDecl {
  std::string short_name;   // one character, or empty for none
  std::string long_name;    // two or more characters, or empty for none
  std::string hint;         // shown after the names in the help row
  std::string description;  // may hold line feeds
  OptionKind kind = OptionKind::kFlag;
};

// What parse() found: every declared option's occurrences and values, and the
// free arguments, all in the order given.
class ParsedOptions {
 public:
  //! Whether the option named `name` (its long or short name) was given.
  bool given(std::string_view name) const { return count(name) > 0; }
  //! How many times the option was given, by any of its names.
  std::size_t count(std::string_view name) const;
  //! The option's first value, or nothing when it was not given.
  std::optional<std::string> value(std::string_view name) const;
  //! All of the option's values in the order given.
  const std::vector<std::string>& values(std::string_view name) const;
  const std::vector<std::string>& free() const { return free_; }

 private:
  friend class ParseRun;
  struct Found {
    std::string short_name;
    std::string long_name;
    std::size_t count = 0;
    std::vector<std::string> values;
  };
  // Throws std::invalid_argument for a name no declaration has: asking for an
  // undeclared option is a programming error, not a user error.
  const Found& find(std::string_view name) const;

  std::vector<Found> found_;
  std::vector<std::string> free_;
};

struct OptionError {
  std::string message;  // without "error: "; the caller adds it
};

using OptionParseResult = std::variant<ParsedOptions, OptionError>;

// Parses `args` (without the program name) against `decls`. Throws
// std::invalid_argument when the declarations themselves are malformed (no
// name, a short name that is not one character, a one-character long name, a
// name declared twice).
OptionParseResult parse_options(std::span<const OptionDecl> decls,
                                std::span<const std::string> args);

// One help row per declaration, in declaration order, each ending with a line
// feed: names and hint padded to 24 columns, then the description wrapped at
// 54 characters with continuation lines indented by 24 blanks.
std::string option_rows(std::span<const OptionDecl> decls);

}  // namespace runner
