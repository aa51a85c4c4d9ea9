#include "runner/report/xml_escape.hpp"

#include <cstddef>

#include "runner/base/utf8.hpp"

namespace runner::report {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool forbidden_control(unsigned char byte) {
  return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos;
       hit = text.find(from, start)) {
    out.append(text.substr(start, hit - start));
    out.append(to);
    start = hit + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::string xml_chars(std::string_view bytes) {
  // After lossy decoding the text is valid UTF-8, so EF BF BE and EF BF BF
  // can only be U+FFFE and U+FFFF.
  const std::string text = utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (forbidden_control(byte)) {
      out.append(kReplacement);
    } else if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      out.append(kReplacement);
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string xml_attribute(std::string_view bytes) {
  const std::string text = xml_chars(bytes);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      case '\n':
        // A raw line feed would be read back as a space and would break the
        // document's one-line form.
        out.append("&#xA;");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string cdata_text(std::string_view bytes) {
  // The order of the steps matters: each later step must not see the
  // section boundaries that an earlier one inserted as text to replace.
  std::string text = xml_chars(bytes);
  text = replace_all(text, "]]>", "]]]]><![CDATA[>");
  text = replace_all(text, "<?", "<]]><![CDATA[?");
  text = replace_all(text, "\n", "]]>&#xA;<![CDATA[");
  // Drops the empty sections between adjacent line feeds; those at the very
  // start and end are made by the enclosing below and stay.
  text = replace_all(text, "<![CDATA[]]>", "");
  return "<![CDATA[" + text + "]]>";
}

}  // namespace runner::report
