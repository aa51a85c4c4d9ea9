/*
 * Tests expand_terminfo, which interprets terminfo parameter strings against up to nine parameters
 * and a TerminfoVariables store, returning the bytes or an error. Two parameterised suites cover
 * each operator and printf-style conversion, and the malformed strings with the error text each
 * must produce. Further tests check the caps on stack depth and output length, deep nesting of
 * conditionals, static variables persisting through a shared store while dynamic ones do not, and
 * the layout of the error message.
 */
#include "runner/report/terminfo_expand.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "runner/report/terminfo_test_support.hpp"

namespace runner::report {
namespace {

using testing::visible;
using Params = std::vector<TerminfoValue>;

// One case: the capability string, its parameters and the exact bytes expected.
struct ExpandCase {
  std::string_view capability;
  Params params;
  std::string_view expected;
};

class ExpandTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTest, ExpandsToTheExpectedBytes) {
  const ExpandCase& c = GetParam();
  // A fresh store for each case, so no static variable carries over from an earlier case.
  TerminfoVariables variables;
  const TerminfoExpansion result = expand_terminfo(c.capability, c.params, variables);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(visible(result.bytes), visible(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Operators, ExpandTest,
    ::testing::Values(
        // Plain text, %% and the common colour strings.
        ExpandCase{"plain text", {}, "plain text"}, ExpandCase{"", {}, ""},
        ExpandCase{"100%%", {}, "100%"}, ExpandCase{"\x1b[3%p1%dm", {2}, "\x1b[32m"},
        ExpandCase{"\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", {1}, "\x1b[31m"},
        ExpandCase{"\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", {196}, "\x1b[38;5;196m"},
        // Parameters 1-9; missing ones are 0.
        ExpandCase{"%p1%d,%p2%d,%p9%d", {7, 8, 0, 0, 0, 0, 0, 0, 9}, "7,8,9"},
        ExpandCase{"%p3%d", {1}, "0"},
        // Conversions and printf flags.
        ExpandCase{"%p1%o|%p1%x|%p1%X", {255}, "377|ff|FF"}, ExpandCase{"%p1%x", {-1}, "ffffffff"},
        ExpandCase{"%p1%d", {-42}, "-42"},
        ExpandCase{"[%p1%5d][%p1%:-5d][%p1%05d]", {42}, "[   42][42   ][00042]"},
        ExpandCase{"[%p1%:+d][%p1% d][%p2%:+d]", {42, -3}, "[+42][ 42][-3]"},
        ExpandCase{"[%p1%.3d][%p1%6.3d][%p2%.0d]", {7, 0}, "[007][   007][]"},
        ExpandCase{"[%p1%#o][%p1%#x][%p1%#X][%p2%#x]", {8, 0}, "[010][0x8][0X8][0]"},
        ExpandCase{"[%p1%:-#6x][%p1%#06x]", {26}, "[0x1a  ][0x001a]"},
        ExpandCase{
            "[%p1%s][%p1%8s][%p1%:-8s][%p1%.3s]", {"abcde"}, "[abcde][   abcde][abcde   ][abc]"},
        ExpandCase{"%p1%c%p2%c", {'A', 0x142}, "AB"}, ExpandCase{"%'x'%c%'%'%c", {}, "x%"},
        // %l, %{nn}
        ExpandCase{"%p1%l%d", {"four"}, "4"}, ExpandCase{"%{0}%d %{12345}%d", {}, "0 12345"},
        // Arithmetic, in order "x y op": x op y.
        ExpandCase{"%{7}%{3}%+%d %{7}%{3}%-%d %{7}%{3}%*%d", {}, "10 4 21"},
        ExpandCase{"%{7}%{3}%/%d %{7}%{3}%m%d", {}, "2 1"},
        ExpandCase{"%{0}%{7}%-%{2}%/%d %{0}%{7}%-%{2}%m%d", {}, "-3 -1"},
        ExpandCase{"%{2147483647}%{1}%+%d", {}, "-2147483648"},
        ExpandCase{"%{0}%{2147483647}%-%{1}%-%{0}%{1}%-%/%d", {}, "-2147483648"},
        // Bit operations.
        ExpandCase{"%{12}%{10}%&%d %{12}%{10}%|%d %{12}%{10}%^%d", {}, "8 14 6"},
        ExpandCase{"%{0}%~%d %{5}%~%d", {}, "-1 -6"},
        // Comparisons and logic.
        ExpandCase{"%{3}%{3}%=%d%{3}%{4}%=%d", {}, "10"},
        ExpandCase{"%{3}%{4}%<%d%{4}%{3}%<%d%{4}%{3}%>%d%{3}%{4}%>%d", {}, "1010"},
        ExpandCase{"%{2}%{3}%A%d%{0}%{3}%A%d%{0}%{3}%O%d%{0}%{0}%O%d", {}, "1010"},
        ExpandCase{"%{0}%!%d%{5}%!%d", {}, "10"},
        // Variables.
        ExpandCase{"%p1%Pa%p2%Pz%gz%d%ga%d", {1, 2}, "21"},
        ExpandCase{"%{9}%PQ%gQ%gQ%+%d", {}, "18"}, ExpandCase{"%gb%d", {}, "0"},
        ExpandCase{"%p1%Ps%gs%s", {"text"}, "text"},
        // %i adds one to the first two parameters, once.
        ExpandCase{"\x1b[%i%p1%d;%p2%dH", {4, 9}, "\x1b[5;10H"},
        ExpandCase{"%i%i%p1%d;%p2%d;%p3%d", {0, 0, 0}, "1;1;0"}, ExpandCase{"%i%p1%s", {"s"}, "s"},
        // Conditionals: then, else, else-if chains, nesting, missing parts.
        ExpandCase{"%?%p1%t yes%e no%;", {1}, " yes"}, ExpandCase{"%?%p1%t yes%e no%;", {0}, " no"},
        ExpandCase{"%?%p1%t yes%;.", {0}, "."},
        ExpandCase{"%?%p1%{1}%=%ta%e%p1%{2}%=%tb%e%p1%{3}%=%tc%ed%;", {1}, "a"},
        ExpandCase{"%?%p1%{1}%=%ta%e%p1%{2}%=%tb%e%p1%{3}%=%tc%ed%;", {2}, "b"},
        ExpandCase{"%?%p1%{1}%=%ta%e%p1%{2}%=%tb%e%p1%{3}%=%tc%ed%;", {3}, "c"},
        ExpandCase{"%?%p1%{1}%=%ta%e%p1%{2}%=%tb%e%p1%{3}%=%tc%ed%;", {4}, "d"},
        ExpandCase{"%?%p1%t%?%p2%tA%eB%;%eC%;", {1, 1}, "A"},
        ExpandCase{"%?%p1%t%?%p2%tA%eB%;%eC%;", {1, 0}, "B"},
        ExpandCase{"%?%p1%t%?%p2%tA%eB%;%eC%;", {0, 1}, "C"},
        ExpandCase{"%?%p1%tA%?%p2%tB%;C%;D", {0, 1}, "D"}, ExpandCase{"%?%p1%tx%%;y%;z", {0}, "z"},
        ExpandCase{"%?%p1%tunclosed", {0}, ""},
        // A full sgr string.
        ExpandCase{"\x1b[0%?%p6%t;1%;%?%p2%t;4%;%?%p1%p3%|%t;7%;m",
                   {0, 1, 0, 0, 0, 1, 0, 0, 0},
                   "\x1b[0;1;4m"}));

// message is a substring that the error text must contain.
struct ErrorCase {
  std::string_view capability;
  Params params;
  std::string_view message;
};

class ExpandErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ExpandErrorTest, ReportsTheError) {
  const ErrorCase& c = GetParam();
  TerminfoVariables variables;
  const TerminfoExpansion result = expand_terminfo(c.capability, c.params, variables);
  EXPECT_FALSE(result.ok) << visible(result.bytes);
  EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  // A failed expansion returns no partial bytes.
  EXPECT_TRUE(result.bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, ExpandErrorTest,
    ::testing::Values(
        ErrorCase{"%d", {}, "stack underflow"}, ErrorCase{"%{1}%+", {}, "stack underflow"},
        ErrorCase{"%t", {}, "stack underflow"}, ErrorCase{"abc%", {}, "'%' at the end"},
        ErrorCase{"%z", {}, "unknown operator '%z'"}, ErrorCase{"%p0", {}, "%p needs a parameter"},
        ErrorCase{"%p", {}, "%p needs a parameter"}, ErrorCase{"%P1", {}, "%P needs a variable"},
        ErrorCase{"%g", {}, "%g needs a variable"}, ErrorCase{"%'a", {}, "unterminated %'c'"},
        ErrorCase{"%{12", {}, "malformed %{number}"}, ErrorCase{"%{}", {}, "malformed %{number}"},
        ErrorCase{"%{99999999999}", {}, "too large"},
        ErrorCase{"%:-5c", {}, "bad format conversion 'c'"},
        ErrorCase{"%5", {}, "unfinished format"},
        ErrorCase{"%p1%99999d", {1}, "field width or precision too large"},
        ErrorCase{"%p1%d", {"text"}, "a string where a number is needed"},
        ErrorCase{"%p1%s", {1}, "a number where a string is needed"},
        ErrorCase{"%p1%l", {1}, "a number where a string is needed"},
        ErrorCase{"%{1}%{0}%/", {}, "division by zero"},
        ErrorCase{"%{1}%{0}%m", {}, "division by zero"},
        ErrorCase{"%p1%d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "more than 9"}));

TEST(ExpandLimitsTest, StackDepthIsCapped) {
  std::string deep;
  // Pushes one value more than kMaxTerminfoStack allows.
  for (std::size_t i = 0; i <= kMaxTerminfoStack; ++i) deep += "%{1}";
  TerminfoVariables variables;
  const TerminfoExpansion result = expand_terminfo(deep, {}, variables);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("stack overflow"), std::string::npos) << result.error;
}

TEST(ExpandLimitsTest, OutputLengthIsCapped) {
  std::string wide;
  // Ten fields of width 10000 together ask for 100000 bytes, which the test expects to exceed the
  // output cap.
  for (int i = 0; i < 10; ++i) wide += "%p1%10000d";
  TerminfoVariables variables;
  const TerminfoValue param = 1;
  const TerminfoExpansion result = expand_terminfo(wide, std::span(&param, 1), variables);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("output longer than"), std::string::npos) << result.error;
}

TEST(ExpandLimitsTest, DeeplyNestedConditionalsNeedNoRecursion) {
  std::string nested;
  // 100000 true conditions are nested; each "%;" written below closes one of them, so only "x" is
  // output.
  for (int i = 0; i < 100000; ++i) nested += "%?%{1}%t";
  nested += "x";
  for (int i = 0; i < 100000; ++i) nested += "%;";
  TerminfoVariables variables;
  const TerminfoExpansion result = expand_terminfo(nested, {}, variables);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.bytes, "x");
}

TEST(ExpandVariablesTest, StaticVariablesOutliveOneExpansionAndDynamicOnesDoNot) {
  TerminfoVariables variables;
  // A is static and a is dynamic. The next call with the same store reads A as 5 and a as 0.
  ASSERT_TRUE(expand_terminfo("%{5}%PA%{6}%Pa", {}, variables).ok);
  const TerminfoExpansion next = expand_terminfo("%gA%d,%ga%d", {}, variables);
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_EQ(next.bytes, "5,0");
}

TEST(ExpandErrorMessageTest, NamesTheStringAndTheOffset) {
  TerminfoVariables variables;
  const TerminfoExpansion result = expand_terminfo("\x1b[%z", {}, variables);
  // The quoted string spells out the escape byte as \x1b.
  EXPECT_EQ(result.error, "cannot expand \"\\x1b[%z\": unknown operator '%z' at offset 4");
}

}  // namespace
}  // namespace runner::report
