// POSIX systems have no attribute console: terminals there are driven by
// escape strings, so reading attributes fails and setting them does nothing.
#include "runner/terminal/console_api.hpp"

namespace runner::terminal {
namespace {

class NoConsoleApi final : public ConsoleApi {
 public:
  std::optional<std::uint16_t> text_attributes() override { return std::nullopt; }
  void set_text_attributes(std::uint16_t) override {}
};

}  // namespace

std::unique_ptr<ConsoleApi> make_console_api() { return std::make_unique<NoConsoleApi>(); }

}  // namespace runner::terminal
