#include "runner/run_state.hpp"

#include <memory>
#include <string>
#include <utility>

#include "runner/base/output_sink.hpp"

namespace runner {

RunState::RunState(const RunOptions& run_options, report::ReportWriter& report_writer,
                   std::chrono::nanoseconds long_running,
                   std::shared_ptr<ResultChannel> result_channel, std::size_t test_count)
    : options(run_options),
      writer(report_writer),
      long_running_after(long_running),
      channel(result_channel ? std::move(result_channel) : std::make_shared<ResultChannel>()),
      tests(test_count) {
  settings.capture = !options.no_capture;
  settings.time_options = options.time_options;
  settings.force_ignore = options.bench && !options.run_tests;
  settings.bench_mode = options.bench;
  settings.stack_size = options.run.stack_size;
  tally.show_output = options.show_output;
  tally.retries_on = options.run.retries > 0;
  if (options.run.stress.on()) tally.stress.emplace();
  if (tally.show_output) tally.passed_list.reserve(test_count);
}

RunState::~RunState() { join_ending(); }

TestResult RunState::joined(std::optional<WorkerThread>& worker, TestResult received) {
  return take_test_result(worker, std::move(received), ending);
}

void RunState::join_ending() { join_ended(ending, true); }

TestResult RunState::unfinished_result(Started& test, const std::string& message) const {
  TestResult result;
  result.id = test.queued->id;
  result.desc = test.queued->entry.desc;
  result.outcome =
      TestOutcome::failed_with(test.waiting_on ? message + "; " + *test.waiting_on : message);
  if (settings.time_options) result.exec_time = ended_at - test.started_at;
  result.output = std::move(test.output_at_end);
  return result;
}

void RunState::start(const QueuedTest& test, const ExecutionSettings& test_settings) {
  Started& started = tests[test.id];
  started.queued = &test;
  started.settings = &test_settings;
  // A benchmark is measured once.
  const bool measured = test_settings.bench_mode && test.entry.kind == EntryKind::kBenchmark;
  started.allowed_tries = measured ? 1 : 1 + options.run.retries;
  // Running from here: a writer that fails on the start leaves it to be
  // reported as not finished.
  started.started_at = Clock::now();
  started.running = true;
  start_order.push_back(test.id);
  writer.test_started(test.entry.desc);
  start_try(started);
}

void RunState::launch(Started& started, TestId sent_as, std::size_t repetition) {
  started.capture = std::make_shared<CaptureBuffer>();
  started.activity = std::make_shared<TestActivity>(repetition);
  started.started_at = Clock::now();
  started.running = true;
  started.worker = start_test(started.queued->entry, sent_as, *started.settings, channel,
                              &spawn_worker_thread, started.capture, started.activity);
  // Those that ended while this one was being started; the others wait
  // for the next start, or the end of the run.
  join_ended(ending, false);
}

bool RunState::finish(TestResult result) {
  const bool stop = options.fail_fast && result.outcome.is_failure();
  try {
    writer.test_finished(result, tally);
  } catch (const IoError&) {
    // Counted all the same: the writers that still complete their report
    // got this result.
    tally.record(std::move(result));
    throw;
  }
  tally.record(std::move(result));
  return !stop;
}

}  // namespace runner
