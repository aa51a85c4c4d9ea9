// Picks the command named by the first argument and runs it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kiv/environment.hpp"

namespace kiv {

struct Streams {
  int in = 0;
  int out = 1;
  int err = 2;
};

// Runs one kiv invocation (`args` excludes the program name) and returns its
// exit code. `caller_pid` is recorded as the owner of perches it sets up.
int run_kiv(std::span<const std::string> args, const EnvLookup& lookup, Streams streams,
            std::int64_t caller_pid);

}  // namespace kiv
