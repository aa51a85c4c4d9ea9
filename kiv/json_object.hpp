// A small reader and writer for flat JSON objects: the perch records. Members
// holding strings or integers are kept; members of any other JSON type are
// checked for well-formedness and then skipped, so records written by newer
// tools still read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "kiv/sys.hpp"

namespace kiv {

// A member value that the reader skipped (float, bool, null, array, object).
struct OtherJson {
  bool operator==(const OtherJson&) const = default;
};

using JsonScalar = std::variant<OtherJson, std::string, std::int64_t>;
using JsonObject = std::map<std::string, JsonScalar, std::less<>>;

// Parses one JSON object (surrounding whitespace allowed, nothing else after
// it). A later duplicate member replaces an earlier one. Errors name the byte
// offset.
Result<JsonObject> parse_json_object(std::string_view text);

// `text` as a JSON string literal, quotes included. Bytes are passed through
// as they are, apart from the escapes JSON requires.
std::string json_quote(std::string_view text);

}  // namespace kiv
