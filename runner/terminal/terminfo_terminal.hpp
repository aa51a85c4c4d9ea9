#pragma once
// A terminal driven by a terminal description: colours are the escape
// strings of the description's "setaf" and "sgr0" (or "sgr", "op"), written
// into the output without their padding.

#include "runner/terminal/terminal.hpp"
#include "runner/terminal/terminfo_description.hpp"
#include "runner/terminal/terminfo_expand.hpp"

namespace runner::terminal {

class TerminfoTerminal final : public Terminal {
 public:
  TerminfoTerminal(OutputSink& out, TerminfoDescription description);

  void write(std::string_view text) override { out_.write(text); }
  void flush() override { out_.flush(); }
  //! Writes the "setaf" expansion; bright colours 8-15 fall back to 0-7 on
  //! terminals with fewer colours; colours still out of range write nothing.
  void set_foreground(std::uint32_t color) override;
  //! Writes the first of "sgr0", "sgr" (expanded, all parameters 0) and "op"
  //! that exists.
  void reset() override;

  //! The usable number of colours: "colors", or 0 without both "setaf" and
  //! "setab".
  std::uint32_t colours() const { return colours_; }
  const TerminfoDescription& description() const { return description_; }

 private:
  void write_expansion(const std::string& capability, std::span<const TerminfoValue> params);

  OutputSink& out_;
  TerminfoDescription description_;
  TerminfoVariables variables_;
  std::uint32_t colours_ = 0;
};

// The description used under the mintty console when TERM names no readable
// description: "cygwin" with 8 colours.
TerminfoDescription builtin_mintty_description();

}  // namespace runner::terminal
