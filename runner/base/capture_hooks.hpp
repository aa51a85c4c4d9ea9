#pragma once
// The two process-wide hooks that output capture needs: std::cout, std::cerr
// and std::clog dispatch per thread (output_capture.hpp), and a terminate
// handler that first writes the failing thread's captured output to standard
// output, then the failure notice to standard error, and aborts. This file
// sits above output capture and failure notices, which know nothing of it.

namespace runner {

// Installs both hooks. Idempotent.
void install_capture_hooks();

}  // namespace runner
