#pragma once
// The printf-style conversions of the terminal parameter language:
// %[[:]flags][width[.precision]][doxXs], with flags "-+# " and a leading 0 in
// the width for zero padding. Formatted by hand so that no format string is
// ever built from outside input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runner::terminal {

struct TerminfoFormat {
  bool left = false;       // '-'
  bool plus = false;       // '+'
  bool space = false;      // ' '
  bool alternate = false;  // '#'
  bool zero = false;       // width written with a leading 0
  int width = 0;
  std::optional<int> precision;
  char conversion = 'd';  // one of d o x X s
};

// Formats like printf with an int (d) or unsigned int (o, x, X) argument.
std::string format_terminfo_number(const TerminfoFormat& format, std::int32_t value);

// Formats like printf's %s: precision truncates, width pads with spaces.
std::string format_terminfo_string(const TerminfoFormat& format, std::string_view text);

}  // namespace runner::terminal
