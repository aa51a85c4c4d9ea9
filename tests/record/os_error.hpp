#pragma once
// How an operating-system error is described in failure messages and notes.

#include <string>
#include <system_error>

namespace kiv_suite {

// How an operating-system error is described in failure messages.
std::string os_error_text(const std::error_code& error);

}  // namespace kiv_suite
