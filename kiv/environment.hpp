// What kiv reads from its environment: where the family home is and which
// agent session the caller belongs to.
#pragma once

#include <functional>
#include <string>

#include "kiv/sys.hpp"

namespace kiv {

struct Environment {
  std::string family_home;  // QEL_HOME, else $HOME/.qel, else $USERPROFILE/.qel
  std::string session_id;   // KIV_SESSION_ID, empty when unset
};

// Looks a variable up like getenv: nullptr when unset.
using EnvLookup = std::function<const char*(const char*)>;

// Fails when no family home can be found (QEL_HOME, HOME and USERPROFILE all
// unset or empty).
Result<Environment> read_environment(const EnvLookup& lookup);

}  // namespace kiv
