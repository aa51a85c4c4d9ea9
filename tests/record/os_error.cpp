/*
 * Formats an OS error code as its message plus errno number.
 */
#include "tests/record/os_error.hpp"

namespace kiv_suite {

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (errno " + std::to_string(error.value()) + ")";
}

}  // namespace kiv_suite
