#include "runner/report/make_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using testing::FakeRun;
using testing::integration_test;
using testing::make_result;

const OutputFormat kFormats[] = {OutputFormat::kPretty, OutputFormat::kTerse, OutputFormat::kJson,
                                 OutputFormat::kJunit};

// Each format's first words of a run, through a real sink.
TEST(MakeWriter, PicksTheWriterForTheFormat) {
  const std::pair<OutputFormat, std::string> cases[] = {
      {OutputFormat::kPretty, "\nrunning 1 test\ntest a ... "},
      {OutputFormat::kTerse, "\nrunning 1 test\n"},
      {OutputFormat::kJson,
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
       "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a\" }\n"},
      {OutputFormat::kJunit, R"(<?xml version="1.0" encoding="UTF-8"?>)"},
  };
  for (const auto& [format, expected] : cases) {
    StringSink sink;
    const auto writer =
        make_run_writer(format, std::make_unique<terminal::PlainTerminal>(sink), {});
    writer->run_started(1, std::nullopt);
    writer->test_started(integration_test("a"));
    EXPECT_EQ(sink.str(), expected);
  }
}

TEST(MakeWriter, ListingWritersPerFormat) {
  const std::pair<OutputFormat, std::string> cases[] = {
      {OutputFormat::kPretty, "a: test\n\n1 test, 0 benchmarks\n"},
      {OutputFormat::kTerse, "a: test\n"},
      {OutputFormat::kJson,
       "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
       "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"a\", \"ignore\": false, "
       "\"ignore_message\": \"\", \"source_path\": \"tests\\\\native_kiv.cpp\", \"start_line\": "
       "10, \"start_col\": 4, \"end_line\": 10, \"end_col\": 20 }\n"
       "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 0, "
       "\"total\": 1, \"ignored\": 0 }\n"},
      {OutputFormat::kJunit, "a: test\n\n1 test, 0 benchmarks\n"},
  };
  for (const auto& [format, expected] : cases) {
    StringSink sink;
    const auto writer =
        make_listing_writer(format, std::make_unique<terminal::PlainTerminal>(sink));
    writer->listing_started();
    writer->test_listed(integration_test("a"), "test");
    writer->listing_finished({1, 0, 0});
    EXPECT_EQ(sink.str(), expected);
  }
}

// A sink that fails part-way makes the writer throw IoError at that point.
TEST(MakeWriter, WriteFailuresSurfaceAsIoError) {
  for (const OutputFormat format : kFormats) {
    SCOPED_TRACE(static_cast<int>(format));
    StringSink failing_at_once;
    failing_at_once.fail_after(0);
    const auto writer =
        make_run_writer(format, std::make_unique<terminal::PlainTerminal>(failing_at_once),
                        {true, false, TimeOptions{}});
    EXPECT_THROW(writer->run_started(1, std::nullopt), IoError);

    // Room for the run's opening text only: the summary or document fails.
    StringSink sink;
    const auto opening_writer =
        make_run_writer(format, std::make_unique<terminal::PlainTerminal>(sink), {});
    opening_writer->run_started(1, std::nullopt);
    StringSink failing_later;
    failing_later.fail_after(sink.str().size() + 1);
    const auto later_writer =
        make_run_writer(format, std::make_unique<terminal::PlainTerminal>(failing_later), {});
    later_writer->run_started(1, std::nullopt);
    FakeRun run(*later_writer);
    const auto finish_run = [&] {
      run.started(integration_test("a"))
          .finished(make_result(integration_test("a"), TestOutcome::failed(), "out"));
      run.finish();
    };
    EXPECT_THROW(finish_run(), IoError);
  }
  for (const OutputFormat format : kFormats) {
    StringSink failing;
    failing.fail_after(0);
    const auto writer =
        make_listing_writer(format, std::make_unique<terminal::PlainTerminal>(failing));
    const auto list = [&] {
      writer->listing_started();
      writer->test_listed(integration_test("a"), "test");
      writer->listing_finished({1, 0, 0});
    };
    EXPECT_THROW(list(), IoError);
  }
}

}  // namespace
}  // namespace runner::report
