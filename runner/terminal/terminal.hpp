#pragma once
// The object between a console writer and standard output: plain text plus
// "set foreground colour" and "reset". Colours are palette numbers: red 1,
// green 2, yellow 3; 8-15 are the bright variants.

#include <cstdint>
#include <memory>
#include <string_view>

#include "runner/base/environment.hpp"
#include "runner/base/output_sink.hpp"

namespace runner::terminal {

enum class Color : std::uint8_t { kRed = 1, kGreen = 2, kYellow = 3 };

class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual void write(std::string_view text) = 0;
  virtual void flush() = 0;
  //! Sets the foreground colour; a colour the terminal cannot show is skipped.
  virtual void set_foreground(std::uint32_t color) = 0;
  //! Restores the default colours.
  virtual void reset() = 0;
};

// Passes text through and writes nothing for the colour operations.
class PlainTerminal final : public Terminal {
 public:
  explicit PlainTerminal(OutputSink& out) : out_(out) {}
  void write(std::string_view text) override { out_.write(text); }
  void flush() override { out_.flush(); }
  void set_foreground(std::uint32_t) override {}
  void reset() override {}

 private:
  OutputSink& out_;
};

// Chooses the terminal object for `out` from the environment (TERM,
// TERMINFO, TERMINFO_DIRS, MSYSCON, HOME). Never returns null.
std::unique_ptr<Terminal> choose_terminal(OutputSink& out, const Environment& env);

}  // namespace runner::terminal
