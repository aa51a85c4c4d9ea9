#pragma once
// A terminal that colours text by setting console text attributes rather
// than by writing escape strings. The console's own colours are read once at
// creation and are what reset restores.

#include <cstdint>
#include <memory>

#include "runner/terminal/console_api.hpp"
#include "runner/terminal/terminal.hpp"

namespace runner::terminal {

class ConsoleAttrTerminal final : public Terminal {
 public:
  ConsoleAttrTerminal(OutputSink& out, std::unique_ptr<ConsoleApi> console);

  void write(std::string_view text) override { out_.write(text); }
  void flush() override { out_.flush(); }
  //! Flushes the output, then sets the attribute for `color` over the
  //! default background.
  void set_foreground(std::uint32_t color) override;
  //! Flushes the output, then restores the default colours.
  void reset() override;

  std::uint32_t default_foreground() const { return default_foreground_; }
  std::uint32_t default_background() const { return default_background_; }

 private:
  void apply();

  OutputSink& out_;
  std::unique_ptr<ConsoleApi> console_;
  std::uint32_t default_foreground_ = 7;
  std::uint32_t default_background_ = 0;
  std::uint32_t foreground_ = 7;
  std::uint32_t background_ = 0;
};

}  // namespace runner::terminal
