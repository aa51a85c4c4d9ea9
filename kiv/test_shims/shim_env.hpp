// Environments that load one of the test shims (kiv/test_shims) into kiv.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace kiv::testing {

// `env` with `shim` preloaded and the shim's `settings` ("NAME=value") added.
inline std::vector<std::string> with_shim(std::vector<std::string> env, const char* shim,
                                          std::initializer_list<std::string> settings = {}) {
  env.push_back(std::string("LD_PRELOAD=") + shim);
  // A sanitized kiv checks that its sanitizer runtime is the first library
  // loaded; a preloaded shim comes before it, which is harmless here.
  env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

}  // namespace kiv::testing
