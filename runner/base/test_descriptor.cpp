#include "runner/base/test_descriptor.hpp"

namespace runner {

// An ignored test gets no mode. Otherwise should-panic wins over compile fail, which wins over
// no_run.
std::optional<std::string> test_mode(const TestDescriptor& desc) {
  if (desc.ignore) return std::nullopt;
  if (desc.should_panic != ShouldPanic::kNo) return std::string("should fail");
  if (desc.compile_fail) return std::string("compile fail");
  if (desc.no_run) return std::string("compile");
  return std::nullopt;
}

}  // namespace runner
