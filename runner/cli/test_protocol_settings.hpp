#pragma once
// The run settings of Bazel's test protocol (TEST_SHARD_STATUS_FILE,
// TEST_PREMATURE_EXIT_FILE, TEST_TMPDIR, TEST_UNDECLARED_OUTPUTS_DIR) and
// KIVTEST_KEEP_HOMES, which keeps failed tests' homes outside Bazel. Read
// with the other run settings (run_settings.hpp); an empty value counts as
// unset.

#include "runner/base/environment.hpp"
#include "runner/base/run_options.hpp"

namespace runner {

// Sets the status and premature-exit files of `settings`, the folder for
// temporary homes (TEST_TMPDIR) and the folder for the homes of failed tests
// (KIVTEST_KEEP_HOMES, else TEST_UNDECLARED_OUTPUTS_DIR). Folders are made
// absolute against the current directory.
void read_test_protocol_settings(const Environment& env, RunSettings& settings);

}  // namespace runner
