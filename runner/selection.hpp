#pragma once
// Which entries of the table a run or a listing covers.

#include <string_view>
#include <vector>

#include "runner/base/run_options.hpp"
#include "runner/base/test_descriptor.hpp"

namespace runner {

// Whether `name` matches `filter`: equal with `exact`, else containing it.
bool name_matches(std::string_view name, std::string_view filter, bool exact);

// The entries that the filters, skip filters, the should-panic exclusion and
// the ignored mode keep, in table order, with ignore flags as the ignored
// mode leaves them.
std::vector<TestEntry> select_tests(const TestTable& table, const RunOptions& options);

}  // namespace runner
