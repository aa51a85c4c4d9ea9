#pragma once
// The standard capability names of compiled terminal descriptions, in the
// order in which the booleans, numbers and strings are stored (term(5)).

#include <span>
#include <string_view>

namespace runner::terminal::terminfo {

std::span<const std::string_view> boolean_names();
std::span<const std::string_view> number_names();
std::span<const std::string_view> string_names();

}  // namespace runner::terminal::terminfo
