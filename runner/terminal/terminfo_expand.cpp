/*
 * Interprets terminfo parameter strings. expand_terminfo builds a fresh Expander for each call;
 * run copies up to nine parameters, then walks the string once, copying plain bytes to the output
 * and handing every '%' sequence to percent(), which dispatches to handlers that push and pop a
 * value stack, read or write variables, or emit formatted text. A handler that fails records the
 * reason and offset through fail and returns false, and run turns that into a failed expansion
 * quoting the capability. The stack, the dynamic variables and the %i flag live in the Expander
 * and start fresh each call; the static variables belong to the caller and persist.
 */
#include "runner/terminal/terminfo_expand.hpp"

#include <vector>

#include "runner/terminal/ascii_class.hpp"
#include "runner/terminal/terminfo_format.hpp"

namespace runner::terminal {
namespace {

// Arithmetic wraps around in 32 bits, like the C int arithmetic that compiled
// descriptions are written for, but without its undefined overflow.
std::int32_t wrap(std::int64_t value) {
  // Example: INT32_MAX + 1 is 2147483648 in 64 bits, which becomes 0x80000000 and so INT32_MIN.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// One expansion: a single forward pass over the string. Conditionals jump
// forward only, so the pass ends after at most one visit of every byte.
class Expander {
 public:
  Expander(std::string_view text, TerminfoVariables& variables)
      : text_(text), variables_(variables) {}

  TerminfoExpansion run(std::span<const TerminfoValue> params) {
    // Parameters left unset stay at the value-initialised 0, which is what "missing ones count as
    // 0" relies on.
    if (params.size() > kMaxTerminfoParams) return failed("more than 9 parameters");
    for (std::size_t i = 0; i < params.size(); ++i) params_[i] = params[i];
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      // pos_ already points past the '%', and percent() consumes the rest of the sequence.
      const bool ok = c == '%' ? percent() : emit(std::string_view(&c, 1));
      if (!ok) return failed(error_);
    }
    return {true, std::move(out_), {}};
  }

 private:
  TerminfoExpansion failed(const std::string& why) const {
    return {false, {}, "cannot expand \"" + printable(text_) + "\": " + why};
  }

  // Bytes below 0x20 or from 0x7f up are shown as \xNN (ESC as \x1b), and only the first 200 bytes
  // are shown, followed by "..." when there were more.
  static std::string printable(std::string_view text) {
    std::string result;
    for (const char c : text.substr(0, 200)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7f) {
        static constexpr char kHex[] = "0123456789abcdef";
        result += "\\x";
        result += kHex[byte >> 4];
        result += kHex[byte & 15];
      } else {
        result += c;
      }
    }
    if (text.size() > 200) result += "...";
    return result;
  }

  bool fail(std::string why) {
    // The offset is pos_ after the bytes already consumed, so it lies just past the point of
    // failure.
    error_ = std::move(why) + " at offset " + std::to_string(pos_);
    return false;
  }

  bool emit(std::string_view bytes) {
    // Checked before appending, so the output never grows beyond the cap.
    if (out_.size() + bytes.size() > kMaxTerminfoOutput) {
      return fail("output longer than " + std::to_string(kMaxTerminfoOutput) + " bytes");
    }
    out_.append(bytes);
    return true;
  }

  bool push(TerminfoValue value) {
    if (stack_.size() >= kMaxTerminfoStack) return fail("stack overflow");
    stack_.push_back(std::move(value));
    return true;
  }

  bool pop(TerminfoValue& out) {
    if (stack_.empty()) return fail("stack underflow");
    out = std::move(stack_.back());
    stack_.pop_back();
    return true;
  }

  bool pop_number(std::int32_t& out) {
    TerminfoValue value;
    if (!pop(value)) return false;
    // A value of the wrong kind ends the expansion; the popped value is discarded.
    if (const auto* number = std::get_if<std::int32_t>(&value)) {
      out = *number;
      return true;
    }
    return fail("a string where a number is needed");
  }

  bool pop_string(std::string& out) {
    TerminfoValue value;
    if (!pop(value)) return false;
    if (auto* text = std::get_if<std::string>(&value)) {
      out = std::move(*text);
      return true;
    }
    return fail("a number where a string is needed");
  }

  // Reads the part of a "%..." sequence between the '%' and the conversion.
  // Returns false on a malformed field; `found` tells whether there was one.
  bool read_format(TerminfoFormat& format, bool& found) {
    found = false;
    auto flag = [&](char c) {
      switch (c) {
        case '-':
          format.left = true;
          return true;
        case '+':
          format.plus = true;
          return true;
        case '#':
          format.alternate = true;
          return true;
        case ' ':
          format.space = true;
          return true;
        default:
          return false;
      }
    };
    // Without ':' a '-' or '+' right after '%' is the operator, not a flag.
    if (text_[pos_] == ':') {
      // With ':' any of "-+# " are flags, so "%:-5d" is left-justified width 5, while "%-" is
      // subtraction.
      found = true;
      ++pos_;
      while (pos_ < text_.size() && flag(text_[pos_])) ++pos_;
    } else {
      while (pos_ < text_.size() && (text_[pos_] == '#' || text_[pos_] == ' ')) {
        found = true;
        flag(text_[pos_++]);
      }
    }
    if (pos_ < text_.size() && is_ascii_digit(text_[pos_])) {
      found = true;
      // A leading '0' means zero padding, as in "%02d".
      format.zero = text_[pos_] == '0';
      if (!read_field_number(format.width)) return false;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      found = true;
      ++pos_;
      int precision = 0;
      if (!read_field_number(precision)) return false;
      format.precision = precision;
    }
    return true;
  }

  bool read_field_number(int& out) {
    out = 0;
    while (pos_ < text_.size() && is_ascii_digit(text_[pos_])) {
      out = out * 10 + (text_[pos_++] - '0');
      // Checked after each digit, so the value stays at most 100009 and cannot overflow an int.
      if (out > kMaxTerminfoFieldWidth) return fail("field width or precision too large");
    }
    return true;
  }

  bool percent() {
    if (pos_ >= text_.size()) return fail("'%' at the end");
    TerminfoFormat format;
    bool has_format = false;
    if (!read_format(format, has_format)) return false;
    // Catches strings such as "%:-" or "%5" that end before the conversion character.
    if (pos_ >= text_.size()) return fail("unfinished format");
    const char op = text_[pos_++];
    if (has_format) {
      // Only printf-style conversions take flags, width or precision; "%2c" is rejected here.
      if (op != 'd' && op != 'o' && op != 'x' && op != 'X' && op != 's') {
        return fail(std::string("bad format conversion '") + op + "'");
      }
      format.conversion = op;
      return convert(format);
    }
    switch (op) {
      case '%':
        return emit("%");
      case 'd':
      case 'o':
      case 'x':
      case 'X':
      case 's':
        format.conversion = op;
        return convert(format);
      case 'c':
        return character();
      case 'l':
        return length();
      case 'p':
        return parameter();
      case 'P':
        return store();
      case 'g':
        return load();
      case '\'':
        return quoted_char();
      case '{':
        return literal();
      case 'i':
        return increment();
      case '?':
      // These only mark where a conditional starts and ends; %t evaluates the condition, and
      // skip() jumps over branches not taken.
      case ';':
        return true;
      case 't':
        return then_part();
      case 'e':
        // Reaching %e means the then-part ran, so the else-part is skipped up to its closing %;.
        skip(false);
        return true;
      case '!':
      case '~':
        return unary(op);
      default:
        return binary(op);
    }
  }

  bool convert(const TerminfoFormat& format) {
    if (format.conversion == 's') {
      std::string text;
      // Short-circuits: nothing is emitted when the pop fails.
      return pop_string(text) && emit(format_terminfo_string(format, text));
    }
    std::int32_t value = 0;
    return pop_number(value) && emit(format_terminfo_number(format, value));
  }

  bool character() {
    std::int32_t value = 0;
    if (!pop_number(value)) return false;
    // Only the low 8 bits are kept, so 321 gives 'A'; 0 emits a NUL byte.
    const char byte = static_cast<char>(static_cast<unsigned char>(value));
    return emit(std::string_view(&byte, 1));
  }

  bool length() {
    std::string text;
    return pop_string(text) && push(static_cast<std::int32_t>(text.size()));
  }

  bool parameter() {
    if (pos_ >= text_.size() || text_[pos_] < '1' || text_[pos_] > '9') {
      return fail("%p needs a parameter number 1-9");
    }
    // %p3 pushes params_[2].
    return push(params_[static_cast<std::size_t>(text_[pos_++] - '1')]);
  }

  TerminfoValue* variable() {
    if (pos_ >= text_.size()) return nullptr;
    const char name = text_[pos_];
    // Lowercase names index the per-expansion array, uppercase ones the caller's persistent array.
    if (is_ascii_lower(name)) return &dynamic_vars_[static_cast<std::size_t>(name - 'a')];
    if (is_ascii_upper(name)) return &variables_.static_vars[static_cast<std::size_t>(name - 'A')];
    return nullptr;
  }

  bool store() {
    TerminfoValue* slot = variable();
    if (slot == nullptr) return fail("%P needs a variable name a-z or A-Z");
    // Steps past the variable name before popping, so an error offset follows the name.
    ++pos_;
    return pop(*slot);
  }

  bool load() {
    TerminfoValue* slot = variable();
    if (slot == nullptr) return fail("%g needs a variable name a-z or A-Z");
    ++pos_;
    return push(*slot);
  }

  bool quoted_char() {
    // pos_ is at the quoted character and the closing quote must follow it: "%'A'" pushes 65.
    if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\'') return fail("unterminated %'c'");
    const auto value = static_cast<unsigned char>(text_[pos_]);
    pos_ += 2;
    return push(static_cast<std::int32_t>(value));
  }

  bool literal() {
    std::int64_t value = 0;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_ascii_digit(text_[pos_])) {
      value = value * 10 + (text_[pos_++] - '0');
      // Checked per digit, so the cast to int32 below cannot overflow; %{2147483648} fails.
      if (value > INT32_MAX) return fail("number in %{...} too large");
    }
    // Rejects "%{}" and a missing closing brace.
    if (pos_ == start || pos_ >= text_.size() || text_[pos_] != '}') {
      return fail("malformed %{number}");
    }
    ++pos_;
    return push(static_cast<std::int32_t>(value));
  }

  // Adds 1 to the first two parameters, once per expansion, so that a string
  // with "%i" in two branches does not count twice.
  bool increment() {
    if (incremented_) return true;
    incremented_ = true;
    for (std::size_t i = 0; i < 2; ++i) {
      // Only numeric parameters change; INT32_MAX wraps to INT32_MIN.
      if (auto* number = std::get_if<std::int32_t>(&params_[i])) *number = wrap(*number + 1LL);
    }
    return true;
  }

  bool then_part() {
    std::int32_t condition = 0;
    if (!pop_number(condition)) return false;
    // A zero condition jumps past the next %e or %; at this level; otherwise the then-part runs
    // next.
    if (condition == 0) skip(true);
    return true;
  }

  // Moves past the "%;" that closes the current conditional or, with
  // `to_else`, past its next "%e" if that comes first; nested conditionals are
  // skipped whole. An unclosed conditional runs to the end of the string.
  void skip(bool to_else) {
    int level = 0;
    while (pos_ < text_.size()) {
      // The byte after each '%' is consumed with it, so in "%%?" the '?' is not taken as a nested
      // conditional.
      if (text_[pos_++] != '%' || pos_ >= text_.size()) continue;
      const char c = text_[pos_++];
      if (c == '?') {
        ++level;
      } else if (c == ';') {
        if (level == 0) return;
        --level;
      } else if (c == 'e' && to_else && level == 0) {
        return;
      }
    }
  }

  bool unary(char op) {
    std::int32_t x = 0;
    if (!pop_number(x)) return false;
    // '!' is logical negation (0 becomes 1, anything else 0); '~' is bitwise complement.
    return push(op == '!' ? std::int32_t{x == 0} : ~x);
  }

  bool binary(char op) {
    // Unknown operators are reported before anything is popped.
    if (std::string_view("+-*/m&|^=<>AO").find(op) == std::string_view::npos) {
      return fail(std::string("unknown operator '%") + op + "'");
    }
    std::int32_t y = 0;
    std::int32_t x = 0;
    // The top of the stack is the right operand: "%p1%p2%-" computes p1 - p2.
    if (!pop_number(y) || !pop_number(x)) return false;
    const std::int64_t a = x;
    const std::int64_t b = y;
    switch (op) {
      case '+':
        return push(wrap(a + b));
      case '-':
        return push(wrap(a - b));
      case '*':
        return push(wrap(a * b));
      case '/':
        if (b == 0) return fail("division by zero");
        // Computed in 64 bits, so INT32_MIN / -1 gives 2147483648, which wraps back to INT32_MIN.
        return push(wrap(a / b));
      case 'm':
        if (b == 0) return fail("division by zero");
        return push(wrap(a % b));
      case '&':
        return push(x & y);
      case '|':
        return push(x | y);
      case '^':
        return push(x ^ y);
      case '=':
        return push(std::int32_t{x == y});
      case '<':
        return push(std::int32_t{x < y});
      case '>':
        return push(std::int32_t{x > y});
      case 'A':
        return push(std::int32_t{x != 0 && y != 0});
      default:  // 'O'
        return push(std::int32_t{x != 0 || y != 0});
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  TerminfoVariables& variables_;
  // Value-initialised variants hold int32 0, so parameters that were not given read as 0.
  std::array<TerminfoValue, kMaxTerminfoParams> params_{};
  std::array<TerminfoValue, 26> dynamic_vars_{};
  std::vector<TerminfoValue> stack_;
  bool incremented_ = false;
  std::string out_;
  std::string error_;
};

}  // namespace

TerminfoExpansion expand_terminfo(std::string_view capability,
                                  std::span<const TerminfoValue> params,
                                  TerminfoVariables& variables) {
  // A new Expander per call gives each expansion a fresh stack, dynamic variables and %i flag.
  return Expander(capability, variables).run(params);
}

}  // namespace runner::terminal
