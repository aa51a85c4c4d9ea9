#include "runner/report/time_text.hpp"

#include <charconv>
#include <cstddef>
#include <system_error>

#include "runner/report/number_text.hpp"

namespace runner::report {

std::string fixed_seconds(std::chrono::nanoseconds duration, int decimals) {
  // to_chars rounds the exact binary value, so the text does not depend on
  // the C locale or on printf's rounding mode.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, to_seconds(duration),
                                 std::chars_format::fixed, decimals);
  std::string out =
      res.ec == std::errc() ? std::string(buf, static_cast<std::size_t>(res.ptr - buf)) : "0";
  out.push_back('s');
  return out;
}

}  // namespace runner::report
