#include "runner/run_coordinator.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "runner/base/fatal_error.hpp"
#include "runner/base/run_tally.hpp"
#include "runner/report/log_lines.hpp"
#include "runner/result_channel.hpp"
#include "runner/selection.hpp"
#include "runner/sharding.hpp"
#include "runner/shuffle.hpp"
#include "runner/test_execution.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

struct QueuedTest {
  TestId id = 0;
  TestEntry entry;
};

std::uint64_t draw_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (ns < 0) throw FatalError("Failed to get system time: the clock is before 1970-01-01");
  return static_cast<std::uint64_t>(ns);
}

// The state of one run, owned by the coordinating thread.
class Run {
 public:
  Run(const RunOptions& options, report::ReportWriter& writer, OutputSink* log_file,
      const RunSurroundings& surroundings, std::size_t test_count)
      : options_(options),
        writer_(writer),
        log_file_(log_file),
        surroundings_(surroundings),
        channel_(std::make_shared<ResultChannel>()),
        workers_(test_count) {
    settings_.capture = !options.no_capture;
    settings_.time_options = options.time_options;
    settings_.force_ignore = options.bench && !options.run_tests;
    settings_.bench_mode = options.bench;
    settings_.stack_size = options.run.stack_size;
    tally_.show_output = options.show_output;
    tally_.passed_list.reserve(test_count);
  }

  RunTally& tally() { return tally_; }

  // Both loops return false when fail-fast stopped them early.
  bool serial_loop(const std::vector<QueuedTest>& tests) {
    for (const QueuedTest& test : tests) {
      if (!run_one_serially(test, settings_)) return false;
    }
    return true;
  }

  bool parallel_loop(const std::vector<QueuedTest>& tests, std::size_t threads) {
    struct Deadline {
      TestId id;
      const TestDescriptor* desc;
      Clock::time_point at;
    };
    std::vector<bool> running(workers_.size(), false);
    std::size_t running_count = 0;
    std::deque<Deadline> deadlines;
    auto next = tests.begin();
    while (running_count > 0 || next != tests.end()) {
      while (running_count < threads && next != tests.end()) {
        const QueuedTest& test = *next++;
        deadlines.push_back({test.id, &test.entry.desc, Clock::now() + long_running_after()});
        writer_.test_started(test.entry.desc);
        workers_[test.id] = start_test(test.entry, test.id, settings_, channel_);
        running[test.id] = true;
        ++running_count;
      }
      std::optional<TestResult> received;
      while (!received) {
        if (deadlines.empty()) {
          received = channel_->receive();
          break;
        }
        received = channel_->receive_until(deadlines.front().at);
        // A test whose result is in hand has finished, even when its
        // deadline passed while the result was on its way.
        if (received) running[received->id] = false;
        const auto now = Clock::now();
        while (!deadlines.empty() && deadlines.front().at <= now) {
          const Deadline expired = deadlines.front();
          deadlines.pop_front();
          if (running[expired.id]) writer_.test_still_running(*expired.desc);
        }
      }
      running[received->id] = false;
      --running_count;
      if (!finish(join_test(workers_[received->id], std::move(*received)))) return false;
    }
    return true;
  }

  bool run_benchmarks(const std::vector<QueuedTest>& benches) {
    ExecutionSettings bench_settings = settings_;
    bench_settings.force_ignore = false;
    for (const QueuedTest& bench : benches) {
      if (!run_one_serially(bench, bench_settings)) return false;
    }
    return true;
  }

 private:
  std::chrono::nanoseconds long_running_after() const { return surroundings_.long_running_after; }

  bool run_one_serially(const QueuedTest& test, const ExecutionSettings& settings) {
    writer_.test_started(test.entry.desc);
    std::optional<WorkerThread> worker = start_test(test.entry, test.id, settings, channel_);
    // With one test at a time the worker's end implies its result is in the
    // channel (it sends, then ends), so waiting for the end first costs one
    // sleep per test instead of two: the receive below never blocks.
    const bool raised_late = worker ? worker->join() : false;
    TestResult result = channel_->receive();
    return finish(apply_join_rule(raised_late, std::move(result)));
  }

  // Logs, reports and counts one joined result; false when fail-fast says stop.
  bool finish(TestResult result) {
    const bool stop = options_.fail_fast && result.outcome.is_failure();
    if (log_file_) log_file_->write(report::log_line(result));
    writer_.test_finished(result, tally_);
    tally_.record(std::move(result));
    return !stop;
  }

  const RunOptions& options_;
  report::ReportWriter& writer_;
  OutputSink* log_file_;
  const RunSurroundings& surroundings_;
  ExecutionSettings settings_;
  std::shared_ptr<ResultChannel> channel_;
  std::vector<std::optional<WorkerThread>> workers_;  // by test id
  RunTally tally_;
};

}  // namespace

bool run_tests(const RunOptions& options, const TestTable& table, report::ReportWriter& writer,
               OutputSink* log_file, const RunSurroundings& surroundings) {
  const auto start = Clock::now();
  std::vector<TestEntry> selected = select_tests(table, options);
  // Other shards' tests count as filtered out.
  if (options.run.shard) selected = keep_shard(std::move(selected), *options.run.shard);
  const std::size_t selected_count = selected.size();

  std::vector<QueuedTest> tests;
  std::vector<QueuedTest> benches;
  tests.reserve(selected_count);
  for (std::size_t i = 0; i < selected_count; ++i) {
    QueuedTest queued{i, std::move(selected[i])};
    if (options.bench && queued.entry.kind == EntryKind::kBenchmark) {
      benches.push_back(std::move(queued));
    } else {
      queued.entry.kind = EntryKind::kTest;
      tests.push_back(std::move(queued));
    }
  }

  Run run(options, writer, log_file, surroundings, selected_count);
  run.tally().total = selected_count;
  run.tally().filtered_out = table.size() - selected_count;

  std::optional<std::uint64_t> seed = options.shuffle_seed;
  if (!seed && options.shuffle) seed = draw_seed();
  writer.run_started(selected_count, seed);
  const std::size_t threads = options.run.thread_count;
  if (seed) {
    shuffle_by_name(tests, *seed,
                    [](const QueuedTest& t) -> std::string_view { return t.entry.desc.name; });
  }

  const bool completed = threads == 1 ? run.serial_loop(tests) : run.parallel_loop(tests, threads);
  if (completed && options.bench) run.run_benchmarks(benches);

  run.tally().elapsed = Clock::now() - start;
  return writer.run_finished(run.tally());
}

void list_tests(const RunOptions& options, const TestTable& table, report::ReportWriter& writer,
                OutputSink* log_file) {
  ListingTally tally;
  writer.listing_started();
  for (const TestEntry& entry : select_tests(table, options)) {
    const std::string_view kind = entry.kind == EntryKind::kTest ? "test" : "benchmark";
    if (entry.kind == EntryKind::kTest) {
      ++tally.tests;
    } else {
      ++tally.benchmarks;
    }
    if (entry.desc.ignore) ++tally.ignored;
    writer.test_listed(entry.desc, kind);
    if (log_file) log_file->write(report::listing_log_line(kind, entry.desc.name));
  }
  writer.listing_finished(tally);
}

}  // namespace runner
