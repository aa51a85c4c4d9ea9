/*
 * Checks the writer factories from outside: each format's first output through a real string sink,
 * that only a coloured console writer reads a terminal description from the environment and writes
 * escape bytes, which writer each format lists with, and that a failing sink surfaces as IoError
 * from runs and listings alike.
 */
#include "runner/report/make_writer.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using testing::FakeRun;
using testing::integration_test;
using testing::make_result;

const OutputFormat kFormats[] = {OutputFormat::kPretty, OutputFormat::kTerse, OutputFormat::kJson,
                                 OutputFormat::kJunit};

// An environment that notes every variable asked for.
class WatchedEnvironment final : public Environment {
 public:
  // Records each name asked for through get or get_bytes in asked_, then answers from the wrapped
  // map.
  explicit WatchedEnvironment(MapEnvironment vars) : vars_(std::move(vars)) {}
  std::optional<std::string> get(std::string_view name) const override {
    asked_.insert(std::string(name));
    return vars_.get(name);
  }
  std::optional<std::string> get_bytes(std::string_view name) const override {
    asked_.insert(std::string(name));
    return vars_.get_bytes(name);
  }
  // Mutable so that the const lookups can record into it.
  mutable std::set<std::string> asked_;

 private:
  MapEnvironment vars_;
};

// Defaults to colour off and default settings, with an empty environment.
std::unique_ptr<ReportWriter> run_writer(OutputFormat format, OutputSink& out,
                                         ColourChoice colour = {ColorConfig::kNever, false},
                                         const WriterSettings& settings = {}) {
  return make_run_writer(format, out, MapEnvironment(), colour, settings);
}

// Each format's first words of a run, through a real sink.
TEST(MakeWriter, PicksTheWriterForTheFormat) {
  // The JUnit writer writes only its declaration when the run starts, while the pretty writer has
  // already begun the test's line.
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
    const auto writer = run_writer(format, sink);
    writer->run_started(1, std::nullopt);
    writer->test_started(integration_test("a"));
    EXPECT_EQ(sink.str(), expected);
  }
}

// Only a coloured console report looks up a terminal description; JSON and
// JUnit never do, and never write colour, whatever --color says.
TEST(MakeWriter, OnlyColouredConsoleWritersChooseATerminal) {
  MapEnvironment vars;
  vars.set("TERM", "xterm");
  vars.set("MSYSCON", "mintty.exe");  // a built-in description when none is installed
  // TERMINFO_DIRS points at a missing directory, so no installed description is found.
  vars.set("TERMINFO_DIRS", "/nonexistent");
  struct Case {
    OutputFormat format;
    ColourChoice colour;
    bool looks_up_terminal;
  };
  const Case cases[] = {
      {OutputFormat::kPretty, {ColorConfig::kAlways, false}, true},
      {OutputFormat::kTerse, {ColorConfig::kAlways, false}, true},
      {OutputFormat::kPretty, {ColorConfig::kNever, false}, false},
      {OutputFormat::kPretty, {ColorConfig::kAuto, false}, false},  // not a terminal
      {OutputFormat::kJson, {ColorConfig::kAlways, false}, false},
      {OutputFormat::kJunit, {ColorConfig::kAlways, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    WatchedEnvironment env(vars);
    StringSink sink;
    const auto writer = make_run_writer(c.format, sink, env, c.colour, {});
    // A terminal lookup shows as TERM having been asked for.
    EXPECT_EQ(env.asked_.count("TERM") == 1, c.looks_up_terminal);
    FakeRun(*writer)
        .start(1)
        .run(make_result(integration_test("a"), TestOutcome::passed()))
        .finish();
    // Colour shows as any escape byte in the written run.
    EXPECT_EQ(sink.str().find('\x1b') != std::string::npos, c.looks_up_terminal) << sink.str();
  }
}

TEST(MakeWriter, ListingWritersPerFormat) {
  // JUnit has no listing form and lists as pretty does; terse lists the entries with no summary.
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
    const auto writer = make_listing_writer(format, sink);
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
    // fail_after(0) fails the very first write, which is the run's opening text.
    failing_at_once.fail_after(0);
    const auto writer = run_writer(format, failing_at_once, {ColorConfig::kNever, false},
                                   {false, TimeOptions{}, {}});
    EXPECT_THROW(writer->run_started(1, std::nullopt), IoError);

    // Room for the run's opening text only: the summary or document fails.
    StringSink sink;
    const auto opening_writer = run_writer(format, sink);
    opening_writer->run_started(1, std::nullopt);
    StringSink failing_later;
    // The limit is one byte past the opening text's length, so the opening fits and the failure
    // comes later. For JUnit it comes only at finish, where the rest of the document is written.
    failing_later.fail_after(sink.str().size() + 1);
    const auto later_writer = run_writer(format, failing_later);
    later_writer->run_started(1, std::nullopt);
    FakeRun run(*later_writer);
    const auto finish_run = [&] {
      run.started(integration_test("a"))
          .finished(make_result(integration_test("a"), TestOutcome::failed(), "out"));
      run.finish();
    };
    EXPECT_THROW(finish_run(), IoError);
  }
  // Listings fail the same way in every format, including JUnit through its pretty fallback.
  for (const OutputFormat format : kFormats) {
    StringSink failing;
    failing.fail_after(0);
    const auto writer = make_listing_writer(format, failing);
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
