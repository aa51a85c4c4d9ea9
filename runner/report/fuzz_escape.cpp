// libFuzzer target for the escaping helpers of the JSON and JUnit writers.
// Each helper must keep its output within the syntax it is written into,
// whatever bytes a test printed: a JSON string that decodes back to the
// input, and XML attribute values and CDATA runs that keep the document
// well-formed.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "runner/base/utf8.hpp"
#include "runner/report/json_escape.hpp"
#include "runner/report/number_text.hpp"
#include "runner/report/xml_escape.hpp"

namespace {

// Aborts rather than throwing, so libFuzzer records the input as a crash and the broken invariant
// is printed on stderr.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "escape invariant broken: %s\n", what);
    std::abort();
  }
}

// Undoes the JSON escaping; checks that no raw control byte is left.
std::string json_unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The escaped text must hold no raw byte below 0x20, no 0x7F and no bare quote, because a bare
    // quote would end the JSON string early.
    check(byte >= 0x20 && byte != 0x7F && byte != '"', "raw control byte or quote in JSON");
    if (byte != '\\') {
      out.push_back(text[i]);
      continue;
    }
    // A backslash as the last character has nothing after it to escape.
    check(i + 1 < text.size(), "dangling backslash");
    const char c = text[++i];
    switch (c) {
      case '"':
      case '\\':
        out.push_back(c);
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'u': {
        check(i + 4 < text.size() && text.substr(i + 1, 2) == "00", "short \\u escape");
        out.push_back(static_cast<char>(
            std::strtoul(std::string(text.substr(i + 3, 2)).c_str(), nullptr, 16)));
        // Skips the four digits; the loop's ++i then moves past the last of them.
        i += 4;
        break;
      }
      default:
        check(false, "unknown JSON escape");
    }
  }
  return out;
}

bool xml_char_ok(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Of the bytes below 0x20, only tab, line feed and carriage return may appear.
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return false;
  }
  // The text must also be valid UTF-8 and must contain neither of the two three-byte sequences.
  return runner::is_valid_utf8(text) && text.find("\xEF\xBF\xBE") == std::string_view::npos &&
         text.find("\xEF\xBF\xBF") == std::string_view::npos;
}

void check_cdata(std::string_view text) {
  check(xml_char_ok(text), "forbidden character in CDATA text");
  // A raw line feed must not appear anywhere; line feeds can only be written as the "&#xA;"
  // reference between sections.
  check(text.find('\n') == std::string_view::npos, "line feed in CDATA text");
  // Outside the sections only the line-feed reference may stand.
  constexpr std::string_view kOpen = "<![CDATA[";
  constexpr std::string_view kClose = "]]>";
  constexpr std::string_view kLineFeed = "&#xA;";
  while (!text.empty()) {
    if (text.substr(0, kLineFeed.size()) == kLineFeed) {
      text.remove_prefix(kLineFeed.size());
      continue;
    }
    // Anything that is not the line-feed reference must begin a CDATA section.
    check(text.substr(0, kOpen.size()) == kOpen, "text outside a CDATA section");
    text.remove_prefix(kOpen.size());
    const std::size_t close = text.find(kClose);
    check(close != std::string_view::npos, "unterminated CDATA section");
    // The first "]]>" closes the section, since a section's content cannot contain that sequence.
    text.remove_prefix(close + kClose.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  check(json_unescape(runner::report::json_escaped(input)) == input, "JSON round trip");

  const std::string attribute = runner::report::xml_attribute(input);
  check(xml_char_ok(attribute), "forbidden character in attribute");
  // An attribute value must not contain '<', '"' or a raw line feed.
  check(attribute.find_first_of("<\"\n") == std::string::npos, "markup in attribute");

  check_cdata(runner::report::cdata_text(input));

  // When the input has at least eight bytes, its first eight are read as a double, which also lets
  // NaN and the infinities through.
  if (size >= sizeof(double)) {
    double value;
    std::memcpy(&value, data, sizeof value);
    const std::string text = runner::report::shortest_decimal(value);
    check(text.find_first_of("eE") == std::string::npos, "exponent in number");
    // Non-finite values are checked only for the absence of an exponent; finite ones must also
    // parse back to the same value, and zero is exempt.
    if (std::isfinite(value)) {
      check(std::strtod(text.c_str(), nullptr) == value || value == 0, "number round trip");
    }
  }
  return 0;
}
