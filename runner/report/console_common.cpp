/*
 * Implements the shared console pieces. ConsoleOutput wraps a Terminal and tracks the width of the
 * status line, which plain and coloured output erase before writing. The free functions build the
 * header, listing, results, benchmark and summary text. write_results_section prints each entry's
 * captured output under try or repetition headings, then the sorted names, and write_summary adds
 * the flaky, leak and stress parts only when they apply.
 */
#include "runner/report/console_common.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "runner/base/utf8.hpp"
#include "runner/report/stress_text.hpp"
#include "runner/report/time_text.hpp"

namespace runner::report {

void ConsoleOutput::plain(std::string_view text) {
  clear_status();
  terminal_->write(text);
  terminal_->flush();
}

void ConsoleOutput::coloured(std::string_view text, terminal::Color colour) {
  clear_status();
  terminal_->set_foreground(static_cast<std::uint32_t>(colour));
  terminal_->write(text);
  terminal_->reset();
  terminal_->flush();
}

// After "abcd", status("ab") writes "\rab  " and the width stays 4, since the screen still spans
// four cells until clear_status blanks them.
void ConsoleOutput::status(std::string_view line) {
  // Spaces cover what a longer line before it left.
  std::string text = "\r" + std::string(line);
  if (line.size() < status_width_) text.append(status_width_ - line.size(), ' ');
  terminal_->write(text);
  terminal_->flush();
  status_width_ = std::max(status_width_, line.size());  // what is on screen
}

// Blanks the whole recorded width and returns to column 0, so the next text starts at the left; a
// width of 0 means there is nothing to erase.
void ConsoleOutput::clear_status() {
  if (status_width_ == 0) return;
  terminal_->write("\r" + std::string(status_width_, ' ') + "\r");
  status_width_ = 0;
}

// A count of 1 gives "test" and any other count "tests"; 2 tests with seed 7 give "\nrunning 2
// tests (shuffle seed: 7)\n".
std::string run_header(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  std::string text =
      "\nrunning " + std::to_string(test_count) + (test_count == 1 ? " test" : " tests");
  if (shuffle_seed) text += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  text += "\n";
  return text;
}

std::string running_long_warning(std::string_view name) {
  // The runner warns at a fixed 60 seconds, so the number is not measured.
  return "test " + std::string(name) + " has been running for over 60 seconds\n";
}

std::string listing_line(std::string_view name, std::string_view kind) {
  return std::string(name) + ": " + std::string(kind) + "\n";
}

// The heading is written twice: once before the output blocks and once before the list of names.
void write_results_section(ConsoleOutput& out, const std::vector<CompletedTest>& entries,
                           std::string_view title) {
  const std::string heading = "\n" + std::string(title) + ":\n";
  out.plain(heading);

  std::string block;
  const auto add_block = [&block](const std::string& name, const std::string& output,
                                  const std::string& which_try) {
    // A try or output with no text gets no block, so a test without captured output appears only
    // in the name list.
    if (output.empty()) return;
    block += "---- " + name + " stdout" + which_try + " ----\n";
    block += utf8_lossy(output);
    block += "\n";
  };
  for (const CompletedTest& entry : entries) {
    // A stress run heads each kept failure by its repetition and skips both branches below; a line
    // counting the failures not kept follows.
    if (entry.repetitions_run > 0) {
      for (std::size_t i = 0; i < entry.tries.size(); ++i) {
        add_block(entry.desc.name, entry.tries[i],
                  repetition_heading(entry.repetitions[i], entry.repetitions_run));
      }
      if (entry.failed_left_out > 0) {
        block += repetitions_left_out_line(entry.desc.name, entry.failed_left_out) + "\n";
      }
      continue;
    }
    if (entry.tries.empty()) {
      add_block(entry.desc.name, entry.output, "");
      continue;
    }
    // tries holds the earlier failed tries and output holds the last one, so 2 tries with
    // allowed_tries 3 give (try 1 of 3), (try 2 of 3) and (try 3 of 3).
    const std::string of = " of " + std::to_string(entry.allowed_tries) + ")";
    for (std::size_t i = 0; i < entry.tries.size(); ++i) {
      add_block(entry.desc.name, entry.tries[i], " (try " + std::to_string(i + 1) + of);
    }
    add_block(entry.desc.name, entry.output,
              " (try " + std::to_string(entry.tries.size() + 1) + of);
  }
  // All blocks are gathered and written in one plain() call, after a blank line.
  if (!block.empty()) out.plain("\n" + block);

  out.plain(heading);
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const CompletedTest& entry : entries) names.emplace_back(entry.desc.name);
  // string_view compares with char_traits<char>, which orders by unsigned
  // byte value, so the list is in byte order whatever the signedness of char.
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string_view name : names) {
    list += "    ";
    list += name;
    list += "\n";
  }
  if (!list.empty()) out.plain(list);
}

std::string bench_text(const BenchSummary& bench) {
  const auto whole = [](double ns) {
    char buf[400];
    // Fixed notation with 0 decimals rounds to a whole number, and 400 bytes hold even the largest
    // double written out (309 digits); a failed conversion shows 0.
    const auto res = std::to_chars(buf, buf + sizeof buf, ns, std::chars_format::fixed, 0);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
  };
  return "bench: " + whole(bench.median_ns) + " ns per iteration (spread " +
         whole(bench.deviation_ns) + " ns)";
}

void write_launcher_note(ConsoleOutput& out, const std::string& launcher) {
  if (launcher.empty()) return;
  out.plain("note: every tool run went through the launcher `" + launcher + "`\n");
}

void write_leaked_lines(ConsoleOutput& out, const TestResult& result) {
  for (const LeakedProcess& process : all_leaked(result)) out.plain(leaked_line(process) + "\n");
}

void write_summary(ConsoleOutput& out, const RunTally& tally) {
  out.plain("\ntest result: ");
  if (tally.succeeded()) {
    out.coloured("ok", terminal::Color::kGreen);
  } else {
    out.coloured("FAILED", terminal::Color::kRed);
  }
  // The flaky count appears only when retries are on and it is non-zero, the leak count whenever
  // it is non-zero. For example, 3 passed, 1 failed and 2 flaky with retries on give ". 3 passed;
  // 1 failed; 0 ignored; 0 measured; 0 filtered out; 2 flaky; finished in ...".
  const std::string flaky_count =
      tally.retries_on && tally.flaky != 0 ? "; " + std::to_string(tally.flaky) + " flaky" : "";
  const std::string leaked_count =
      tally.leaked != 0 ? "; " + std::to_string(tally.leaked) + " tests leaked processes" : "";
  out.plain(". " + std::to_string(tally.passed) + " passed; " + std::to_string(tally.failed) +
            " failed; " + std::to_string(tally.ignored) + " ignored; " +
            std::to_string(tally.measured) + " measured; " + std::to_string(tally.filtered_out) +
            " filtered out" + flaky_count + leaked_count + "; finished in " +
            elapsed_text(tally.elapsed) +
            (tally.stress ? stress_summary_text(*tally.stress, tally.elapsed) : "") + "\n\n");
}

}  // namespace runner::report
