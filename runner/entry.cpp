#include "runner/entry.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "process/orphans.hpp"
#include "runner/base/capture_hooks.hpp"
#include "runner/base/failure_notice.hpp"
#include "runner/base/fatal_error.hpp"
#include "runner/base/fixture_settings.hpp"
#include "runner/base/run_homes.hpp"
#include "runner/base/setting_error.hpp"
#include "runner/base/utf8.hpp"
#include "runner/cli/command_line.hpp"
#include "runner/cli/env_settings.hpp"
#include "runner/cli/run_settings.hpp"
#include "runner/report/fan_out_writer.hpp"
#include "runner/report/github_annotations.hpp"
#include "runner/report/log_writer.hpp"
#include "runner/report/make_writer.hpp"
#include "runner/report/report_files.hpp"
#include "runner/run_coordinator.hpp"
#include "runner/stop_signals.hpp"
#include "runner/test_protocol_files.hpp"

namespace runner {
namespace {

constexpr int kFailureStatus = 101;

using report::FanOutWriter;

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

// In a stress run that failed more repetitions of a test than it keeps:
// "; <n> more failed repetition(s) were not kept (the first 10 of each test are)".
std::string repetitions_left_out_note() {
  const std::size_t left_out = kept_repetitions_left_out();
  if (left_out == 0) return "";
  return "; " + std::to_string(left_out) + " more failed repetition" +
         (left_out == 1 ? " was" : "s were") + " not kept (the first " +
         std::to_string(kStressFailuresKept) + " of each test are)";
}

void list(const RunOptions& options, const TestTable& table, RunContext& ctx) {
  // In a listing the log line follows the console's line.
  FanOutWriter writers;
  writers.add(report::make_listing_writer(options.format, ctx.out));
  if (auto log_file = open_log_file(options)) {
    writers.add(std::make_unique<report::LogWriter>(std::move(log_file)));
  }
  list_tests(options, table, writers);
}

// Every writer of a run, in the order each event reaches them: the report
// files (completed even when the console fails), the log (a test's log line
// comes before its console line), the console, and the annotations that
// follow the console's summary. Opening errors leave no file behind.
void add_run_writers(FanOutWriter& writers, const RunOptions& options, RunContext& ctx) {
  std::vector<std::unique_ptr<report::ReportFileWriter>> files =
      report::open_report_files(options.run.report_files);
  std::unique_ptr<OutputSink> log_file;
  try {
    log_file = open_log_file(options);
  } catch (const IoError&) {
    for (const auto& file : files) file->discard();
    throw;
  }
  for (auto& file : files) writers.add(std::move(file), FanOutWriter::Role::kReportFile);
  if (log_file) writers.add(std::make_unique<report::LogWriter>(std::move(log_file)));
  report::WriterSettings settings;
  // A stress run's line of a test comes whole at its end, after its last
  // repetition, as in a parallel run.
  settings.multi_threaded = options.run.thread_count > 1 || options.run.stress.on();
  settings.stress = options.run.stress.on();
  settings.time_options = options.time_options;
  settings.launcher = options.run.fixtures.tool_launcher_text;
  writers.add(report::make_run_writer(options.format, ctx.out, ctx.env,
                                      {options.color, options.no_capture}, settings));
  if (options.run.github_annotations && report::is_console_format(options.format)) {
    writers.add(std::make_unique<report::AnnotationWriter>(std::make_unique<SinkRef>(ctx.out)));
  }
}

// However a run ends, even by an error: a stop signal that came during it
// decides how the process ends.
class AtRunEnd {
 public:
  AtRunEnd(RunContext& ctx, std::shared_ptr<ResultChannel> channel)
      : ctx_(ctx), channel_(std::move(channel)) {}
  ~AtRunEnd() { ctx_.stopped_by_signal = channel_->stop_signal(); }
  AtRunEnd(const AtRunEnd&) = delete;
  AtRunEnd& operator=(const AtRunEnd&) = delete;

 private:
  RunContext& ctx_;
  std::shared_ptr<ResultChannel> channel_;
};

// However a run ends, what the tools left behind (processes that escaped
// their group) is stopped, and then the homes they may have made again are
// removed. While the stop signals are still watched: a second one ends the
// process through the same steps, never by its default action in between.
class SweepAtRunEnd {
 public:
  explicit SweepAtRunEnd(const RunContext& ctx) : ctx_(ctx) {}
  ~SweepAtRunEnd() {
    if (ctx_.handle_process_signals) process::stop_orphans();
    remove_run_homes_again();
  }
  SweepAtRunEnd(const SweepAtRunEnd&) = delete;
  SweepAtRunEnd& operator=(const SweepAtRunEnd&) = delete;

 private:
  const RunContext& ctx_;
};

RunEnd run(const RunOptions& options, const TestTable& table, RunContext& ctx) {
  FanOutWriter writers;
  add_run_writers(writers, options, ctx);
  auto channel = std::make_shared<ResultChannel>();
  const AtRunEnd at_run_end(ctx, channel);
  // Processes that tools start and leave come back to the runner.
  if (ctx.handle_process_signals) process::become_subreaper();
  // Destroyed before at_run_end reads the channel, so that a signal it took
  // in at the last moment is seen.
  std::optional<StopSignalWatcher> watcher;
  if (ctx.handle_process_signals) watcher.emplace(channel);
  const SweepAtRunEnd sweep(ctx);
  const RunSurroundings surroundings{ctx.long_running_after, channel,
                                     [&writers] { writers.keep_only_report_files(); }};
  return run_tests(options, table, writers, surroundings);
}

// "note: the homes, ... of 2 failed tests are in DIR": the kept tests, called
// failed, flaky, or "failed or flaky" when both are among them.
std::string kept_tests_note(const std::vector<std::string>& kept, const RunEnd& end,
                            const std::filesystem::path& folder) {
  std::size_t flaky = 0;
  for (const std::string& test : kept) {
    if (std::find(end.flaky_tests.begin(), end.flaky_tests.end(), test) != end.flaky_tests.end()) {
      ++flaky;
    }
  }
  const std::string kind = flaky == 0             ? "failed"
                           : flaky == kept.size() ? "flaky"
                                                  : "failed or flaky";
  return "note: the homes, transcripts and replay scripts of " + std::to_string(kept.size()) + " " +
         kind + " test" + (kept.size() == 1 ? "" : "s") + " are in " + folder.string();
}

// Leaves the premature-exit file in place when a stop signal ended the run,
// whatever else (an error) ended it too.
class KeepIfStopped {
 public:
  KeepIfStopped(PrematureExitFile& file, const RunContext& ctx) : file_(file), ctx_(ctx) {}
  ~KeepIfStopped() {
    if (ctx_.stopped_by_signal != 0) file_.keep();
  }
  KeepIfStopped(const KeepIfStopped&) = delete;
  KeepIfStopped& operator=(const KeepIfStopped&) = delete;

 private:
  PrematureExitFile& file_;
  const RunContext& ctx_;
};

int run_or_list(const std::vector<std::string>& args, const TestTable& table, RunContext& ctx) {
  CommandLineResult parsed = parse_command_line(args, ctx.env, ctx.out);
  if (const auto* error = std::get_if<ParseError>(&parsed)) {
    write_error(ctx.err, "error: " + error->message + "\n");
    return kFailureStatus;
  }
  if (std::holds_alternative<HelpShown>(parsed)) return 0;
  auto& options = std::get<RunOptions>(parsed);
  // A console closed by its reader is an I/O error, not the end of the process.
  if (ctx.handle_process_signals) ::signal(SIGPIPE, SIG_IGN);
  try {
    if (options.list) {
      list(options, table, ctx);
      return 0;
    }
    if (!options.no_capture) install_capture_hooks();
    options.run = read_run_settings(options, ctx.env);
    options.run.fixtures.verdict_after_test =
        options.time_options && options.time_options->error_on_excess;
    if (options.run.fixtures.verdict_after_test) {
      options.run.fixtures.time_limits = *options.time_options;
    }
    set_fixture_settings(options.run.fixtures);
    if (options.run.shard_status_file) touch_shard_status_file(*options.run.shard_status_file);
    PrematureExitFile premature_exit(options.run.premature_exit_file);
    // A run stopped by a signal ends by it: not normally.
    const KeepIfStopped keep_if_stopped(premature_exit, ctx);
    forget_kept_tests();  // those of earlier runs of this process
    const RunEnd end = run(options, table, ctx);
    if (const std::vector<std::string> kept = tests_kept();
        !kept.empty() && options.run.fixtures.keep_homes_dir) {
      write_error(ctx.err, kept_tests_note(kept, end, *options.run.fixtures.keep_homes_dir) +
                               repetitions_left_out_note() + "\n");
    }
    for (const std::string& note : not_kept_notes()) write_error(ctx.err, note + "\n");
    return end.success ? 0 : kFailureStatus;
  } catch (const SettingError& e) {
    write_error(ctx.err, std::string("error: ") + e.what() + "\n");
    return kFailureStatus;
  } catch (const report::ReportFileError& e) {
    write_error(ctx.err, std::string("error: ") + e.what() + "\n");
    return kFailureStatus;
  } catch (const IoError& e) {
    write_error(ctx.err, std::string("error: io error when listing tests: ") + e.what() + "\n");
    return kFailureStatus;
  }
}

// Ends the process without running static destructors: worker threads that
// a run left behind may still use what they would destroy.
[[noreturn]] void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

int run_tests_main(const std::vector<std::string>& args, const TestTable& table, RunContext& ctx) {
  set_backtrace_requested(backtrace_from_env(ctx.env));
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
  ProcessEnvironment env;
  set_backtrace_requested(backtrace_from_env(env));
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) {
    std::string arg(argv[i]);
    if (!is_valid_utf8(arg)) {
      write_error(err,
                  failure_notice_for_current_thread("process argument " + std::to_string(i) +
                                                        " is not valid Unicode: " + utf8_lossy(arg),
                                                    runner::SourceLocation::current()));
      end_process(kFailureStatus);
    }
    args.push_back(std::move(arg));
  }
  RunContext ctx{out, err, env, std::chrono::seconds(60)};
  ctx.handle_process_signals = true;
  const int status = run_tests_main(args, table, ctx);
  if (ctx.stopped_by_signal != 0) end_by_signal(ctx.stopped_by_signal);
  if (status != 0) end_process(kFailureStatus);
}

}  // namespace runner
