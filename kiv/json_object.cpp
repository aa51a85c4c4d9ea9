/*
 * Parses a single JSON object, keeping member values only when they are strings or integers; every
 * other value has its syntax checked and is stored as OtherJson. Parser walks the text with one
 * position index, and its helpers return false after leaving a reason in error_, which parse turns
 * into a message carrying the byte offset. json_quote goes the other way, escaping a string so
 * that the parser reads it back to the same bytes.
 */
#include "kiv/json_object.hpp"

#include <cstdio>
#include <limits>

namespace kiv {
namespace {

// Limit on nesting: a member value of the top object is depth 1 and each skipped container adds
// one, so very deep input fails instead of recursing further.
constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // The top level must be an object; whitespace around it is allowed, but anything after the
  // closing brace fails.
  Result<JsonObject> parse() {
    JsonObject object;
    skip_whitespace();
    if (!expect('{')) return fail("expected '{'");
    skip_whitespace();
    // "{}" gives an empty object; a trailing comma as in {"a":1,} fails because parse_string then
    // finds '}' instead of '"'.
    if (peek() == '}') {
      ++pos_;
    } else {
      for (;;) {
        skip_whitespace();
        std::string key;
        // parse_string and parse_value leave their reason in error_, reported here with the
        // current offset.
        if (!parse_string(key)) return fail(error_);
        skip_whitespace();
        if (!expect(':')) return fail("expected ':' after member name");
        skip_whitespace();
        JsonScalar value;
        if (!parse_value(value, 1)) return fail(error_);
        // insert_or_assign keeps the last of repeated names, so {"a":1,"a":2} yields a = 2.
        object.insert_or_assign(std::move(key), std::move(value));
        skip_whitespace();
        if (expect(',')) continue;
        if (expect('}')) break;
        return fail("expected ',' or '}'");
      }
    }
    skip_whitespace();
    if (pos_ != text_.size()) return fail("unexpected text after the object");
    return Result<JsonObject>::success(std::move(object));
  }

 private:
  Result<JsonObject> fail(const std::string& what) {
    return Result<JsonObject>::failure("invalid JSON at byte " + std::to_string(pos_) + ": " +
                                       what);
  }

  // Returns '\0' past the end, which no case or digit test matches, so callers need no separate
  // end check.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool at_end() const { return pos_ >= text_.size(); }

  // Consumes c only when it is next; on a mismatch the position stays put.
  bool expect(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Always returns false, so callers can write return error(...); the reason stays in error_ until
  // parse reports it.
  bool error(const char* what) {
    error_ = what;
    return false;
  }

  // Only JSON's four whitespace characters are skipped.
  void skip_whitespace() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                         text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Chooses by the first character; only strings and integers keep their value, everything else
  // becomes OtherJson once its syntax is checked.
  bool parse_value(JsonScalar& out, int depth) {
    if (depth > kMaxDepth) return error("nesting too deep");
    switch (peek()) {
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = std::move(s);
        return true;
      }
      case '{':
        out = OtherJson{};
        // depth is passed on, so values inside the skipped container are parsed at depth + 1.
        return skip_container('{', '}', depth);
      case '[':
        out = OtherJson{};
        return skip_container('[', ']', depth);
      case 't':
        out = OtherJson{};
        return literal("true");
      case 'f':
        out = OtherJson{};
        return literal("false");
      case 'n':
        out = OtherJson{};
        return literal("null");
      default:
        return parse_number(out);
    }
  }

  bool literal(std::string_view word) {
    // Compares the exact word; a cut-off "tru" at the end fails because substr is shorter.
    if (text_.substr(pos_, word.size()) != word) return error("invalid literal");
    pos_ += word.size();
    return true;
  }

  // Objects and arrays inside a record are not needed; they are validated and skipped.
  bool skip_container(char open, char close, int depth) {
    // The caller has already seen open at peek, so this expect always consumes it.
    expect(open);
    skip_whitespace();
    if (expect(close)) return true;
    for (;;) {
      skip_whitespace();
      // Object members need a string name and a colon before the value; arrays go straight to
      // values.
      if (open == '{') {
        std::string ignored;
        if (!parse_string(ignored)) return false;
        skip_whitespace();
        if (!expect(':')) return error("expected ':' after member name");
        skip_whitespace();
      }
      JsonScalar ignored_value;
      if (!parse_value(ignored_value, depth + 1)) return false;
      skip_whitespace();
      if (expect(',')) continue;
      if (expect(close)) return true;
      return error("expected ',' or the end of a container");
    }
  }

  bool parse_number(JsonScalar& out) {
    const std::size_t start = pos_;
    const bool negative = expect('-');
    // A lone '-' or a non-digit start fails, as with "-x" or "+1".
    if (at_end() || peek() < '0' || peek() > '9') return error("expected a value");
    // A leading zero is taken alone, so "012" reads 0 and then fails on the "12" left behind.
    if (peek() == '0') {
      ++pos_;
    } else {
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    }
    const std::size_t integer_end = pos_;
    bool is_integer = true;
    if (expect('.')) {
      is_integer = false;
      if (!digits()) return error("expected digits after '.'");
    }
    if (peek() == 'e' || peek() == 'E') {
      is_integer = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return error("expected digits in exponent");
    }
    // Fractions and exponents are checked but not kept; 1.5 or 2e3 become OtherJson.
    if (!is_integer) {
      out = OtherJson{};
      return true;
    }
    // Accumulate as a negative number so that the int64 minimum fits.
    std::int64_t value = 0;
    for (std::size_t i = start + (negative ? 1 : 0); i < integer_end; ++i) {
      const int digit = text_[i] - '0';
      // Checks that value * 10 - digit stays at or above the int64 minimum: after
      // -922337203685477580 a digit 8 reaches the minimum exactly, while 9 fails because (min + 9)
      // / 10 rounds toward zero to -922337203685477579.
      if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
        return error("integer out of range");
      }
      value = value * 10 - digit;
    }
    if (!negative) {
      // The positive range is one smaller, so 9223372036854775808 is rejected here instead of
      // being negated.
      if (value == std::numeric_limits<std::int64_t>::min()) return error("integer out of range");
      value = -value;
    }
    out = value;
    return true;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  // Reads exactly four hex digits of either case; with fewer than four bytes left it fails before
  // consuming any.
  bool hex4(unsigned& out) {
    if (pos_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // Encodes a code point as one to four UTF-8 bytes chosen by its size; surrogate pairs cap what
  // reaches here at 0x10ffff.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }

  bool parse_unicode_escape(std::string& out) {
    unsigned cp = 0;
    if (!hex4(cp)) return error("invalid \\u escape");
    if (cp >= 0xdc00 && cp <= 0xdfff) return error("unpaired surrogate in \\u escape");
    if (cp >= 0xd800 && cp <= 0xdbff) {
      unsigned low = 0;
      if (!expect('\\') || !expect('u') || !hex4(low) || low < 0xdc00 || low > 0xdfff) {
        return error("unpaired surrogate in \\u escape");
      }
      cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
    }
    append_utf8(out, cp);
    return true;
  }

  bool parse_string(std::string& out) {
    if (!expect('"')) return error("expected a string");
    for (;;) {
      if (at_end()) return error("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return true;
      // Raw bytes below 0x20 are rejected; bytes 0x80 and above are copied as they are.
      if (static_cast<unsigned char>(c) < 0x20) return error("control character in string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_end()) return error("unterminated string");
      switch (text_[pos_++]) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          if (!parse_unicode_escape(out)) return false;
          break;
        default:
          return error("invalid escape in string");
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

Result<JsonObject> parse_json_object(std::string_view text) { return Parser(text).parse(); }

// Escapes quote, backslash and control characters; all other bytes, including 0x7f and non-ASCII,
// are copied as they are.
std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[7];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace kiv
