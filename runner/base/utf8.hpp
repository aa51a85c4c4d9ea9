#pragma once
// UTF-8 validation and lossy decoding of captured bytes.

#include <string>
#include <string_view>

namespace runner {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD (one replacement
// per maximal invalid subpart, as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

}  // namespace runner
