#pragma once
// Character classes of the ASCII text in terminfo strings, independent of
// the C locale.

namespace runner::terminal {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace runner::terminal
