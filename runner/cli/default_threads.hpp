#pragma once
// The thread count of a run when --test-threads is absent.

#include <cstddef>

#include "runner/base/environment.hpp"

namespace runner {

// The thread-count variable when set (it must then hold a positive integer,
// else FatalError), else the number of logical processors available to the
// process, else 1.
std::size_t default_thread_count(const Environment& env);

// The number of logical processors this process may run on, or 0 when unknown.
std::size_t available_processors();

}  // namespace runner
