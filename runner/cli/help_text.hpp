#pragma once
// The runner's help text.

#include <string>
#include <string_view>

namespace runner {

// The whole help text: usage line, option rows and the explanations below
// them. `program` is the first process argument ("..." when there is none).
std::string help_text(std::string_view program);

}  // namespace runner
