// libFuzzer entry: arbitrary bytes as a compiled description, whose strings
// are then expanded and stripped of padding, and as a capability string of
// their own.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runner/terminal/terminfo_expand.hpp"
#include "runner/terminal/terminfo_padding.hpp"
#include "runner/terminal/terminfo_reader.hpp"

namespace {

using runner::terminal::TerminfoValue;

// Expands one capability with no parameters, one, and nine mixed ones, including a string and both
// 32-bit extremes, sharing one variables object so static variables carry between the runs; the
// result goes to padding stripping even when the expansion failed.
void expand_with_some_params(std::string_view capability) {
  const TerminfoValue none[] = {0};
  const TerminfoValue colour[] = {1};
  const TerminfoValue many[] = {255, -1, 2147483647, std::string("text"), 0, 7, 8, 9, -2147483647};
  runner::terminal::TerminfoVariables variables;
  for (const auto params :
       {std::span<const TerminfoValue>(none, 0), std::span<const TerminfoValue>(colour),
        std::span<const TerminfoValue>(many)}) {
    const auto expansion = runner::terminal::expand_terminfo(capability, params, variables);
    (void)runner::terminal::strip_terminfo_padding(expansion.bytes);
  }
}

}  // namespace

// The same bytes are first parsed as a compiled description, whose strings are expanded, and then
// used directly as a capability string and as padded text; libFuzzer requires the return value of
// 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto read = runner::terminal::parse_terminfo(bytes);
  if (read.description) {
    for (const auto& [name, value] : read.description->strings) expand_with_some_params(value);
  }
  expand_with_some_params(bytes);
  (void)runner::terminal::strip_terminfo_padding(bytes);
  return 0;
}
