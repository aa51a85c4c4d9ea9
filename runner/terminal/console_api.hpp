#pragma once
// The two calls that the console-attribute terminal makes on the console of
// standard output, behind an interface so that its arithmetic can be tested.

#include <cstdint>
#include <memory>
#include <optional>

namespace runner::terminal {

class ConsoleApi {
 public:
  virtual ~ConsoleApi() = default;
  //! The current text attributes of the standard-output console, or nothing
  //! when there is no such console.
  virtual std::optional<std::uint16_t> text_attributes() = 0;
  //! Sets the text attributes; fails silently without a console.
  virtual void set_text_attributes(std::uint16_t attributes) = 0;
};

// The console of this platform's standard output.
std::unique_ptr<ConsoleApi> make_console_api();

}  // namespace runner::terminal
