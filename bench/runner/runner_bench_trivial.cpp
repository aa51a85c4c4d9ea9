// 10,000 trivial tests built at run time, all behind one function: the
// runner's own cost per test.
#include <cstdio>
#include <string>

#include "runner/entry.hpp"

int main(int argc, char** argv) {
  constexpr int kTests = 10000;
  runner::TestTable table;
  table.reserve(kTests);
  const std::function<void()> trivial = [] {};
  for (int i = 0; i < kTests; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "trivial_%05d", i);
    runner::TestEntry entry;
    entry.desc.name = name;
    entry.desc.test_type = runner::TestType::kUnit;
    entry.fn = trivial;
    table.push_back(std::move(entry));
  }
  runner::test_main_static(table, argc, argv);
  return 0;
}
