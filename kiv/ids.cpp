/*
 * Validates perch and sender ids against a small ASCII alphabet and builds error messages that
 * show the offending id with unprintable bytes escaped. It also recognises the worker naming, "-w"
 * followed by trailing digits. invalid_id_message takes its reason from id_problem, so the message
 * and the check agree on what is wrong.
 */
#include "kiv/ids.hpp"

#include <cstdio>

namespace kiv {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_id_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '_' || c == '.'; }

// Backslash is escaped as well, so \x in the output always marks an escaped byte; a newline, for
// example, becomes \x0a.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      out.push_back(c);
    } else {
      char escaped[5];
      // Four characters plus the terminator fit escaped[5], since byte is at most 0xff.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out;
}

}  // namespace

std::string id_problem(std::string_view id) {
  if (id.empty()) return "it is empty";
  // Length is checked before characters, so a 65-byte id of bad characters reports its length.
  if (id.size() > kMaxIdLength) return "it is longer than 64 characters";
  for (const char c : id) {
    if (!is_id_char(c)) return "only letters, digits, '-', '_' and '.' are allowed";
  }
  // This check comes after the character scan, so "." and ".." are reported as starting with '.'.
  if (id.front() == '.') return "it starts with '.'";
  // A leading '-' would read as an option to every command that takes ids.
  if (id.front() == '-') return "it starts with '-'";
  return {};
}

std::string invalid_id_message(std::string_view what, std::string_view id) {
  std::string message = "invalid ";
  message += what;
  message += " '";
  // At most 128 bytes of the id are shown, followed by "..." when it was cut; a 300-byte id shows
  // its first 128.
  message += printable(id.substr(0, 2 * kMaxIdLength));
  if (id.size() > 2 * kMaxIdLength) message += "...";
  message += "': ";
  message += id_problem(id);
  return message;
}

bool has_worker_suffix(std::string_view id) {
  std::size_t digits = 0;
  while (digits < id.size() && id[id.size() - 1 - digits] >= '0' &&
         id[id.size() - 1 - digits] <= '9') {
    ++digits;
  }
  // At least one digit and room for "-w" before them are needed; for "a-w12" there are 2 digits
  // and "-w" is checked at index 1.
  if (digits == 0 || id.size() < digits + 2) return false;
  return id.substr(id.size() - digits - 2, 2) == "-w";
}

}  // namespace kiv
