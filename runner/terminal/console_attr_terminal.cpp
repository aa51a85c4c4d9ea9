#include "runner/terminal/console_attr_terminal.hpp"

#include <array>

namespace runner::terminal {
namespace {

// Palette numbers order the colour bits red-green-blue from the lowest bit;
// console attributes order them blue-green-red. Swapping the outer bits
// converts either way.
constexpr std::array<std::uint16_t, 8> kForegroundBits = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<std::uint16_t, 8> kBackgroundBits = {0, 64, 32, 96, 16, 80, 48, 112};
constexpr std::uint16_t kForegroundIntensity = 8;
constexpr std::uint16_t kBackgroundIntensity = 128;

std::uint32_t palette_colour(std::uint16_t bits, std::uint16_t intensity_bit) {
  return kForegroundBits[bits & 7] + ((intensity_bit != 0) ? 8 : 0);
}

}  // namespace

ConsoleAttrTerminal::ConsoleAttrTerminal(OutputSink& out, std::unique_ptr<ConsoleApi> console)
    : out_(out), console_(std::move(console)) {
  if (const auto attributes = console_->text_attributes()) {
    default_foreground_ = palette_colour(*attributes, *attributes & kForegroundIntensity);
    default_background_ = palette_colour(static_cast<std::uint16_t>(*attributes >> 4),
                                         *attributes & kBackgroundIntensity);
  }
  foreground_ = default_foreground_;
  background_ = default_background_;
}

void ConsoleAttrTerminal::set_foreground(std::uint32_t color) {
  foreground_ = color;
  apply();
}

void ConsoleAttrTerminal::reset() {
  foreground_ = default_foreground_;
  background_ = default_background_;
  apply();
}

// Text already written must reach the console in the old colour before the
// attribute changes, hence the flush first.
void ConsoleAttrTerminal::apply() {
  out_.flush();
  const auto attributes = static_cast<std::uint16_t>(
      kForegroundBits[foreground_ % 8] + (foreground_ > 7 ? kForegroundIntensity : 0) +
      kBackgroundBits[background_ % 8] + (background_ > 7 ? kBackgroundIntensity : 0));
  console_->set_text_attributes(attributes);
}

}  // namespace runner::terminal
