/*
 * Picks the caller's own perch by scanning every stored record for the caller's session id and
 * splitting the matches into workers and non-workers. Non-workers are preferred; a single
 * candidate in the preferred group wins, and otherwise the Resolution carries a problem text,
 * listing the tied ids when there are several.
 */
#include "kiv/identity.hpp"

#include <vector>

namespace kiv {
namespace {

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ", ";
    out += id;
  }
  return out;
}

}  // namespace

Resolution resolve_own_perch(const PerchStore& store, const std::string& session_id) {
  if (session_id.empty()) return {std::nullopt, "KIV_SESSION_ID is not set"};
  std::vector<std::string> listeners;
  std::vector<std::string> workers;
  for (const auto& id : store.ids()) {
    const auto record = store.read_record(id);
    if (!record.is_ok() || record.value->session_id != session_id) continue;
    (is_worker(*record.value) ? workers : listeners).push_back(id);
  }
  const auto& candidates = listeners.empty() ? workers : listeners;
  if (candidates.size() == 1) return {candidates.front(), {}};
  if (candidates.empty())
    return {std::nullopt, "no perch is recorded for session '" + session_id + "'"};
  return {std::nullopt,
          "session '" + session_id + "' has several perches (" + join(candidates) + ")"};
}

}  // namespace kiv
