#pragma once
// The runner's own record of thread names: the full test name is kept even
// where the operating system truncates thread names.

#include <string>

namespace runner {

// Names the calling thread (also at the OS level, truncated as needed).
void set_current_thread_name(const std::string& name);

// "main" for the process's main thread, the name given to
// set_current_thread_name(), else "<unnamed>".
std::string current_thread_name();

// The operating system's numeric id of the calling thread.
unsigned long long current_thread_os_id();

}  // namespace runner
