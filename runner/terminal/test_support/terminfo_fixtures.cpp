/*
 * Builds compiled terminfo files for tests and renders bytes readably for failure messages.
 * compile_terminfo finds each capability's slot by its index in the standard name lists, fills the
 * flag, number and string-offset arrays up to the highest index used (gaps marked absent), then
 * lays out the header, names, flags, an alignment byte, numbers, offsets and the string table, all
 * little-endian. visible spells control bytes out so that escape strings compare readably in gtest
 * messages.
 */
#include "runner/terminal/test_support/terminfo_fixtures.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <span>
#include <stdexcept>
#include <vector>

#include "runner/terminal/terminfo_capability_names.hpp"

namespace runner::terminal::testing {
namespace {

// Throws for any name outside the list, so only standard capabilities can be compiled.
int index_of(std::span<const std::string_view> names, std::string_view name) {
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end())
    throw std::invalid_argument("not a standard capability: " + std::string(name));
  return static_cast<int>(it - names.begin());
}

// Low byte first; -1 truncates to 0xffff, the mark of an absent number or string. Example: 0x1234
// gives 34 12.
void put16(std::string& out, int value) {
  const auto bits = static_cast<std::uint16_t>(value);
  out.push_back(static_cast<char>(bits & 0xff));
  out.push_back(static_cast<char>(bits >> 8));
}

// Four bytes, low first: -1 gives ff ff ff ff.
void put32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((bits >> shift) & 0xff));
}

}  // namespace

std::string compile_terminfo(const TerminfoDescription& description, bool wide_numbers) {
  std::string names;
  // Names joined by '|' and NUL-terminated: {"a", "b c"} gives "a|b c\0".
  for (const auto& name : description.names) names += (names.empty() ? "" : "|") + name;
  names.push_back('\0');

  std::vector<char> flags;
  for (const auto& [name, value] : description.booleans) {
    const auto i = static_cast<std::size_t>(index_of(terminfo::boolean_names(), name));
    // Flags not set in the description stay 0.
    if (flags.size() <= i) flags.resize(i + 1, 0);
    flags[i] = value ? 1 : 0;
  }
  std::vector<std::int32_t> numbers;
  for (const auto& [name, value] : description.numbers) {
    const auto i = static_cast<std::size_t>(index_of(terminfo::number_names(), name));
    // Numbers not in the description stay -1, that is absent.
    if (numbers.size() <= i) numbers.resize(i + 1, -1);
    numbers[i] = value;
  }
  std::vector<int> offsets;
  std::string table;
  for (const auto& [name, value] : description.strings) {
    const auto i = static_cast<std::size_t>(index_of(terminfo::string_names(), name));
    if (offsets.size() <= i) offsets.resize(i + 1, -1);
    // Each string's offset is where it starts in the table; each is NUL-terminated, so the next
    // one starts after the NUL.
    offsets[i] = static_cast<int>(table.size());
    table += value;
    table.push_back('\0');
  }

  std::string out;
  // The term(5) magic numbers for the legacy format and for the format with 32-bit numbers.
  put16(out, wide_numbers ? 01036 : 0432);
  // Header sizes: name bytes with the NUL, flag count, number count, offset count and table bytes.
  for (const std::size_t size :
       {names.size(), flags.size(), numbers.size(), offsets.size(), table.size()}) {
    put16(out, static_cast<int>(size));
  }
  out += names;
  out.append(flags.begin(), flags.end());
  // The numbers must start on an even offset; the header is 12 bytes, so a pad byte goes in when
  // names plus flags have odd length.
  if (out.size() % 2 != 0) out.push_back('\0');
  for (const std::int32_t number : numbers) {
    if (wide_numbers) {
      put32(out, number);
    } else {
      put16(out, number);
    }
  }
  for (const int offset : offsets) put16(out, offset);
  out += table;
  return out;
}

// ESC becomes \E; other control bytes, DEL, bytes from 0x80 up and the backslash itself become
// \xNN, so a literal backslash can't pass for an escape. Example: "\x1b[31m\n" gives "\E[31m\x0a".
std::string visible(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1b) {
      out += "\\E";
    } else if (byte < 0x20 || byte >= 0x7f || c == '\\') {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace runner::terminal::testing
