#include "runner/report/xml_escape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using testing::CommandResult;
using testing::run_shell;
using testing::shell_quote;
using testing::TempDir;
using testing::tool_available;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(XmlChars, ReplacesWhatXmlForbidsAndKeepsTheRest) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
      {"\x1B[31mred\x1B[0m", kFffd + "[31mred" + kFffd + "[0m"},
      {std::string("a\0b", 3), "a" + kFffd + "b"},
      {"\x01\x08\x0B\x0C\x0E\x1F", kFffd + kFffd + kFffd + kFffd + kFffd + kFffd},
      {"\x7F", "\x7F"},                                    // allowed in XML 1.0
      {"\xC2\x85", "\xC2\x85"},                            // so is U+0085
      {"\xEF\xBF\xBE|\xEF\xBF\xBF", kFffd + "|" + kFffd},  // U+FFFE, U+FFFF
      {"\xEF\xBF\xBD", kFffd},                             // U+FFFD itself stays
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"bad \xFF byte", "bad " + kFffd + " byte"},  // invalid UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xml_chars(c.in), c.out) << "input: " << ::testing::PrintToString(c.in);
  }
}

TEST(XmlAttribute, EscapesMarkupAndLineFeeds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"native_setup", "native_setup"},
      {"a&b<c>d\"e", "a&amp;b&lt;c&gt;d&quot;e"},
      {"line one\nline two", "line one&#xA;line two"},
      {"it's\ttabbed", "it's\ttabbed"},
      {"\x1B[1m", kFffd + "[1m"},
      {"&amp;", "&amp;amp;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xml_attribute(c.in), c.out) << "input: " << ::testing::PrintToString(c.in);
  }
}

TEST(CdataText, SplitsSectionsAsDocumented) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", "<![CDATA[]]>"},
      {"hello", "<![CDATA[hello]]>"},
      {"a\nb\n", "<![CDATA[a]]>&#xA;<![CDATA[b]]>&#xA;<![CDATA[]]>"},
      {"\na", "<![CDATA[]]>&#xA;<![CDATA[a]]>"},
      {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
      {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
      {"a\n\n\n", "<![CDATA[a]]>&#xA;&#xA;&#xA;<![CDATA[]]>"},
      {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
      {"]]>\n<?", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?]]>"},
      {"cr\r\nlf", "<![CDATA[cr\r]]>&#xA;<![CDATA[lf]]>"},
      {"<b>&amp;</b>", "<![CDATA[<b>&amp;</b>]]>"},
      {"\x1B[32mok\x1B[0m", "<![CDATA[" + kFffd + "[32mok" + kFffd + "[0m]]>"},
      {"\xFF", "<![CDATA[" + kFffd + "]]>"},
      // The steps run over the whole text, so a literal "<![CDATA[" right
      // before a line feed loses its empty section; the document stays
      // well-formed.
      {"<![CDATA[\n", "<![CDATA[&#xA;<![CDATA[]]>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cdata_text(c.in), c.out) << "input: " << ::testing::PrintToString(c.in);
  }
}

// What an XML reader makes of `fragment` inside an element, through xmllint.
// The text is bracketed so that xmllint's own trailing line feed cannot be
// mistaken for part of it.
std::string read_back(const TempDir& dir, const std::string& xpath, const std::string& doc) {
  const auto file = dir.write_file("doc.xml", doc);
  const CommandResult r =
      run_shell("xmllint --xpath " + shell_quote("concat('[', " + xpath + ", ']')") + " " +
                shell_quote(file.string()) + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  const auto open = r.output.find('[');
  const auto close = r.output.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return r.output;
  return r.output.substr(open + 1, close - open - 1);
}

TEST(XmlEscapeReadBack, AnXmlReaderGivesBackTheText) {
  if (!tool_available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  TempDir dir;
  // No carriage returns here: an XML reader turns them into line feeds.
  const std::string texts[] = {
      "",
      "plain",
      "a\nb\n",
      "\n\nleading and trailing\n\n",
      "x]]>y]]>",
      "<?xml version=\"1.0\"?><![CDATA[nested]]>",
      "]]]]>>",
      "\x1B[31mFAILED\x1B[0m\tdone\x7F",
      "thread 'native_setup' (1234) panicked at tests/native_kiv.cpp:10:5:\nleft: 1\nright: 0\n",
      "bad \xFF\xFE bytes \xEF\xBF\xBF",
  };
  for (const std::string& text : texts) {
    const std::string doc = "<r a=\"" + xml_attribute(text) + "\">" + cdata_text(text) + "</r>";
    EXPECT_EQ(read_back(dir, "string(/r)", doc), xml_chars(text))
        << "input: " << ::testing::PrintToString(text);
    // Attribute value normalisation turns a raw tab into a space.
    std::string attribute = xml_chars(text);
    std::replace(attribute.begin(), attribute.end(), '\t', ' ');
    EXPECT_EQ(read_back(dir, "string(/r/@a)", doc), attribute)
        << "input: " << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace runner::report
