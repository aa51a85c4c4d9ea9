// A small table for the tests of cmake/KivTestDiscovery.cmake: a passing, a
// failing and an ignored test, a name that begins with a dash and a name made
// of characters that CMake and ctest would otherwise interpret. Built with
// DISCOVERY_TABLE_RENAMED, `alpha_passes` is `alpha_renamed`, which is how a
// test leaves the executable.

#include <string>

#include "runner/base/test_descriptor.hpp"
#include "runner/base/test_failure.hpp"
#include "runner/entry.hpp"

namespace {

runner::TestEntry entry(std::string name, void (*body)(), bool ignore = false) {
  runner::TestEntry e;
  e.desc.name = std::move(name);
  e.desc.ignore = ignore;
  e.desc.source_file = "tests/discovery/discovery_table.cpp";
  e.desc.test_type = runner::TestType::kIntegration;
  e.fn = body;
  return e;
}

void passes() {}
void fails() { runner::fail("beta_fails fails on purpose"); }

}  // namespace

int main(int argc, char** argv) {
#ifdef DISCOVERY_TABLE_RENAMED
  const char* alpha = "alpha_renamed";
#else
  const char* alpha = "alpha_passes";
#endif
  // In byte order, as the runner expects.
  runner::TestTable table = {
      entry("-dash_first", passes),
      entry(alpha, passes),
      entry("beta_fails", fails),
      entry("gamma_ignored", fails, true),
      entry("odd name; [x] ]=] ]] $dollar ${var} \"quote\" \\back", passes),
  };
  runner::test_main_static(table, argc, argv);
  return 0;
}
