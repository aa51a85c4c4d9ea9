/*
 * Parses command-line arguments against a list of option declarations and lays out their help
 * rows. parse_options first validates the declarations. A ParseRun then walks the arguments once,
 * sending each one to long_option or short_group, which record counts and values in a
 * ParsedOptions whose found_ list matches the declarations index for index. A syntax error stops
 * the walk at the first bad argument, while repeats of non-repeatable options are checked only
 * afterwards, in declaration order. option_rows reuses the same validation with UTF-8 character
 * counting and greedy word wrapping to format help text.
 */
#include "runner/cli/option_parser.hpp"

#include <stdexcept>

namespace runner {
namespace {

// Descriptions start at this column and wrap at this many characters; option_rows pads shorter
// name parts out to the column.
constexpr std::size_t kDescriptionColumn = 24;
constexpr std::size_t kDescriptionWidth = 54;

// UTF-8 continuation bytes match 10xxxxxx, so skipping them when counting counts characters rather
// than bytes.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte length of the character that starts at `pos`. Arguments reach the
// parser as valid UTF-8; a stray byte still counts as one character so that
// malformed input cannot make the parser read past the end.
std::size_t char_length(std::string_view text, std::size_t pos) {
  std::size_t end = pos + 1;
  while (end < text.size() && is_continuation_byte(text[end])) ++end;
  return end - pos;
}

// Width in characters; all option texts are expected to be narrow characters.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // For "caf\xC3\xA9" this counts c, a, f and the lead byte C3, giving 4.
  for (const char c : text) n += is_continuation_byte(c) ? 0 : 1;
  return n;
}

bool is_blank(char c) {
  // Only ASCII whitespace counts as blank, so no byte of a multibyte character (all 0x80 or above)
  // is ever taken as a separator.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Returns views into `line`, which stay valid only as long as its text does; runs of blanks give
// no empty words.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    if (pos > start) words.push_back(line.substr(start, pos - start));
  }
  return words;
}

// Greedy fill of each source line's words into lines of at most `width`
// characters; a longer word stands alone. Empty source lines give nothing.
std::vector<std::string> wrap_description(std::string_view description, std::size_t width) {
  std::vector<std::string> out;
  // Trimming first drops leading and trailing blank lines; a "\r" before "\n" ends up as a
  // trailing blank that split_words ignores.
  std::string_view rest = trim(description);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    // Without a final line feed the loop ends after this line; an empty line between two line
    // feeds has no words and so adds no output line.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    std::string current;
    std::size_t current_width = 0;
    for (const std::string_view word : split_words(line)) {
      const std::size_t word_width = char_count(word);
      // A break happens only once the line already has text, so a word wider than `width` stands
      // alone instead of being split. Example: 47 characters so far plus an 8-character word gives
      // 47 + 1 + 8 = 56 > 54, so the line is pushed first.
      if (!current.empty() && current_width + 1 + word_width > width) {
        out.push_back(std::move(current));
        current.clear();
        current_width = 0;
      }
      if (!current.empty()) {
        current += ' ';
        ++current_width;
      }
      current += word;
      current_width += word_width;
    }
    if (!current.empty()) out.push_back(std::move(current));
  }
  return out;
}

// Checks every declaration before any parsing, so later code may assume each one has a name and no
// name repeats. The label joins both names, e.g. 'helph' for {"h", "help"}.
void check_declarations(std::span<const OptionDecl> decls) {
  for (std::size_t i = 0; i < decls.size(); ++i) {
    const OptionDecl& d = decls[i];
    const std::string label = "option declaration '" + d.long_name + d.short_name + "'";
    if (d.short_name.empty() && d.long_name.empty()) {
      throw std::invalid_argument("option declaration " + std::to_string(i) + " has no name");
    }
    // char_length from byte 0 must cover the whole string, so "ab" is refused while the two-byte
    // "\xC3\xA9" is accepted.
    if (!d.short_name.empty() && char_length(d.short_name, 0) != d.short_name.size()) {
      throw std::invalid_argument(label + ": short name must be one character");
    }
    if (!d.long_name.empty() && char_count(d.long_name) < 2) {
      throw std::invalid_argument(label + ": long name must have two or more characters");
    }
    for (std::size_t j = 0; j < i; ++j) {
      const OptionDecl& e = decls[j];
      // Empty names are skipped, so two declarations that both lack a short name do not clash.
      if ((!d.short_name.empty() && d.short_name == e.short_name) ||
          (!d.long_name.empty() && d.long_name == e.long_name)) {
        throw std::invalid_argument(label + ": name declared twice");
      }
    }
  }
}

}  // namespace

// Reads one argument list; a class so that it may fill ParsedOptions' private
// members directly.
class ParseRun {
 public:
  // found_ gets one entry per declaration in the same order, so an index from find addresses both
  // decls_ and found_.
  ParseRun(std::span<const OptionDecl> decls, std::span<const std::string> args)
      : decls_(decls), args_(args) {
    for (const OptionDecl& d : decls) {
      result_.found_.push_back({d.short_name, d.long_name, 0, {}});
    }
  }

  OptionParseResult run() {
    // next_ is a member because long_option and short_group advance it when a value option
    // consumes the following argument.
    for (next_ = 0; next_ < args_.size();) {
      const std::string& arg = args_[next_++];
      // Everything after the first "--" is free, including further "--" or dash-led words.
      if (arg == "--") {
        result_.free_.insert(result_.free_.end(),
                             args_.begin() + static_cast<std::ptrdiff_t>(next_), args_.end());
        break;
      }
      std::optional<std::string> error;
      // A lone "-" or any word not starting with a dash is free, and free arguments may sit
      // between options.
      if (arg.size() < 2 || arg[0] != '-') {
        result_.free_.push_back(arg);
      } else if (arg[1] == '-') {
        error = long_option(std::string_view(arg).substr(2));
      } else {
        error = short_group(std::string_view(arg).substr(1));
      }
      // The first syntax error ends the run, so later arguments are never examined or counted.
      if (error) return OptionError{std::move(*error)};
    }
    // Repeats are checked only after all arguments are read, and in declaration order, so of two
    // repeated options the one declared first is reported.
    for (std::size_t i = 0; i < decls_.size(); ++i) {
      if (decls_[i].kind != OptionKind::kRepeatable && result_.found_[i].count > 1) {
        const std::string& name =
            decls_[i].long_name.empty() ? decls_[i].short_name : decls_[i].long_name;
        return OptionError{"Option '" + name + "' given more than once"};
      }
    }
    return std::move(result_);
  }

 private:
  static std::string unrecognized(std::string_view name) {
    return "Unrecognized option: '" + std::string(name) + "'";
  }

  std::optional<std::size_t> find(std::string_view name, bool as_short) const {
    for (std::size_t i = 0; i < decls_.size(); ++i) {
      const std::string& candidate = as_short ? decls_[i].short_name : decls_[i].long_name;
      // Empty candidates never match, so the empty name from "--=1" is reported as unrecognized.
      if (!candidate.empty() && candidate == name) return i;
    }
    return std::nullopt;
  }

  // "--name", "--name=value"; a one-byte name stands for a short name.
  std::optional<std::string> long_option(std::string_view tail) {
    const std::size_t eq = tail.find('=');
    const std::string_view name = tail.substr(0, eq);
    std::optional<std::string> attached;
    // Only the first '=' splits, so "--threads=a=b" gives "a=b", and "--threads=" gives an empty
    // value that still counts as given.
    if (eq != std::string_view::npos) attached = std::string(tail.substr(eq + 1));
    // A one-byte name is looked up among short names, so "--h" acts as "-h"; a multibyte
    // one-character name goes to long names, which never match it.
    const auto index = find(name, name.size() == 1);
    if (!index) return unrecognized(name);
    if (decls_[*index].kind == OptionKind::kFlag) {
      // "--exact=" is refused too, because the '=' alone makes an attached value.
      if (attached) return "Option '" + std::string(name) + "' does not take an argument";
      ++result_.found_[*index].count;
      return std::nullopt;
    }
    if (!attached) {
      if (next_ == args_.size()) return "Argument to option '" + std::string(name) + "' missing";
      // The next argument is taken whatever it is, even "--" or "-h".
      attached = args_[next_++];
    }
    add_value(*index, std::move(*attached));
    return std::nullopt;
  }

  // "-abc": flags in a row; a value option takes the rest of the group, or
  // else the next argument, whatever it looks like.
  std::optional<std::string> short_group(std::string_view group) {
    for (std::size_t pos = 0; pos < group.size();) {
      // Steps by whole UTF-8 characters so that a multibyte short name is matched as one.
      const std::size_t len = char_length(group, pos);
      const std::string_view name = group.substr(pos, len);
      const auto index = find(name, true);
      if (!index) return unrecognized(name);
      pos += len;
      if (decls_[*index].kind == OptionKind::kFlag) {
        ++result_.found_[*index].count;
        continue;
      }
      std::string value;
      if (pos < group.size()) {
        // The rest of the group becomes the value, so "-Zqh" sets Z to "qh".
        value = std::string(group.substr(pos));
      } else if (next_ < args_.size()) {
        value = args_[next_++];
      } else {
        return "Argument to option '" + std::string(name) + "' missing";
      }
      add_value(*index, std::move(value));
      // A value option ends the group whether its value came from the group or from the next
      // argument.
      break;
    }
    return std::nullopt;
  }

  void add_value(std::size_t index, std::string value) {
    // Every occurrence counts, so a kValue option given twice has count 2 and run reports it.
    ++result_.found_[index].count;
    result_.found_[index].values.push_back(std::move(value));
  }

  std::span<const OptionDecl> decls_;
  std::span<const std::string> args_;
  std::size_t next_ = 0;
  ParsedOptions result_;
};

const ParsedOptions::Found& ParsedOptions::find(std::string_view name) const {
  // Short names are one character and long names two or more, so the names never collide and at
  // most one entry matches.
  for (const Found& f : found_) {
    if ((!f.long_name.empty() && f.long_name == name) ||
        (!f.short_name.empty() && f.short_name == name)) {
      return f;
    }
  }
  throw std::invalid_argument("no option named '" + std::string(name) + "' is declared");
}

std::size_t ParsedOptions::count(std::string_view name) const { return find(name).count; }

std::optional<std::string> ParsedOptions::value(std::string_view name) const {
  const Found& f = find(name);
  // Empty means not given, or a flag; a given value option always has a value, possibly an empty
  // one.
  if (f.values.empty()) return std::nullopt;
  return f.values.front();
}

const std::vector<std::string>& ParsedOptions::values(std::string_view name) const {
  return find(name).values;
}

OptionParseResult parse_options(std::span<const OptionDecl> decls,
                                std::span<const std::string> args) {
  check_declarations(decls);
  return ParseRun(decls, args).run();
}

std::string option_rows(std::span<const OptionDecl> decls) {
  check_declarations(decls);
  // When any declaration has a short name, rows without one get four blanks in its place so that
  // the long names line up.
  bool any_short = false;
  for (const OptionDecl& d : decls) any_short = any_short || !d.short_name.empty();
  const std::string indent(kDescriptionColumn, ' ');
  std::string rows;
  for (const OptionDecl& d : decls) {
    std::string row = "    ";
    if (!d.short_name.empty()) {
      // A short name is followed by ", " when a long name comes next, else by one blank.
      row += "-" + d.short_name + (d.long_name.empty() ? " " : ", ");
    } else if (any_short) {
      row += "    ";
    }
    if (!d.long_name.empty()) row += "--" + d.long_name + " ";
    // Flags never show their hint, even when one is set.
    if (d.kind != OptionKind::kFlag) row += d.hint;
    // Counts characters, so "    --caf\xC3\xA9 " is 11 wide (12 bytes) and gets 13 blanks of
    // padding.
    const std::size_t width = char_count(row);
    // A name part of 24 or more moves the description to the next line; "        --include-ignored
    // " is 26 wide, so it wraps.
    if (width < kDescriptionColumn) {
      row.append(kDescriptionColumn - width, ' ');
    } else {
      row += "\n" + indent;
    }
    // A blank description gives no lines, which leaves only the padded name part.
    const std::vector<std::string> lines = wrap_description(d.description, kDescriptionWidth);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) row += "\n" + indent;
      row += lines[i];
    }
    rows += row;
    rows += '\n';
  }
  return rows;
}

}  // namespace runner
