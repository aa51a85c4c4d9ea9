#pragma once
// Text for XML documents: character data that XML 1.0 accepts, attribute
// values and CDATA sections.

#include <string>
#include <string_view>

namespace runner::report {

// The bytes decoded as UTF-8 (invalid sequences become U+FFFD), with every
// character that XML 1.0 forbids outright (control characters other than
// tab, line feed and carriage return; U+FFFE; U+FFFF) replaced by U+FFFD.
std::string xml_chars(std::string_view bytes);

// xml_chars() with '&', '<', '>', '"' and the line feed written as
// references, ready to stand between the quotes of an attribute value.
std::string xml_attribute(std::string_view bytes);

// xml_chars() as one or more adjacent CDATA sections on a single line:
// "]]>" and "<?" are split across sections and each line feed becomes the
// reference &#xA; between two sections.
std::string cdata_text(std::string_view bytes);

}  // namespace runner::report
