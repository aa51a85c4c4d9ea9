// Finds the caller's own perch when a command is not given it: the perch
// whose record carries the caller's session id (KIV_SESSION_ID).
#pragma once

#include <optional>
#include <string>

#include "kiv/perch_store.hpp"

namespace kiv {

inline constexpr std::string_view kResolutionFailure = "Could not determine your perch";

struct Resolution {
  std::optional<std::string> id;
  std::string problem;  // why no id was found, when none was
};

// Among the perches recorded for `session_id`, a single non-worker perch
// wins; failing that, a single worker perch. None, or several equal
// candidates, is a failure, because guessing would send as someone else.
Resolution resolve_own_perch(const PerchStore& store, const std::string& session_id);

}  // namespace kiv
