/*
 * Decodes a compiled terminal description held in memory. A header of signed 16-bit little-endian
 * counts comes first, then the names, the boolean bytes, an optional pad byte, the numbers, the
 * string offsets and the string table. All are read strictly in that order through one ByteCursor.
 * Each capability is stored under the standard name for its position, and positions past the known
 * lists are dropped. read_terminfo_file loads a bounded amount of a file into parse_terminfo and
 * adds the path to any error.
 */
#include "runner/terminal/terminfo_reader.hpp"

#include <cstdint>
#include <fstream>
#include <span>

#include "runner/terminal/terminfo_capability_names.hpp"

namespace runner::terminal {
namespace {

// Only the second value switches the numbers to 32 bits. The other sections are read the same way
// for both.
constexpr int kLegacyMagic = 0432;
constexpr int kWideNumbersMagic = 01036;

// Reads little-endian fields front to back; every read is bounds-checked and
// a short read leaves the cursor failed instead of reading past the end.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}

  bool take(std::size_t count, std::string_view& out) {
    // Written as count > size - pos so the check cannot overflow. pos_ never passes the end, and a
    // failed take leaves it unchanged.
    if (count > bytes_.size() - pos_) return false;
    out = bytes_.substr(pos_, count);
    pos_ += count;
    return true;
  }

  bool read_i16(int& out) {
    std::string_view raw;
    if (!take(2, raw)) return false;
    // Converted through uint16 to int16, so bytes FE FF read as -2 and FF FF as -1, the markers
    // that callers skip.
    const auto value = static_cast<std::uint16_t>(byte(raw, 0) | (byte(raw, 1) << 8));
    out = static_cast<std::int16_t>(value);
    return true;
  }

  bool read_i32(std::int32_t& out) {
    std::string_view raw;
    if (!take(4, raw)) return false;
    const std::uint32_t value = byte(raw, 0) | (byte(raw, 1) << 8) | (byte(raw, 2) << 16) |
                                (static_cast<std::uint32_t>(byte(raw, 3)) << 24);
    out = static_cast<std::int32_t>(value);
    return true;
  }

 private:
  // Goes through unsigned char so bytes from 0x80 up are not sign-extended before shifting.
  static std::uint32_t byte(std::string_view raw, std::size_t i) {
    return static_cast<unsigned char>(raw[i]);
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Section sizes, in the order they follow the magic. read_header rejects any negative one, so the
// later casts to size_t cannot produce huge sizes.
struct Header {
  bool wide_numbers = false;
  int names_size = 0;
  int boolean_count = 0;
  int number_count = 0;
  int string_count = 0;
  int string_table_size = 0;
};

TerminfoReadResult failure(std::string message) { return {std::nullopt, std::move(message)}; }

// Returns an error text, or nullopt on success. The five counts are read through a fixed list of
// pointers whose order must match the file layout.
std::optional<std::string> read_header(ByteCursor& cursor, Header& header) {
  int magic = 0;
  if (!cursor.read_i16(magic)) return "file too short for a header";
  if (magic == kWideNumbersMagic) {
    header.wide_numbers = true;
  } else if (magic != kLegacyMagic) {
    return "bad magic number " + std::to_string(magic);
  }
  for (int* field : {&header.names_size, &header.boolean_count, &header.number_count,
                     &header.string_count, &header.string_table_size}) {
    if (!cursor.read_i16(*field)) return "file too short for a header";
    if (*field < 0) return "negative section size in header";
  }
  if (header.names_size == 0) return "empty names section";
  return std::nullopt;
}

// Splits on '|' and always yields at least one entry. "" gives one empty name, and "a||b" keeps an
// empty middle entry.
std::vector<std::string> split_names(std::string_view text) {
  std::vector<std::string> names;
  while (true) {
    const std::size_t bar = text.find('|');
    names.emplace_back(text.substr(0, bar));
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return names;
}

// The name of capability `index`, or empty for one beyond the standard list.
std::string_view name_at(std::span<const std::string_view> names, int index) {
  return static_cast<std::size_t>(index) < names.size() ? names[static_cast<std::size_t>(index)]
                                                        : std::string_view();
}

// All offsets are read before the table because the table follows them in the file. Each
// non-negative offset must lie inside the table and find a NUL there. The search stays within the
// table, so a string never runs into later bytes.
std::optional<std::string> read_strings(ByteCursor& cursor, const Header& header,
                                        TerminfoDescription& description) {
  std::vector<int> offsets(static_cast<std::size_t>(header.string_count));
  for (int& offset : offsets) {
    if (!cursor.read_i16(offset)) return "file too short for the string offsets";
  }
  std::string_view table;
  if (!cursor.take(static_cast<std::size_t>(header.string_table_size), table)) {
    return "file too short for the string table";
  }
  const auto names = terminfo::string_names();
  for (int i = 0; i < header.string_count; ++i) {
    const int offset = offsets[static_cast<std::size_t>(i)];
    if (offset < 0) continue;  // -1 absent, -2 cancelled
    if (static_cast<std::size_t>(offset) >= table.size()) {
      return "string " + std::to_string(i) + " starts outside the string table";
    }
    const std::size_t end = table.find('\0', static_cast<std::size_t>(offset));
    if (end == std::string_view::npos) {
      return "string " + std::to_string(i) + " is not terminated";
    }
    const std::string_view name = name_at(names, i);
    if (!name.empty()) {
      description.strings.emplace(name, table.substr(static_cast<std::size_t>(offset),
                                                     end - static_cast<std::size_t>(offset)));
    }
  }
  return std::nullopt;
}

}  // namespace

TerminfoReadResult parse_terminfo(std::string_view bytes) {
  ByteCursor cursor(bytes);
  Header header;
  if (auto error = read_header(cursor, header)) return failure(*error);

  TerminfoDescription description;
  std::string_view names;
  if (!cursor.take(static_cast<std::size_t>(header.names_size), names)) {
    return failure("file too short for the names section");
  }
  // The names end at the first NUL. Bytes after it inside names_size are ignored.
  const std::size_t names_end = names.find('\0');
  if (names_end == std::string_view::npos) return failure("names section is not terminated");
  description.names = split_names(names.substr(0, names_end));

  std::string_view flags;
  if (!cursor.take(static_cast<std::size_t>(header.boolean_count), flags)) {
    return failure("file too short for the booleans");
  }
  const auto boolean_names = terminfo::boolean_names();
  for (int i = 0; i < header.boolean_count; ++i) {
    const std::string_view name = name_at(boolean_names, i);
    // Only byte value 1 sets a flag; 0 and any other value leave it unset.
    if (flags[static_cast<std::size_t>(i)] == 1 && !name.empty()) {
      description.booleans.emplace(name, true);
    }
  }
  // Numbers start on an even offset.
  if ((header.names_size + header.boolean_count) % 2 != 0) {
    // The header is 12 bytes, so an odd total of names and booleans needs one pad byte. For
    // example, 27 + 4 = 31 skips one byte.
    std::string_view pad;
    if (!cursor.take(1, pad)) return failure("file too short for the numbers");
  }

  const auto number_names = terminfo::number_names();
  for (int i = 0; i < header.number_count; ++i) {
    std::int32_t value = 0;
    bool ok = false;
    if (header.wide_numbers) {
      ok = cursor.read_i32(value);
    } else {
      int narrow = 0;
      ok = cursor.read_i16(narrow);
      value = narrow;
    }
    if (!ok) return failure("file too short for the numbers");
    const std::string_view name = name_at(number_names, i);
    // Negative values, the absent and cancelled markers, are not stored in either width.
    if (value >= 0 && !name.empty()) description.numbers.emplace(name, value);
  }

  if (auto error = read_strings(cursor, header, description)) return failure(*error);
  // Whatever follows (the extended capabilities) is not needed here.
  return {std::move(description), {}};
}

TerminfoReadResult read_terminfo_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure("cannot open " + path.string());
  std::string bytes;
  char chunk[8192];
  // Stops once more than the cap has been read, so a huge file is not loaded whole. gcount still
  // catches the final short chunk, even though read fails at end of file. A file of exactly the
  // cap is accepted.
  while (bytes.size() <= kMaxTerminfoFileSize && in.read(chunk, sizeof chunk).gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  // bad() signals a real read error. The failbit set on reaching the end is expected and ignored.
  if (in.bad()) return failure("cannot read " + path.string());
  if (bytes.size() > kMaxTerminfoFileSize) {
    return failure(path.string() + ": too large for a terminal description");
  }
  TerminfoReadResult result = parse_terminfo(bytes);
  // Only parse errors get the path prefix here; the open, read and size errors already include it.
  if (!result.description) result.error = path.string() + ": " + result.error;
  return result;
}

}  // namespace runner::terminal
