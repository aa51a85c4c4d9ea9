#include "runner/terminal/terminfo_terminal.hpp"

#include "runner/terminal/terminfo_padding.hpp"

namespace runner::terminal {
namespace {

std::uint32_t usable_colours(const TerminfoDescription& description) {
  if (description.string("setaf") == nullptr || description.string("setab") == nullptr) return 0;
  const auto colors = description.number("colors");
  return colors && *colors > 0 ? static_cast<std::uint32_t>(*colors) : 0;
}

}  // namespace

TerminfoTerminal::TerminfoTerminal(OutputSink& out, TerminfoDescription description)
    : out_(out), description_(std::move(description)), colours_(usable_colours(description_)) {}

void TerminfoTerminal::set_foreground(std::uint32_t color) {
  if (color >= 8 && color < 16 && color >= colours_) color -= 8;
  if (color >= colours_) return;
  // colours_ > 0 implies setaf exists, and colours_ <= INT32_MAX.
  const TerminfoValue param = static_cast<std::int32_t>(color);
  write_expansion(*description_.string("setaf"), std::span(&param, 1));
}

// sgr0 and op take no parameters, and such strings are sent as they are:
// some descriptions hold a literal '%' in them ("\E%!1" selects a code
// page), which would not survive the parameter language.
void TerminfoTerminal::reset() {
  if (const std::string* sgr0 = description_.string("sgr0")) {
    out_.write(strip_terminfo_padding(*sgr0));
  } else if (const std::string* sgr = description_.string("sgr")) {
    write_expansion(*sgr, {});
  } else if (const std::string* op = description_.string("op")) {
    out_.write(strip_terminfo_padding(*op));
  }
}

void TerminfoTerminal::write_expansion(const std::string& capability,
                                       std::span<const TerminfoValue> params) {
  TerminfoExpansion expansion = expand_terminfo(capability, params, variables_);
  if (!expansion.ok) throw IoError(expansion.error);
  out_.write(strip_terminfo_padding(expansion.bytes));
}

TerminfoDescription builtin_mintty_description() {
  TerminfoDescription description;
  description.names = {"cygwin"};
  description.numbers.emplace("colors", 8);
  description.strings.emplace("sgr0", "\x1b[0m");
  description.strings.emplace("bold", "\x1b[1m");
  description.strings.emplace("setaf", "\x1b[3%p1%dm");
  description.strings.emplace("setab", "\x1b[4%p1%dm");
  return description;
}

}  // namespace runner::terminal
