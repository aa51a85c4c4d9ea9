/*
 * Checks expand_terminfo, which interprets the % language of terminal capability strings, against
 * tables of inputs. One table pairs a capability and its parameters with the exact bytes expected.
 * Another pairs broken input with a fragment of the expected error. Further tests pin the stack,
 * output and nesting limits, which variables carry over between calls, and the full wording of one
 * error. Each expansion gets a fresh TerminfoVariables, except where one is passed to two calls to
 * see what carries over.
 */
#include "runner/terminal/terminfo_expand.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "runner/terminal/test_support/terminfo_fixtures.hpp"

namespace runner::terminal {
namespace {

using testing::visible;
using Params = std::vector<TerminfoValue>;

// One success case: params are bound to %p1, %p2 and so on in order, and expected is compared byte
// for byte with the output.
struct ExpandCase {
  std::string_view capability;
  Params params;
  std::string_view expected;
};

// Worked examples from the table. %{7}%{3}%- gives 7-3=4. -7/2 gives -3 and -7 mod 2 gives -1,
// both truncating toward zero. %c keeps the low byte, so 0x142 prints 'B'. INT_MAX+1 wraps to
// INT_MIN, and INT_MIN / -1 yields INT_MIN rather than failing. A %% inside a skipped branch is
// plain text, not an end marker. An unclosed conditional whose test is false expands to nothing
// and is not an error.
const ExpandCase kExpandCases[] = {
    // Plain text, %% and the common colour strings.
    {"plain text", {}, "plain text"},
    {"", {}, ""},
    {"100%%", {}, "100%"},
    {"\x1b[3%p1%dm", {2}, "\x1b[32m"},
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", {1}, "\x1b[31m"},
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", {196}, "\x1b[38;5;196m"},
    // Parameters 1-9; missing ones are 0.
    {"%p1%d,%p2%d,%p9%d", {7, 8, 0, 0, 0, 0, 0, 0, 9}, "7,8,9"},
    {"%p3%d", {1}, "0"},
    // Conversions and printf flags.
    {"%p1%o|%p1%x|%p1%X", {255}, "377|ff|FF"},
    {"%p1%x", {-1}, "ffffffff"},
    {"%p1%d", {-42}, "-42"},
    {"[%p1%5d][%p1%:-5d][%p1%05d]", {42}, "[   42][42   ][00042]"},
    {"[%p1%:+d][%p1% d][%p2%:+d]", {42, -3}, "[+42][ 42][-3]"},
    {"[%p1%.3d][%p1%6.3d][%p2%.0d]", {7, 0}, "[007][   007][]"},
    {"[%p1%#o][%p1%#x][%p1%#X][%p2%#x]", {8, 0}, "[010][0x8][0X8][0]"},
    {"[%p1%:-#6x][%p1%#06x]", {26}, "[0x1a  ][0x001a]"},
    {"[%p1%s][%p1%8s][%p1%:-8s][%p1%.3s]", {"abcde"}, "[abcde][   abcde][abcde   ][abc]"},
    {"%p1%c%p2%c", {'A', 0x142}, "AB"},
    {"%'x'%c%'%'%c", {}, "x%"},
    // %l, %{nn}
    {"%p1%l%d", {"four"}, "4"},
    {"%{0}%d %{12345}%d", {}, "0 12345"},
    // Arithmetic, in order "x y op": x op y.
    {"%{7}%{3}%+%d %{7}%{3}%-%d %{7}%{3}%*%d", {}, "10 4 21"},
    {"%{7}%{3}%/%d %{7}%{3}%m%d", {}, "2 1"},
    {"%{0}%{7}%-%{2}%/%d %{0}%{7}%-%{2}%m%d", {}, "-3 -1"},
    {"%{2147483647}%{1}%+%d", {}, "-2147483648"},
    {"%{0}%{2147483647}%-%{1}%-%{0}%{1}%-%/%d", {}, "-2147483648"},
    // Bit operations.
    {"%{12}%{10}%&%d %{12}%{10}%|%d %{12}%{10}%^%d", {}, "8 14 6"},
    {"%{0}%~%d %{5}%~%d", {}, "-1 -6"},
    // Comparisons and logic.
    {"%{3}%{3}%=%d%{3}%{4}%=%d", {}, "10"},
    {"%{3}%{4}%<%d%{4}%{3}%<%d%{4}%{3}%>%d%{3}%{4}%>%d", {}, "1010"},
    {"%{2}%{3}%A%d%{0}%{3}%A%d%{0}%{3}%O%d%{0}%{0}%O%d", {}, "1010"},
    {"%{0}%!%d%{5}%!%d", {}, "10"},
    // Variables.
    {"%p1%Pa%p2%Pz%gz%d%ga%d", {1, 2}, "21"},
    {"%{9}%PQ%gQ%gQ%+%d", {}, "18"},
    {"%gb%d", {}, "0"},
    {"%p1%Ps%gs%s", {"text"}, "text"},
    // %i adds one to the first two parameters, once.
    {"\x1b[%i%p1%d;%p2%dH", {4, 9}, "\x1b[5;10H"},
    {"%i%i%p1%d;%p2%d;%p3%d", {0, 0, 0}, "1;1;0"},
    {"%i%p1%s", {"s"}, "s"},
    // Conditionals: then, else, else-if chains, nesting, missing parts.
    {"%?%p1%t yes%e no%;", {1}, " yes"},
    {"%?%p1%t yes%e no%;", {0}, " no"},
    {"%?%p1%t yes%;.", {0}, "."},
    {"%?%p1%{1}%=%ta%e%p1%{2}%=%tb%e%p1%{3}%=%tc%ed%;", {1}, "a"},
    {"%?%p1%{1}%=%ta%e%p1%{2}%=%tb%e%p1%{3}%=%tc%ed%;", {2}, "b"},
    {"%?%p1%{1}%=%ta%e%p1%{2}%=%tb%e%p1%{3}%=%tc%ed%;", {3}, "c"},
    {"%?%p1%{1}%=%ta%e%p1%{2}%=%tb%e%p1%{3}%=%tc%ed%;", {4}, "d"},
    {"%?%p1%t%?%p2%tA%eB%;%eC%;", {1, 1}, "A"},
    {"%?%p1%t%?%p2%tA%eB%;%eC%;", {1, 0}, "B"},
    {"%?%p1%t%?%p2%tA%eB%;%eC%;", {0, 1}, "C"},
    {"%?%p1%tA%?%p2%tB%;C%;D", {0, 1}, "D"},
    {"%?%p1%tx%%;y%;z", {0}, "z"},
    {"%?%p1%tunclosed", {0}, ""},
    // A full sgr string.
    {"\x1b[0%?%p6%t;1%;%?%p2%t;4%;%?%p1%p3%|%t;7%;m", {0, 1, 0, 0, 0, 1, 0, 0, 0}, "\x1b[0;1;4m"}};

// SCOPED_TRACE attaches the capability to any failure. ASSERT_TRUE ends the whole loop at the
// first case that reports an error.
TEST(ExpandTest, EveryOperatorExpandsToTheExpectedBytes) {
  for (const ExpandCase& c : kExpandCases) {
    SCOPED_TRACE(visible(c.capability));
    TerminfoVariables variables;
    const TerminfoExpansion result = expand_terminfo(c.capability, c.params, variables);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(visible(result.bytes), visible(c.expected));
  }
}

// message is a fragment that must appear somewhere in the error, not the whole text.
struct ErrorCase {
  std::string_view capability;
  Params params;
  std::string_view message;
};

// %p accepts only 1 to 9, and a digit is not a variable name for %P. A flagged format cannot end
// in c. A width of 99999 is over the limit, though 10000 elsewhere is not. Ten parameters fail
// even when only %p1 is used.
const ErrorCase kErrorCases[] = {{"%d", {}, "stack underflow"},
                                 {"%{1}%+", {}, "stack underflow"},
                                 {"%t", {}, "stack underflow"},
                                 {"abc%", {}, "'%' at the end"},
                                 {"%z", {}, "unknown operator '%z'"},
                                 {"%p0", {}, "%p needs a parameter"},
                                 {"%p", {}, "%p needs a parameter"},
                                 {"%P1", {}, "%P needs a variable"},
                                 {"%g", {}, "%g needs a variable"},
                                 {"%'a", {}, "unterminated %'c'"},
                                 {"%{12", {}, "malformed %{number}"},
                                 {"%{}", {}, "malformed %{number}"},
                                 {"%{99999999999}", {}, "too large"},
                                 {"%:-5c", {}, "bad format conversion 'c'"},
                                 {"%5", {}, "unfinished format"},
                                 {"%p1%99999d", {1}, "field width or precision too large"},
                                 {"%p1%d", {"text"}, "a string where a number is needed"},
                                 {"%p1%s", {1}, "a number where a string is needed"},
                                 {"%p1%l", {1}, "a number where a string is needed"},
                                 {"%{1}%{0}%/", {}, "division by zero"},
                                 {"%{1}%{0}%m", {}, "division by zero"},
                                 {"%p1%d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "more than 9"}};

// Requires bytes to be empty on failure, so output produced before the bad operator, such as "abc"
// in "abc%", must be dropped.
TEST(ExpandTest, MalformedStringsAndWrongParametersAreReported) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(visible(c.capability));
    TerminfoVariables variables;
    const TerminfoExpansion result = expand_terminfo(c.capability, c.params, variables);
    EXPECT_FALSE(result.ok) << visible(result.bytes);
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    EXPECT_TRUE(result.bytes.empty());
  }
}

// The loop runs kMaxTerminfoStack + 1 times, pushing one value more than the stack may hold.
TEST(ExpandLimitsTest, StackDepthIsCapped) {
  std::string deep;
  for (std::size_t i = 0; i <= kMaxTerminfoStack; ++i) deep += "%{1}";
  TerminfoVariables variables;
  const TerminfoExpansion result = expand_terminfo(deep, {}, variables);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("stack overflow"), std::string::npos) << result.error;
}

// Ten fields of width 10000 would make 100000 bytes. Each field alone passes the width check, so
// only the total output cap can reject this.
TEST(ExpandLimitsTest, OutputLengthIsCapped) {
  std::string wide;
  for (int i = 0; i < 10; ++i) wide += "%p1%10000d";
  TerminfoVariables variables;
  const TerminfoValue param = 1;
  const TerminfoExpansion result = expand_terminfo(wide, std::span(&param, 1), variables);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("output longer than"), std::string::npos) << result.error;
}

// 100000 nested true conditionals around one x. An expander that recursed per level would risk
// exhausting the call stack, so the nesting must be tracked without recursion.
TEST(ExpandLimitsTest, DeeplyNestedConditionalsNeedNoRecursion) {
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "%?%{1}%t";
  nested += "x";
  for (int i = 0; i < 100000; ++i) nested += "%;";
  TerminfoVariables variables;
  const TerminfoExpansion result = expand_terminfo(nested, {}, variables);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.bytes, "x");
}

// One TerminfoVariables serves both calls. Uppercase A, set to 5, is still readable in the second
// call, while lowercase a reads back as 0.
TEST(ExpandVariablesTest, StaticVariablesOutliveOneExpansionAndDynamicOnesDoNot) {
  TerminfoVariables variables;
  ASSERT_TRUE(expand_terminfo("%{5}%PA%{6}%Pa", {}, variables).ok);
  const TerminfoExpansion next = expand_terminfo("%gA%d,%ga%d", {}, variables);
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_EQ(next.bytes, "5,0");
}

// Pins the whole message, including the escaped ESC byte and the reported offset, so changing how
// either is rendered breaks this test.
TEST(ExpandErrorMessageTest, NamesTheStringAndTheOffset) {
  TerminfoVariables variables;
  const TerminfoExpansion result = expand_terminfo("\x1b[%z", {}, variables);
  EXPECT_EQ(result.error, "cannot expand \"\\x1b[%z\": unknown operator '%z' at offset 4");
}

}  // namespace
}  // namespace runner::terminal
