// Perch and sender ids. An id becomes a directory name under the family home,
// so only a small safe alphabet is accepted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv {

inline constexpr std::size_t kMaxIdLength = 64;

// Why `id` is not acceptable, or an empty string when it is. Accepted: 1 to 64
// letters, digits, '-', '_' and '.', not starting with '.' or '-'.
std::string id_problem(std::string_view id);

inline bool is_valid_id(std::string_view id) { return id_problem(id).empty(); }

// "invalid <what> '<id>': <problem>", with unprintable bytes shown as \xNN.
std::string invalid_id_message(std::string_view what, std::string_view id);

// True for ids that end in "-w" followed by one or more digits, the naming of
// worker perches.
bool has_worker_suffix(std::string_view id);

}  // namespace kiv
