// What recording a tool run in the test's transcript costs, against what
// the tool run itself costs: the fixtures record every run, passing or not,
// so this is what a passing suite pays for transcripts. Target: recording
// costs under 2% of a run of a tool that does nothing (so the suite with
// transcripts stays within 1.02x of one without).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "tests/fixtures/tool_command.hpp"
#include "tests/record/transcript.hpp"

namespace {

// A command as the suite makes them: three variables, a short input.
kiv_suite::ToolCommand typical_command(const std::string& program) {
  kiv_suite::ToolCommand command = kiv_suite::kiv_command(program, "/tmp/.tmpAbCdEf");
  command.arg("send").arg("parent").arg("notifier").env_remove("KIV_SESSION_ID");
  command.stdin_bytes("REAL_MESSAGE\n");
  return command;
}

void BM_RecordAToolRun(benchmark::State& state) {
  const kiv_suite::ToolCommand command = typical_command("/usr/bin/true");
  const std::string err = "SENT:parent\n";
  const std::string out(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    // A test's worth of runs per transcript, as in the suite.
    kiv_suite::Transcript transcript(kiv_suite::Transcript::Clock::now());
    for (int i = 0; i < 4; ++i) {
      const std::size_t run = transcript.begin(command.record(false));
      transcript.end(run, "exit status 0", out, err);
    }
    benchmark::DoNotOptimize(transcript.runs().data());
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_RecordAToolRun)->Arg(0)->Arg(200)->Arg(std::int64_t{64} * 1024);

void BM_RunAToolThatDoesNothing(benchmark::State& state) {
  const kiv_suite::ToolCommand command = typical_command("/usr/bin/true");
  for (auto _ : state) {
    kiv_suite::Outcome<kiv_suite::RunResult> result = command.run();
    benchmark::DoNotOptimize(result.value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunAToolThatDoesNothing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
