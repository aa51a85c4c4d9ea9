/*
 * Converts a perch record to and from one line of compact JSON, formats times as RFC 3339 UTC, and
 * decides whether a record is a worker's. write_record_text lays the members out in a fixed order,
 * each string through json_quote, with pid as a bare number. parse_record goes through
 * parse_json_object and then copies each known member with take, so unknown members are ignored
 * and absent ones keep the PerchRecord defaults.
 */
#include "kiv/perch_record.hpp"

#include "kiv/ids.hpp"
#include "kiv/json_object.hpp"

namespace kiv {
namespace {

// Copies a member into `out` when present; false when present with another type.
template <typename T>
bool take(const JsonObject& object, std::string_view name, T& out) {
  // An absent member returns true and leaves `out` at its default. std::get_if matches only the
  // exact alternative, so a string or 1.5 where an integer is wanted fails.
  const auto it = object.find(name);
  if (it == object.end()) return true;
  const T* value = std::get_if<T>(&it->second);
  if (value == nullptr) return false;
  out = *value;
  return true;
}

}  // namespace

// The member order and the absence of spaces must match records written by others, because the
// tests compare the output byte for byte.
std::string write_record_text(const PerchRecord& record) {
  std::string out = "{\"kiv_id\":";
  out += json_quote(record.kiv_id);
  out += ",\"pid\":";
  out += std::to_string(record.pid);
  out += ",\"mode\":";
  out += json_quote(record.mode);
  out += ",\"started\":";
  out += json_quote(record.started);
  out += ",\"session_id\":";
  out += json_quote(record.session_id);
  out += ",\"state\":";
  out += json_quote(record.state);
  out += '}';
  return out;
}

Result<PerchRecord> parse_record(std::string_view text) {
  auto parsed = parse_json_object(text);
  if (!parsed.is_ok()) return Result<PerchRecord>::failure(parsed.error);
  const JsonObject& object = *parsed.value;
  PerchRecord record;
  // take accepts an absent member, so without this check a record with no id would parse with an
  // empty kiv_id.
  if (!object.contains("kiv_id")) return Result<PerchRecord>::failure("record has no kiv_id");
  struct StringMember {
    std::string_view name;
    std::string* target;
  };
  // The table points into `record`, which stays in place until the final move. Its order decides
  // which wrong-typed member is reported first.
  const StringMember strings[] = {{"kiv_id", &record.kiv_id},
                                  {"mode", &record.mode},
                                  {"started", &record.started},
                                  {"session_id", &record.session_id},
                                  {"state", &record.state}};
  for (const auto& member : strings) {
    if (!take(object, member.name, *member.target)) {
      return Result<PerchRecord>::failure("record member '" + std::string(member.name) +
                                          "' is not a string");
    }
  }
  // pid is handled outside the table because its target is std::int64_t, not a string.
  if (!take(object, "pid", record.pid)) {
    return Result<PerchRecord>::failure("record member 'pid' is not an integer");
  }
  return Result<PerchRecord>::success(std::move(record));
}

std::string rfc3339_utc(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  // strftime returns the count of characters written: 20 for a four-digit year, well within 32. It
  // returns 0 when the text does not fit, which gives an empty string.
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, n);
}

bool is_worker(const PerchRecord& record) {
  // Either condition is enough: "plain-w12" in state "listener" counts as a worker.
  return record.state == kStateWorking || has_worker_suffix(record.kiv_id);
}

}  // namespace kiv
