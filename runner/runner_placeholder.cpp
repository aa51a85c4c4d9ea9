// Temporary entry until the runner proper lands.
#include <cstdlib>

#include "runner/entry.hpp"

namespace runner {

int run_tests_main(const std::vector<std::string>&, const TestTable&, RunContext&) { return 101; }

void test_main_static(const TestTable&, int, char**) { std::exit(101); }

}  // namespace runner
