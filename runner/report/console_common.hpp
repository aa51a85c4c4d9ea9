#pragma once
// Pieces that the pretty and the terse console reports share. Every piece is
// written with one write and then flushed, so text reaches the console as
// soon as it is known.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/base/run_tally.hpp"
#include "runner/terminal/terminal.hpp"

namespace runner::report {

// The console writers' terminal. It alone carries the colour decision: a run
// without colour gets a PlainTerminal, whose colour calls write nothing.
class ConsoleOutput {
 public:
  explicit ConsoleOutput(std::unique_ptr<terminal::Terminal> terminal)
      : terminal_(std::move(terminal)) {}

  //! Writes `text` and flushes.
  void plain(std::string_view text);
  //! Writes `text` in `colour`: set foreground, write, reset, flush.
  void coloured(std::string_view text, terminal::Color colour);
  //! Shows `line` (no line feed) in place of the one the last status() showed,
  //! as a terminal's progress line; plain() and coloured() clear it first.
  void status(std::string_view line);

 private:
  void clear_status();

  std::unique_ptr<terminal::Terminal> terminal_;
  std::size_t status_width_ = 0;  // of the status line shown, 0: none
};

// "\nrunning <count> test(s)[ (shuffle seed: <seed>)]\n"
std::string run_header(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed);

// "test <name> has been running for over 60 seconds\n"
std::string running_long_warning(std::string_view name);

// "<name>: <kind>\n"
std::string listing_line(std::string_view name, std::string_view kind);

// After the failures of a run whose tool runs all went through a launcher
// (`launcher` as the user gave it; empty: none), so that a failure the
// launcher caused is not read as the tool's.
void write_launcher_note(ConsoleOutput& out, const std::string& launcher);

// The captured output of the entries under a title, then their sorted names;
// each try of a test with tries under "---- <name> stdout (try <k> of <n>) ----",
// each kept failed repetition of a stress run under "(repetition <k> of <n>)".
void write_results_section(ConsoleOutput& out, const std::vector<CompletedTest>& entries,
                           std::string_view title);

// What a benchmark result shows in place of a result word (no benchmark
// is registered in this executable): "bench: <median> ns per iteration
// (spread <max - min> ns)".
std::string bench_text(const BenchSummary& bench);

// "\ntest result: <verdict>. <counts>; finished in <elapsed>\n\n", with
// "; <n> flaky" after the counts when retries are on and a test was flaky,
// and the stress run's counts after the time in a stress run.
// After a test's result line: "    leaked: pid <n> <command> (started by
// kiv <args>)" for each process it left running; nothing without a leak.
void write_leaked_lines(ConsoleOutput& out, const TestResult& result);

void write_summary(ConsoleOutput& out, const RunTally& tally);

}  // namespace runner::report
