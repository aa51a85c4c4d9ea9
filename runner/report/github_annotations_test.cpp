#include "runner/report/github_annotations.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using testing::FakeRun;
using testing::integration_test;
using testing::make_result;

TestResult with_notice(TestResult result, std::string file, std::uint64_t line,
                       std::uint64_t column, std::string message) {
  result.first_notice = FirstNotice{std::move(file), line, column, std::move(message)};
  return result;
}

TEST(GithubAnnotations, Lines) {
  const auto t = integration_test("native_setup");
  const std::pair<TestResult, std::string> cases[] = {
      {with_notice(make_result(t, TestOutcome::failed()), "tests/native_kiv.cpp", 80, 5,
                   "exit code\n left: 1\nright: 0"),
       "::error file=tests/native_kiv.cpp,line=80,col=5,title=native_setup::exit code\n"},
      // The message of the outcome wins over the notice's; the notice still
      // gives the place.
      {with_notice(make_result(t, TestOutcome::failed_with("panicked after reporting success")),
                   "tests/native_kiv.cpp", 9, 1, "late"),
       "::error file=tests/native_kiv.cpp,line=9,col=1,title=native_setup::panicked after "
       "reporting success\n"},
      // No notice: no place.
      {make_result(t, TestOutcome::failed_with("stopped by SIGTERM while running")),
       "::error title=native_setup::stopped by SIGTERM while running\n"},
      {make_result(t, TestOutcome::time_limit_failed()),
       "::error title=native_setup::time limit exceeded\n"},
      {make_result(t, TestOutcome::failed()), "::error title=native_setup::test failed\n"},
      // Escaping: data keeps ":" and ","; property values escape them too.
      {with_notice(make_result(integration_test("odd:name,1%"), TestOutcome::failed()),
                   "dir,x/a:b%.cpp", 3, 4, "100% sure: a,b\rc\nsecond line"),
       "::error file=dir%2Cx/a%3Ab%25.cpp,line=3,col=4,title=odd%3Aname%2C1%25::100%25 sure: "
       "a,b%0Dc\n"},
  };
  for (const auto& [result, line] : cases) EXPECT_EQ(annotation_line(result), line);

  // A flaky test: where and why its first try failed, as a warning; as an
  // error when flaky tests fail the run.
  const FirstNotice where{"tests/native_kiv.cpp", 80, 5, "exit code\nleft: 1"};
  const std::vector<FailedTry> tries = {
      testing::failed_try(TestOutcome::failed(), "", where),
      testing::failed_try(TestOutcome::failed_with("second"), "")};
  EXPECT_EQ(annotation_line(testing::after_tries(make_result(t, TestOutcome::passed()), tries, 3)),
            "::warning file=tests/native_kiv.cpp,line=80,col=5,title=native_setup "
            "(flaky)::exit code\n");
  EXPECT_EQ(
      annotation_line(testing::after_tries(make_result(t, TestOutcome::passed()), tries, 3, true)),
      "::error file=tests/native_kiv.cpp,line=80,col=5,title=native_setup (flaky)::exit code\n");
  EXPECT_EQ(annotation_line(testing::after_tries(
                make_result(t, TestOutcome::passed()),
                {testing::failed_try(TestOutcome::time_limit_failed(), "")}, 2)),
            "::warning title=native_setup (flaky)::time limit exceeded\n");
  // A test that failed every try: its last try, as without retries.
  EXPECT_EQ(annotation_line(
                testing::after_tries(make_result(t, TestOutcome::failed_with("third")), tries, 3)),
            "::error title=native_setup::third\n");
  EXPECT_EQ(escape_annotation_data("%\r\n:,"), "%25%0D%0A:,");
  EXPECT_EQ(escape_annotation_property("%\r\n:,"), "%25%0D%0A%3A%2C");
}

// One line per failure, in arrival order, only when the run finishes.
TEST(GithubAnnotations, WrittenAfterEverythingElseForFailuresOnly) {
  StringSink out;
  AnnotationWriter writer(std::make_unique<SinkRef>(out));
  FakeRun run(writer);
  run.start(3)
      .run(make_result(integration_test("b"), TestOutcome::failed_with("second\nmore")))
      .run(make_result(integration_test("ok"), TestOutcome::passed()))
      .run(make_result(integration_test("a"), TestOutcome::failed_with("third")));
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(run.finish());
  EXPECT_EQ(out.str(), "::error title=b::second\n::error title=a::third\n");
}

// A flaky test's warning stands among the errors in the order the tests
// finished; a test that passed at once has none.
TEST(GithubAnnotations, FlakyWarningsInFinishingOrder) {
  StringSink out;
  AnnotationWriter writer(std::make_unique<SinkRef>(out));
  FakeRun run(writer);
  run.with_retries()
      .start(3)
      .run(make_result(integration_test("b"), TestOutcome::failed_with("first")))
      .run_tries(testing::after_tries(make_result(integration_test("flaky"), TestOutcome::passed()),
                                      {testing::failed_try(TestOutcome::failed_with("once"), "")},
                                      2))
      .run(make_result(integration_test("ok"), TestOutcome::passed()));
  EXPECT_FALSE(run.finish());
  EXPECT_EQ(out.str(), "::error title=b::first\n::warning title=flaky (flaky)::once\n");
}

}  // namespace
}  // namespace runner::report
