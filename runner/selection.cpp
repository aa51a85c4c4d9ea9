/*
 * Picks the entries a run covers: each table entry passes, in turn, the name filters, the skip
 * filters, the should-panic exclusion and the ignored mode, and the entries that pass are copied
 * out in table order.
 */
#include "runner/selection.hpp"

#include <algorithm>

namespace runner {
namespace {

bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
  return std::any_of(filters.begin(), filters.end(),
                     [&](const std::string& f) { return name_matches(name, f, exact); });
}

}  // namespace

// Without exact, an empty filter is found in every name, so it matches all of them.
bool name_matches(std::string_view name, std::string_view filter, bool exact) {
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

std::vector<TestEntry> select_tests(const TestTable& table, const RunOptions& options) {
  std::vector<TestEntry> selected;
  selected.reserve(table.size());
  for (const TestEntry& entry : table) {
    const std::string& name = entry.desc.name;
    // matches_any is false on an empty list, so this check is what makes an empty filter list keep
    // everything rather than nothing.
    if (!options.filters.empty() && !matches_any(name, options.filters, options.exact)) continue;
    if (matches_any(name, options.skip, options.exact)) continue;
    if (options.exclude_should_panic && entry.desc.should_panic != ShouldPanic::kNo) continue;
    if (options.ignored == IgnoredMode::kOnlyIgnored && !entry.desc.ignore) continue;
    selected.push_back(entry);
    if (options.ignored != IgnoredMode::kDefault) selected.back().desc.ignore = false;
  }
  return selected;
}

}  // namespace runner
