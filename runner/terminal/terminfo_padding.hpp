#pragma once
// Padding in terminal description strings: "$<5>", "$<2.5*>", "$<20/>" ask
// the sender to pause after the preceding bytes. Terminals of today need no
// pauses and would print the text, so it is removed before output.

#include <string>
#include <string_view>

namespace runner::terminal {

// `bytes` without its well-formed padding specifications; anything else that
// starts with "$<" is kept as it is.
std::string strip_terminfo_padding(std::string_view bytes);

}  // namespace runner::terminal
