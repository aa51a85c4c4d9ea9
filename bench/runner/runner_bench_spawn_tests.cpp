// 500 tests that each start /bin/true and drain its output.
#include <cstdio>
#include <string>

#include "bench/runner/spawn_true.hpp"
#include "runner/base/test_failure.hpp"
#include "runner/entry.hpp"

int main(int argc, char** argv) {
  constexpr int kTests = 500;
  runner::TestTable table;
  for (int i = 0; i < kTests; ++i) {
    char name[32];
    // Zero-padded names, spawn_000 to spawn_499, sort in the same order as they are built.
    std::snprintf(name, sizeof name, "spawn_%03d", i);
    runner::TestEntry entry;
    entry.desc.name = name;
    entry.desc.test_type = runner::TestType::kIntegration;
    // A nonzero status fails the test, including -1 when the child could not be started or waited
    // for.
    entry.fn = [] {
      if (runner_bench::run_true_and_drain() != 0) runner::fail("/bin/true did not exit with 0");
    };
    table.push_back(std::move(entry));
  }
  runner::test_main_static(table, argc, argv);
  return 0;
}
