#pragma once
// Tables for the runner's own tests: the 22 names of the integration suite,
// in their stored order, and small helpers to build entries.

#include <functional>
#include <string>
#include <vector>

#include "runner/base/test_descriptor.hpp"

namespace runner::testing_util {

inline const std::vector<std::string>& suite_names() {
  static const std::vector<std::string> names = {
      "deferred_send_does_not_wake_idle_poll",
      "native_cleanup_session_empty",
      "native_deliver",
      "native_deliver_no_target",
      "native_deliver_with_both_args_backward_compat",
      "native_deliver_without_from_arg_resolution_error",
      "native_list_empty",
      "native_live_commune_with_explicit_id",
      "native_live_commune_without_self_id_resolution_error",
      "native_live_psyche_download_without_self_id_resolution_error",
      "native_live_signoff_with_true_as_first_arg",
      "native_poll_and_deliver",
      "native_reboot_without_id_resolution_error",
      "native_reply",
      "native_reply_without_my_id_resolution_error",
      "native_send_without_from_resolution_error",
      "native_session_resume_empty",
      "native_session_resume_skip_worker",
      "native_setup",
      "native_spool_fallback",
      "native_stop_all",
      "native_stop_nonexistent",
  };
  return names;
}

inline TestEntry make_entry(
    std::string name, std::function<void()> fn = [] {}) {
  TestEntry entry;
  entry.desc.name = std::move(name);
  entry.desc.test_type = TestType::kIntegration;
  entry.fn = std::move(fn);
  return entry;
}

// The suite's names, every test passing at once.
inline TestTable suite_table() {
  TestTable table;
  for (const std::string& name : suite_names()) table.push_back(make_entry(name));
  return table;
}

}  // namespace runner::testing_util
