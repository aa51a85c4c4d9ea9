/*
 * Checks the JUnit writer through its public factory. Scripted runs on a FakeRun are written to a
 * recording sink and compared byte for byte with whole expected documents. The same documents are
 * then checked for well-formedness and schema validity with xmllint, and read back through XPath
 * to show that an XML reader recovers the captured output and failure messages. The mapping from
 * test descriptors to class and test names is checked directly through junit_names. The xmllint
 * tests skip when the tool is absent.
 */
#include "runner/report/junit_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runner/report/make_writer.hpp"
#include "runner/report/test_support/report_fixtures.hpp"
#include "runner/report/xml_escape.hpp"

namespace runner::report {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::CommandResult;
using testing::FakeRun;
using testing::ignored_test;
using testing::integration_test;
using testing::make_result;
using testing::Recording;
using testing::run_shell;
using testing::shell_quote;
using testing::TempDir;
using testing::tool_available;

// Every document opens with this declaration, which the writer emits when the run starts, with no
// line feed after it.
const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// Tail of each document: empty suite-level output elements, then the closing tags and the
// document's only line feed.
const std::string kClosing = "<system-out/><system-err/></testsuite></testsuites>\n";

// Opening tags with the suite counts, where errors is always 0 in these expectations. For the
// every-outcome case, three failing tests, six tests and one ignored give failures="3" tests="6"
// skipped="1".
std::string suite_start(int failures, int tests, int skipped) {
  return R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures=")" +
         std::to_string(failures) + R"(" tests=")" + std::to_string(tests) + R"(" skipped=")" +
         std::to_string(skipped) + R"(" >)";
}

// One scripted run: whether show_output is passed to FakeRun, the script that drives it, the exact
// document expected, and the verdict that finish() must return.
struct DocumentCase {
  std::string name;
  bool show_output;
  std::function<bool(FakeRun&)> script;
  std::string expected;
  bool success;
};

// Runs the script through a JUnit writer and returns the written document.
std::string write_document(const DocumentCase& c) {
  Recording rec;
  const auto writer = make_document_writer(OutputFormat::kJunit, testing::recording_sink(rec));
  FakeRun run(*writer, c.show_output);
  // The script returns the run's verdict, so a wrong pass or fail is caught here as well as in the
  // bytes.
  EXPECT_EQ(c.script(run), c.success) << c.name;
  // Every write must have been flushed by the time the run finishes.
  EXPECT_TRUE(rec.all_flushed()) << c.name;
  return rec.text;
}

const auto test_a = integration_test("a");
const auto test_b = integration_test("b");
const auto test_c = integration_test("c");
// The only ignored descriptor: the expected documents count it as skipped but give it no testcase
// element.
const auto test_d = ignored_test("d");
const auto test_e = integration_test("e");
const auto test_f = integration_test("f");

// Output that strains CDATA: a leading and trailing line feed, an embedded ]]> and <?, escape
// bytes, a tab, bytes that the expected document replaces, and markup that must stay literal.
const std::string kAwkward =
    "\nfirst]]>second<?pi?>\n\n\x1B[31mred\x1B[0m\ttab \xFF\xEF\xBF\xBF <b>&amp;</b>\n";

std::vector<DocumentCase> document_cases() {
  return {
      {"all passing, no time reporting", false,
       [](FakeRun& r) {
         // Without show-output, passing output ("printed") is dropped and passing tests are
         // self-closing. Testcases appear in finishing order, b before a, and time is 0 when no
         // execution time is given.
         return r.start(2, std::nullopt, 20)
             .run(make_result(test_b, TestOutcome::passed(), "printed\n"))
             .run(make_result(test_a, TestOutcome::passed()))
             .finish();
       },
       kDeclaration + suite_start(0, 2, 0) +
           R"(<testcase classname="integration" name="b" time="0"/>)"
           R"(<testcase classname="integration" name="a" time="0"/>)" +
           kClosing,
       true},
      {"every outcome, show-output", true,
       [](FakeRun& r) {
         // Times print in seconds without trailing zeros: 250 ms gives 0.25, 2 s gives 2 and 1500
         // ms gives 1.5. Each output line gets its own CDATA section, with &#xA; between sections,
         // so "hello\n" ends in an empty section. A plain failure has no message attribute, a
         // time-limit failure has type timeout, and the ignored d has no element.
         return r.start(6)
             .run(make_result(test_a, TestOutcome::passed(), "hello\n", milliseconds(250)))
             .run(make_result(test_b, TestOutcome::failed(), "left: 1\nright: 0", seconds(2)))
             .run(make_result(test_c, TestOutcome::failed_with("expected x")))
             .run(make_result(test_d, TestOutcome::ignored()))
             .run(make_result(test_e, TestOutcome::time_limit_failed(), "slow", milliseconds(1500)))
             .run(make_result(test_f, TestOutcome::passed()))
             .finish();
       },
       kDeclaration + suite_start(3, 6, 1) +
           R"(<testcase classname="integration" name="a" time="0.25"><system-out>)"
           R"(<![CDATA[hello]]>&#xA;<![CDATA[]]></system-out></testcase>)"
           R"(<testcase classname="integration" name="b" time="2"><failure type="assert"/>)"
           R"(<system-out><![CDATA[left: 1]]>&#xA;<![CDATA[right: 0]]></system-out></testcase>)"
           R"(<testcase classname="integration" name="c" time="0">)"
           R"(<failure message="expected x" type="assert"/></testcase>)"
           R"(<testcase classname="integration" name="e" time="1.5"><failure type="timeout"/>)"
           R"(</testcase>)"
           R"(<testcase classname="integration" name="f" time="0"/>)" +
           kClosing,
       false},
      {"failing output is kept without show-output", false,
       [](FakeRun& r) {
         // Without show-output, output is kept only for failing tests, so a's "hidden" is dropped.
         return r.start(3)
             .run(make_result(test_a, TestOutcome::passed(), "hidden"))
             .run(make_result(test_b, TestOutcome::failed(), "shown"))
             .run(make_result(test_c, TestOutcome::failed_with("m"), "also shown\n"))
             .finish();
       },
       kDeclaration + suite_start(2, 3, 0) +
           R"(<testcase classname="integration" name="a" time="0"/>)"
           R"(<testcase classname="integration" name="b" time="0"><failure type="assert"/>)"
           R"(<system-out><![CDATA[shown]]></system-out></testcase>)"
           R"(<testcase classname="integration" name="c" time="0">)"
           R"(<failure message="m" type="assert"/><system-out><![CDATA[also shown]]>&#xA;)"
           R"(<![CDATA[]]></system-out></testcase>)" +
           kClosing,
       false},
      {"empty run", false, [](FakeRun& r) { return r.start(0, std::nullopt, 22).finish(); },
       kDeclaration + suite_start(0, 0, 0) + kClosing, true},
      {"awkward output and message stay well-formed", false,
       [](FakeRun& r) {
         // In the message attribute, <, & and quotes become entities and the line feed becomes
         // &#xA;. In the output, the CDATA section is closed between ]] and > and between < and ?.
         // The escape bytes and the two odd byte runs after the tab are each replaced, as the
         // message's trailing escape byte is.
         return r.start(1)
             .run(make_result(test_b, TestOutcome::failed_with("a < b && \"c\"\nnext\x1B"),
                              kAwkward))
             .finish();
       },
       kDeclaration + suite_start(1, 1, 0) +
           R"(<testcase classname="integration" name="b" time="0">)"
           R"(<failure message="a &lt; b &amp;&amp; &quot;c&quot;&#xA;next)"
           "\xEF\xBF\xBD"
           R"(" type="assert"/><system-out><![CDATA[]]>&#xA;<![CDATA[first]]]]><![CDATA[>)"
           R"(second<]]><![CDATA[?pi?>]]>&#xA;&#xA;<![CDATA[)"
           "\xEF\xBF\xBD[31mred\xEF\xBF\xBD[0m\ttab \xEF\xBF\xBD\xEF\xBF\xBD <b>&amp;</b>"
           R"(]]>&#xA;<![CDATA[]]></system-out></testcase>)" +
           kClosing,
       false},
      {"retried: flaky, failed every try, over time", false,
       [](FakeRun& r) {
         using testing::after_tries;
         using testing::failed_try;
         // A test that passes after failed tries still counts as passing and lists each earlier
         // try as a flakyFailure carrying that try's output. A test that fails every try gets a
         // failure for its last try, a rerunFailure for each earlier try, and its last output in
         // system-out. The failures count is 2: b and e.
         return r.with_retries()
             .start(3)
             .run_tries(after_tries(make_result(test_a, TestOutcome::passed(), "hidden"),
                                    {failed_try(TestOutcome::failed_with("x < y"), "one\n"),
                                     failed_try(TestOutcome::failed(), "")},
                                    3))
             .run_tries(after_tries(make_result(test_b, TestOutcome::failed_with("m"), "three"),
                                    {failed_try(TestOutcome::failed(), "one"),
                                     failed_try(TestOutcome::failed_with("n"), "two")},
                                    3))
             .run_tries(after_tries(make_result(test_e, TestOutcome::time_limit_failed(), "s"),
                                    {failed_try(TestOutcome::time_limit_failed(), "slow")}, 2))
             .finish();
       },
       kDeclaration + suite_start(2, 3, 0) +
           R"(<testcase classname="integration" name="a" time="0">)"
           R"(<flakyFailure message="x &lt; y" type="assert"><system-out><![CDATA[one]]>&#xA;)"
           R"(<![CDATA[]]></system-out></flakyFailure><flakyFailure type="assert"/></testcase>)"
           R"(<testcase classname="integration" name="b" time="0">)"
           R"(<failure message="m" type="assert"/>)"
           R"(<rerunFailure type="assert"><system-out><![CDATA[one]]></system-out></rerunFailure>)"
           R"(<rerunFailure message="n" type="assert"><system-out><![CDATA[two]]></system-out>)"
           R"(</rerunFailure><system-out><![CDATA[three]]></system-out></testcase>)"
           R"(<testcase classname="integration" name="e" time="0"><failure type="timeout"/>)"
           R"(<rerunFailure type="timeout"><system-out><![CDATA[slow]]></system-out>)"
           R"(</rerunFailure></testcase>)" +
           kClosing,
       false},
      {"flaky failing the run on request, show-output", true,
       [](FakeRun& r) {
         // With the extra flag to after_tries, a flaky pass fails the run: a failure of type flaky
         // names the try counts, and show-output keeps the passing output "ok".
         return r.with_retries()
             .start(1)
             .run_tries(testing::after_tries(make_result(test_a, TestOutcome::passed(), "ok"),
                                             {testing::failed_try(TestOutcome::failed(), "")}, 2,
                                             true))
             .finish();
       },
       kDeclaration + suite_start(1, 1, 0) +
           R"(<testcase classname="integration" name="a" time="0">)"
           R"(<failure type="flaky" message="flaky: passed on try 2 of 2"/>)"
           R"(<flakyFailure type="assert"/><system-out><![CDATA[ok]]></system-out></testcase>)" +
           kClosing,
       false},
  };
}

TEST(JunitWriter, Documents) {
  for (const DocumentCase& dc : document_cases()) {
    EXPECT_EQ(write_document(dc), dc.expected) << dc.name;
  }
}

TEST(JunitWriter, WritesDeclarationAtStartAndTheRestAtTheEnd) {
  Recording rec;
  const auto writer = make_document_writer(OutputFormat::kJunit, testing::recording_sink(rec));
  FakeRun run(*writer);
  // A test that is started, still running and finished writes nothing yet: only the declaration
  // has gone out.
  run.start(2).started(test_a).still_running(test_a).finished(
      make_result(test_a, TestOutcome::failed(), "x"));
  EXPECT_EQ(rec.text, kDeclaration);
  run.run(make_result(test_b, TestOutcome::passed()));
  EXPECT_EQ(rec.text, kDeclaration);
  run.finish();
  // Exactly two writes: the declaration at the start and everything else at finish, with a single
  // line feed at the very end.
  EXPECT_EQ(rec.writes.size(), 2u);
  EXPECT_EQ(std::count(rec.text.begin(), rec.text.end(), '\n'), 1) << "one line";
  EXPECT_EQ(rec.text.back(), '\n');
}

TEST(JunitWriter, ClassAndTestNames) {
  const auto with = [](std::string name, TestType type) {
    TestDescriptor desc;
    desc.name = std::move(name);
    desc.test_type = type;
    return desc;
  };
  struct Case {
    TestDescriptor desc;
    std::string class_name;
    std::string test_name;
  };
  // Integration tests keep the full name under class integration. Unit tests split at the last ::,
  // with root when there is none. A doctest name with one " - " splits into file and test, both
  // trimmed, while the shown names with no separator or two separators stay whole under doctest.
  // Unknown types go under unknown.
  const Case cases[] = {
      {with("native_setup", TestType::kIntegration), "integration", "native_setup"},
      {with("a::b::c", TestType::kIntegration), "integration", "a::b::c"},
      {with("module::inner::works", TestType::kUnit), "module::inner", "works"},
      {with("works", TestType::kUnit), "root", "works"},
      {with("src/lib.cpp -  frob (line 3) ", TestType::kDoctest), "src/lib.cpp", "frob (line 3)"},
      {with("a - b - c", TestType::kDoctest), "doctest", "a - b - c"},
      {with("no separator", TestType::kDoctest), "doctest", "no separator"},
      {with("whatever", TestType::kUnknown), "unknown", "whatever"},
  };
  for (const auto& tc : cases) {
    const JunitNames names = junit_names(tc.desc);
    EXPECT_EQ(names.class_name, tc.class_name) << tc.desc.name;
    EXPECT_EQ(names.test_name, tc.test_name) << tc.desc.name;
  }

  // The names land escaped in the attributes.
  Recording rec;
  const auto writer = make_document_writer(OutputFormat::kJunit, testing::recording_sink(rec));
  FakeRun run(*writer);
  // A unit name split at the last :: gives class x<y> and test a&"b", and both are entity-escaped
  // in the attributes.
  run.start(1).run(make_result(with("x<y>::a&\"b\"", TestType::kUnit), TestOutcome::passed()));
  run.finish();
  EXPECT_NE(rec.text.find(R"(<testcase classname="x&lt;y&gt;" name="a&amp;&quot;b&quot;" )"),
            std::string::npos)
      << rec.text;
}

CommandResult xmllint(const std::string& args, const std::filesystem::path& doc) {
  // Stderr is merged into the captured output so that xmllint's diagnostics reach the failure
  // message.
  return run_shell("xmllint " + args + " " + shell_quote(doc.string()) + " 2>&1");
}

TEST(JunitWriter, DocumentsAreWellFormedAndValid) {
  if (!tool_available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  // Schema files are read from the directory given by the KIV_REPORT_TESTDATA_DIR build
  // definition.
  const std::string testdata = KIV_REPORT_TESTDATA_DIR;
  TempDir dir;
  for (const DocumentCase& dc : document_cases()) {
    SCOPED_TRACE(dc.name);
    const auto doc = dir.write_file("junit.xml", write_document(dc));
    const CommandResult well_formed = xmllint("--noout", doc);
    EXPECT_EQ(well_formed.status, 0) << well_formed.output;
    // The older Jenkins schema does not know the elements of retried tests.
    const bool retried = dc.expected.find("Failure") != std::string::npos;
    // Every document is checked against the xunit schema, and documents without retry elements
    // against the Jenkins JUnit schema as well.
    std::vector<const char*> schemas = {"jenkins-xunit-junit-10.xsd"};
    if (!retried) schemas.push_back("jenkins-junit-4.xsd");
    for (const char* schema : schemas) {
      const CommandResult valid =
          xmllint("--noout --schema " + shell_quote(testdata + "/" + schema), doc);
      EXPECT_EQ(valid.status, 0) << schema << ": " << valid.output;
    }
  }
}

// The text an XML reader sees for `xpath`, bracketed so that xmllint's own
// trailing line feed is not taken for part of it.
std::string read_back(const std::filesystem::path& doc, const std::string& xpath) {
  // The XPath expression itself wraps its result in brackets, which xmllint prints.
  const CommandResult r = xmllint("--xpath " + shell_quote("concat('[', " + xpath + ", ']')"), doc);
  EXPECT_EQ(r.status, 0) << r.output;
  const auto open = r.output.find('[');
  const auto close = r.output.rfind(']');
  // The first [ and the last ] are the added brackets even when the text holds brackets of its
  // own, as it does here. Without both, the raw output is returned so that the mismatch shows.
  if (open == std::string::npos || close == std::string::npos || close < open) return r.output;
  return r.output.substr(open + 1, close - open - 1);
}

TEST(JunitWriter, XmlReaderGetsTheCapturedTextBack) {
  if (!tool_available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  Recording rec;
  const auto writer = make_document_writer(OutputFormat::kJunit, testing::recording_sink(rec));
  FakeRun run(*writer, true);
  const std::string message = "wanted \"<ok>\" & got\n\x1B[1mnot\x1B[0m";
  run.start(2)
      .run(make_result(test_b, TestOutcome::failed_with(message), kAwkward))
      .run(make_result(test_a, TestOutcome::passed(), "]]>\n\n<?x"));
  run.finish();
  TempDir dir;
  const auto doc = dir.write_file("junit.xml", rec.text);
  const std::string fffd = "\xEF\xBF\xBD";
  // A reader gets the output back with line feeds, ]]>, <? and markup intact; only the escape
  // bytes and the odd bytes after the tab come back replaced.
  EXPECT_EQ(read_back(doc, "string(//testcase[@name='b']/system-out)"),
            "\nfirst]]>second<?pi?>\n\n" + fffd + "[31mred" + fffd + "[0m\ttab " + fffd + fffd +
                " <b>&amp;</b>\n");
  // A leading ]]> and a trailing <? with nothing to close it both survive the section splitting.
  EXPECT_EQ(read_back(doc, "string(//testcase[@name='a']/system-out)"), "]]>\n\n<?x");
  EXPECT_EQ(read_back(doc, "string(//failure/@message)"),
            "wanted \"<ok>\" & got\n" + fffd + "[1mnot" + fffd + "[0m");
  // string() of a node set takes the first system-out in document order, which is b's, and it must
  // equal xml_chars applied to kAwkward.
  EXPECT_EQ(read_back(doc, "string(//system-out)"), xml_chars(kAwkward));
}

}  // namespace
}  // namespace runner::report
