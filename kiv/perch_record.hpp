// The perch record kept in <perch>/info.json: one line of compact JSON.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "kiv/sys.hpp"

namespace kiv {

inline constexpr std::string_view kStateListener = "listener";
inline constexpr std::string_view kStateWorking = "working";
inline constexpr std::string_view kStateSignedOff = "signed-off";

struct PerchRecord {
  std::string kiv_id;
  std::int64_t pid = 0;  // the process that asked for the perch (the caller of kiv)
  std::string mode = "listen";
  std::string started;  // RFC 3339 UTC, e.g. 2026-01-01T00:00:00Z
  std::string session_id;
  std::string state = std::string(kStateListener);

  bool operator==(const PerchRecord&) const = default;
};

// The record as compact one-line JSON, members in a fixed order, no newline.
std::string write_record_text(const PerchRecord& record);

// Reads a record. `kiv_id` is required; other members default when absent;
// unknown members are ignored. A member of the wrong type is an error.
Result<PerchRecord> parse_record(std::string_view text);

// `when` as RFC 3339 UTC with second precision ("2026-01-01T00:00:00Z").
std::string rfc3339_utc(std::time_t when);

// A worker perch is one whose state is "working" or whose id ends in -w<digits>.
bool is_worker(const PerchRecord& record);

}  // namespace kiv
