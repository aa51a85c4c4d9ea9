/*
 * Tests ConsoleAttrTerminal against a fake console and a logging sink that append to one shared
 * CallLog, so the order of attribute reads, text writes, flushes and attribute sets can be
 * compared as a single list of strings. Each test builds a fresh log, sink and terminal per case,
 * so every expected list starts with the single "read" done by the constructor. The tables check
 * the attribute-to-palette conversion both ways, and the last two tests run the terminal over the
 * real make_console_api with a StringSink.
 */
#include "runner/terminal/console_attr_terminal.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace runner::terminal {
namespace {

// Records console calls and output flushes in one log, to check their order.
struct CallLog {
  // Entries look like "read", "write <text>", "flush" and "set <decimal attributes>".
  std::vector<std::string> calls;
};

class FakeConsole final : public ConsoleApi {
 public:
  FakeConsole(CallLog& log, std::optional<std::uint16_t> attributes)
      : log_(log), attributes_(attributes) {}
  std::optional<std::uint16_t> text_attributes() override {
    log_.calls.emplace_back("read");
    return attributes_;
  }
  void set_text_attributes(std::uint16_t attributes) override {
    log_.calls.push_back("set " + std::to_string(attributes));
  }

 private:
  CallLog& log_;
  std::optional<std::uint16_t> attributes_;
};

class LoggingSink final : public OutputSink {
 public:
  explicit LoggingSink(CallLog& log) : log_(log) {}
  void write(std::string_view text) override { log_.calls.push_back("write " + std::string(text)); }
  void flush() override { log_.calls.emplace_back("flush"); }

 private:
  CallLog& log_;
};

// The sink is passed by reference and must outlive the returned terminal; the fake console is
// owned by it.
std::unique_ptr<ConsoleAttrTerminal> make_terminal(CallLog& log, LoggingSink& sink,
                                                   std::optional<std::uint16_t> attributes) {
  return std::make_unique<ConsoleAttrTerminal>(sink,
                                               std::make_unique<FakeConsole>(log, attributes));
}

TEST(ConsoleAttrTerminalTest, DefaultsComeFromTheConsoleAttributes) {
  struct Case {
    std::optional<std::uint16_t> attributes;
    std::uint32_t foreground;
    std::uint32_t background;
  };
  // Trace of 0x1e: low nibble 0xe gives colour bits 6, mapped to palette 3, plus 8 for the
  // intensity bit 0x08, giving 11; high nibble 1 maps to palette 4, and 0x80 is clear, so the
  // background stays 4.
  const Case cases[] = {
      {std::nullopt, 7, 0},  // no console: grey on black
      {0x07, 7, 0},          // grey on black
      {0x0f, 15, 0},         // intense grey on black
      {0x1e, 11, 4},         // intense yellow on blue
      {0xf0, 0, 15},         // black on intense grey
      {0x4c, 9, 1},          // intense red on red
      {0x21, 4, 2},          // blue on green
  };
  for (const Case& c : cases) {
    CallLog log;
    LoggingSink sink(log);
    const auto terminal = make_terminal(log, sink, c.attributes);
    // On failure the case's attributes are printed, with 0xffff marking the case where the console
    // returned nothing.
    EXPECT_EQ(terminal->default_foreground(), c.foreground) << c.attributes.value_or(0xffff);
    EXPECT_EQ(terminal->default_background(), c.background) << c.attributes.value_or(0xffff);
    // Building the terminal reads the console once and sets nothing.
    EXPECT_EQ(log.calls, std::vector<std::string>{"read"});
  }
}

TEST(ConsoleAttrTerminalTest, ColoursKeepTheConsoleBackgroundAndFlushFirst) {
  struct Case {
    std::optional<std::uint16_t> attributes;
    std::uint32_t colour;
    std::uint16_t expected;
  };
  // Trace of {0x1e, 1}: palette 1 maps to attribute 4, the kept background 4 maps to 16, giving
  // 0x14; for 17, 17 % 8 = 1 gives 4 and 17 > 7 adds 8, giving 12.
  const Case cases[] = {
      {std::nullopt, 1, 4},    // red
      {std::nullopt, 2, 2},    // green
      {std::nullopt, 3, 6},    // yellow
      {std::nullopt, 4, 1},    // blue
      {std::nullopt, 9, 12},   // bright red
      {std::nullopt, 17, 12},  // above 15: colour mod 8, still intense
      {0x1e, 1, 0x14},         // red on the console's blue
      {0x1e, 10, 0x1a},        // bright green on blue
      {0xf0, 3, 0xf6},         // yellow on intense grey
  };
  for (const Case& c : cases) {
    CallLog log;
    LoggingSink sink(log);
    const auto terminal = make_terminal(log, sink, c.attributes);
    terminal->write("before");
    terminal->set_foreground(c.colour);
    // The write goes straight to the sink with no flush; only set_foreground flushes, and it does
    // so before setting the attribute.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"read", "write before", "flush",
                                                   "set " + std::to_string(c.expected)}))
        << "colour " << c.colour;
  }
}

TEST(ConsoleAttrTerminalTest, ResetRestoresTheAttributesItRead) {
  // Every 8-bit attribute value is read, changed and reset, so the read conversion and apply must
  // be exact inverses; e.g. 0x4c reads as 9 on 1 and applies back as 4 + 8 + 64 = 0x4c.
  for (int attributes = 0; attributes < 256; ++attributes) {
    CallLog log;
    LoggingSink sink(log);
    const auto terminal = make_terminal(log, sink, static_cast<std::uint16_t>(attributes));
    terminal->set_foreground(1);
    terminal->reset();
    // Expected log: read, flush, set for colour 1, then reset's flush and set.
    ASSERT_EQ(log.calls.size(), 5u);
    EXPECT_EQ(log.calls[3], "flush");
    EXPECT_EQ(log.calls[4], "set " + std::to_string(attributes));
  }
}

TEST(ConsoleAttrTerminalTest, WithoutAConsoleTheTextStaysPlain) {
  StringSink sink;
  // The test expects default colours 7 on 0 and only "ok" in the sink, so the colour operations
  // add no bytes to the output.
  ConsoleAttrTerminal terminal(sink, make_console_api());
  terminal.set_foreground(2);
  terminal.write("ok");
  terminal.reset();
  terminal.flush();
  EXPECT_EQ(sink.str(), "ok");
  EXPECT_EQ(terminal.default_foreground(), 7u);
  EXPECT_EQ(terminal.default_background(), 0u);
}

TEST(ConsoleAttrTerminalTest, AFailedFlushIsAnIoError) {
  StringSink sink;
  // Both colour operations flush the sink before touching the console, so the failing sink's
  // IoError comes out of each of them.
  sink.fail_after(0);
  ConsoleAttrTerminal terminal(sink, make_console_api());
  EXPECT_THROW(terminal.set_foreground(1), IoError);
  EXPECT_THROW(terminal.reset(), IoError);
}

}  // namespace
}  // namespace runner::terminal
