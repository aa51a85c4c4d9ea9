#include "runner/entry.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "runner/base/failure_notice.hpp"
#include "runner/base/fatal_error.hpp"
#include "runner/base/fixture_settings.hpp"
#include "runner/base/output_capture.hpp"
#include "runner/base/utf8.hpp"
#include "runner/cli/command_line.hpp"
#include "runner/cli/run_settings.hpp"
#include "runner/report/make_writer.hpp"
#include "runner/run_coordinator.hpp"
#include "runner/terminal/colour_choice.hpp"
#include "runner/terminal/terminal.hpp"
#include "runner/test_protocol_files.hpp"

namespace runner {
namespace {

constexpr int kFailureStatus = 101;

// Text for the error stream; a broken error stream has nowhere to report to.
void write_error(OutputSink& err, const std::string& text) {
  try {
    err.write(text);
    err.flush();
  } catch (const IoError&) {
  }
}

std::unique_ptr<OutputSink> open_log_file(const RunOptions& options) {
  if (!options.logfile) return nullptr;
  return std::make_unique<FileSink>(*options.logfile);
}

void list(const RunOptions& options, const TestTable& table, RunContext& ctx) {
  auto writer = report::make_listing_writer(options.format,
                                            std::make_unique<terminal::PlainTerminal>(ctx.out));
  const auto log_file = open_log_file(options);
  list_tests(options, table, *writer, log_file.get());
}

bool run(const RunOptions& options, const TestTable& table, RunContext& ctx) {
  const bool colour =
      terminal::use_colour(options.color, options.no_capture, ctx.out.is_terminal());
  std::unique_ptr<terminal::Terminal> terminal =
      colour ? terminal::choose_terminal(ctx.out, ctx.env)
             : std::make_unique<terminal::PlainTerminal>(ctx.out);
  report::WriterSettings settings;
  settings.use_color = colour;
  settings.multi_threaded = options.run.thread_count > 1;
  settings.time_options = options.time_options;
  auto writer = report::make_run_writer(options.format, std::move(terminal), settings);
  const auto log_file = open_log_file(options);
  return run_tests(options, table, *writer, log_file.get(), {ctx.long_running_after});
}

int run_or_list(const std::vector<std::string>& args, const TestTable& table, RunContext& ctx) {
  CommandLineResult parsed = parse_command_line(args, ctx.env, ctx.out);
  if (const auto* error = std::get_if<ParseError>(&parsed)) {
    write_error(ctx.err, "error: " + error->message + "\n");
    return kFailureStatus;
  }
  if (std::holds_alternative<HelpShown>(parsed)) return 0;
  auto& options = std::get<RunOptions>(parsed);
  try {
    if (options.list) {
      list(options, table, ctx);
      return 0;
    }
    if (!options.no_capture) install_capture_hooks();
    options.run = read_run_settings(options, ctx.env);
    set_fixture_settings(options.run.fixtures);
    if (options.run.shard_status_file) touch_shard_status_file(*options.run.shard_status_file);
    const PrematureExitFile premature_exit(options.run.premature_exit_file);
    return run(options, table, ctx) ? 0 : kFailureStatus;
  } catch (const IoError& e) {
    write_error(ctx.err, std::string("error: io error when listing tests: ") + e.what() + "\n");
    return kFailureStatus;
  }
}

}  // namespace

int run_tests_main(const std::vector<std::string>& args, const TestTable& table, RunContext& ctx) {
  try {
    return run_or_list(args, table, ctx);
  } catch (const FatalError& e) {
    write_error(ctx.err, failure_notice_for_current_thread(e.what(), e.where()));
  } catch (const std::exception& e) {
    // Anything else escaping the runner is a fault of its own; report it the
    // same way rather than ending in std::terminate.
    write_error(ctx.err,
                failure_notice_for_current_thread(e.what(), runner::SourceLocation::current()));
  }
  return kFailureStatus;
}

void test_main_static(const TestTable& table, int argc, char** argv) {
  FdSink out(STDOUT_FILENO);
  FdSink err(STDERR_FILENO);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) {
    std::string arg(argv[i]);
    if (!is_valid_utf8(arg)) {
      write_error(err,
                  failure_notice_for_current_thread("process argument " + std::to_string(i) +
                                                        " is not valid Unicode: " + utf8_lossy(arg),
                                                    runner::SourceLocation::current()));
      std::exit(kFailureStatus);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
    }
    args.push_back(std::move(arg));
  }
  ProcessEnvironment env;
  RunContext ctx{out, err, env, std::chrono::seconds(60)};
  const int status = run_tests_main(args, table, ctx);
  // A test still running on a detached thread after its time limit is abandoned here.
  if (status != 0) std::exit(kFailureStatus);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace runner
