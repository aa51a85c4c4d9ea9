/*
 * Writes one JSON object per line for each runner event. JsonObject builds the members in call
 * order: string escapes its value and adds quotes, while raw, number, boolean and seconds write
 * text as given. Each event method builds one object, often adding members such as exec_time,
 * stdout or message only when they apply, and passes it to write_line, which writes and flushes
 * it. Output and process commands go through utf8_lossy before escaping, because the escaper
 * copies non-ASCII bytes as they are.
 */
#include "runner/report/json_writer.hpp"

#include "runner/base/utf8.hpp"
#include "runner/report/json_escape.hpp"
#include "runner/report/number_text.hpp"

namespace runner::report {
namespace {

// Builds "{ "key": value, ... }" with the fixed spacing of the stream.
class JsonObject {
 public:
  JsonObject& string(std::string_view key, std::string_view value) {
    start_member(key);
    text_.push_back('"');
    append_json_escaped(text_, value);
    text_.push_back('"');
    return *this;
  }
  // A value written as it is: numbers, booleans, and words that need no
  // escaping.
  JsonObject& raw(std::string_view key, std::string_view value) {
    start_member(key);
    text_.append(value);
    return *this;
  }
  // Keys are appended without escaping, so callers pass literal keys.
  JsonObject& number(std::string_view key, std::uint64_t value) {
    return raw(key, std::to_string(value));
  }
  JsonObject& boolean(std::string_view key, bool value) {
    return raw(key, value ? "true" : "false");
  }
  JsonObject& seconds(std::string_view key, std::chrono::nanoseconds value) {
    return raw(key, shortest_decimal(to_seconds(value)));
  }
  // line() ends a top-level object with a line feed; value() leaves it off so the object can be
  // nested inside another.
  std::string line() const { return text_ + " }\n"; }
  // The object as a value inside another.
  std::string value() const { return text_ + " }"; }

 private:
  void start_member(std::string_view key) {
    // A size of 1 means only "{" is there yet; for example, raw("a","1").number("b",2).line()
    // gives "{ \"a\": 1, \"b\": 2 }\n".
    text_.append(text_.size() == 1 ? " \"" : ", \"");
    text_.append(key);
    text_.append("\": ");
  }

  std::string text_ = "{";
};

std::string_view result_word(TestOutcome::Kind kind) {
  using Kind = TestOutcome::Kind;
  switch (kind) {
    case Kind::kPassed:
      return "ok";
    case Kind::kIgnored:
      return "ignored";
    case Kind::kBench:
      return "bench";
    case Kind::kFailed:
    case Kind::kFailedWithMessage:
    case Kind::kTimeLimitFailed:
      break;
  }
  // All three failing kinds, and any kind not listed in the switch, map to "failed".
  return "failed";
}

// The members after the output: what the outcome of a try carries.
void add_outcome_members(JsonObject& object, const TestResult& result) {
  using Kind = TestOutcome::Kind;
  const Kind kind = result.outcome.kind;
  // At most one branch applies; kPassed, kFailed, and kIgnored without a message add nothing.
  if (kind == Kind::kFailedWithMessage) {
    object.string("message", result.outcome.message);
  } else if (kind == Kind::kIgnored && result.desc.ignore_message) {
    object.string("message", *result.desc.ignore_message);
  } else if (kind == Kind::kTimeLimitFailed) {
    // The value is already a quoted literal, so raw is enough.
    object.raw("reason", "\"time limit exceeded\"");
  } else if (kind == Kind::kBench) {
    // The bench median and deviation are written with shortest_decimal; mb_per_s goes under the
    // key "mib_per_second".
    object.raw("median", shortest_decimal(result.outcome.bench.median_ns))
        .raw("deviation", shortest_decimal(result.outcome.bench.deviation_ns))
        .number("mib_per_second", result.outcome.bench.mb_per_s);
  }
}

// The processes a try left running, as a JSON array: [{pid, command, started_by}, ...].
std::string leaked_array(const std::vector<LeakedProcess>& leaked) {
  std::string array = "[";
  for (const LeakedProcess& process : leaked) {
    // Adds the separator before every element except the first; a size above 1 means something
    // follows "[".
    if (array.size() > 1) array += ", ";
    array += JsonObject()
                 .number("pid", static_cast<std::uint64_t>(process.pid))
                 .string("command", utf8_lossy(process.command))
                 .string("started_by", utf8_lossy(process.started_by))
                 .value();
  }
  return array + "]";
}

}  // namespace

void JsonWriter::listing_started() {
  write_line(JsonObject().raw("type", "\"suite\"").raw("event", "\"discovery\"").line());
}

void JsonWriter::test_listed(const TestDescriptor& desc, std::string_view kind) {
  write_line(JsonObject()
                 .string("type", kind)
                 .raw("event", "\"discovered\"")
                 .string("name", desc.name)
                 .boolean("ignore", desc.ignore)
                 .string("ignore_message", desc.ignore_message.value_or(""))
                 .string("source_path", desc.source_file)
                 .number("start_line", desc.start_line)
                 .number("start_col", desc.start_col)
                 .number("end_line", desc.end_line)
                 .number("end_col", desc.end_col)
                 .line());
}

void JsonWriter::listing_finished(const ListingTally& tally) {
  write_line(JsonObject()
                 .raw("type", "\"suite\"")
                 .raw("event", "\"completed\"")
                 .number("tests", tally.tests)
                 .number("benchmarks", tally.benchmarks)
                 .number("total", tally.tests + tally.benchmarks)
                 .number("ignored", tally.ignored)
                 .line());
}

void JsonWriter::run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  JsonObject object;
  object.raw("type", "\"suite\"").raw("event", "\"started\"").number("test_count", test_count);
  // The shuffle_seed member appears only when a seed was given.
  if (shuffle_seed) object.number("shuffle_seed", *shuffle_seed);
  write_line(object.line());
}

void JsonWriter::test_started(const TestDescriptor& desc) {
  write_line(JsonObject()
                 .raw("type", "\"test\"")
                 .raw("event", "\"started\"")
                 .string("name", desc.name)
                 .line());
}

void JsonWriter::test_still_running(const TestDescriptor& desc) {
  write_line(JsonObject()
                 .raw("type", "\"test\"")
                 .raw("event", "\"timeout\"")
                 .string("name", desc.name)
                 .line());
}

void JsonWriter::test_retrying(const TestResult& failed_try) {
  JsonObject object;
  object.raw("type", "\"test\"")
      .raw("event", "\"retry\"")
      .string("name", failed_try.desc.name)
      .number("try", failed_try.try_number());
  // exec_time is left out when the time is not known.
  if (failed_try.exec_time) object.seconds("exec_time", *failed_try.exec_time);
  if (!failed_try.output.empty()) object.string("stdout", utf8_lossy(failed_try.output));
  add_outcome_members(object, failed_try);
  write_line(object.line());
}

void JsonWriter::test_repetition_failed(const TestResult& failed, std::size_t repetition) {
  JsonObject object;
  object.raw("type", "\"test\"")
      .raw("event", "\"repetition\"")
      .string("name", failed.desc.name)
      .number("repetition", repetition);
  if (failed.exec_time) object.seconds("exec_time", *failed.exec_time);
  if (!failed.output.empty()) object.string("stdout", utf8_lossy(failed.output));
  add_outcome_members(object, failed);
  write_line(object.line());
}

void JsonWriter::test_finished(const TestResult& result, const RunTally& tally) {
  using Kind = TestOutcome::Kind;
  const Kind kind = result.outcome.kind;
  // A stress result's line has no stdout or outcome members and takes its leaks from
  // result.leaked; each failed repetition already had its own line.
  if (result.stress) {
    // Each failed repetition had its event; the test's end counts them.
    JsonObject object;
    object.raw("type", "\"test\"").string("name", result.desc.name);
    object.string("event", result_word(kind));
    if (result.exec_time) object.seconds("exec_time", *result.exec_time);
    object.number("repetitions", result.stress->repetitions)
        .number("failed_repetitions", result.stress->failed);
    if (!result.leaked.empty()) object.raw("leaked", leaked_array(result.leaked));
    write_line(object.line());
    return;
  }
  JsonObject object;
  object.raw("type", "\"test\"").string("name", result.desc.name);
  object.string("event", result_word(kind));
  if (result.exec_time) object.seconds("exec_time", *result.exec_time);
  // A passing test's output is included only when show_output is set; any other kind includes
  // output whenever there is some.
  if (!result.output.empty() && (tally.show_output || kind != Kind::kPassed)) {
    object.string("stdout", utf8_lossy(result.output));
  }
  add_outcome_members(object, result);
  // A test that ran more than once says so at the end of its line.
  if (result.flaky) {
    object.boolean("flaky", true).number("tries", result.try_number());
  } else if (!result.failed_tries.empty()) {
    object.number("tries", result.try_number());
  }
  // The leaked member is written only when all_leaked returns at least one process.
  if (const std::vector<LeakedProcess> leaked = all_leaked(result); !leaked.empty()) {
    object.raw("leaked", leaked_array(leaked));
  }
  write_line(object.line());
}

bool JsonWriter::run_finished(const RunTally& tally) {
  JsonObject object;
  // The suite's event word and the return value both come from tally.succeeded().
  object.raw("type", "\"suite\"")
      .raw("event", tally.succeeded() ? "\"ok\"" : "\"failed\"")
      .number("passed", tally.passed)
      .number("failed", tally.failed)
      .number("ignored", tally.ignored)
      .number("measured", tally.measured)
      .number("filtered_out", tally.filtered_out)
      .seconds("exec_time", tally.elapsed);
  // The flaky count appears only when retries are enabled.
  if (tally.retries_on) object.number("flaky", tally.flaky);
  if (tally.stress) {
    object.raw("stress", JsonObject()
                             .number("repetitions", tally.stress->repetitions)
                             .number("failed", tally.stress->failed)
                             .value());
  }
  write_line(object.line());
  return tally.succeeded();
}

void JsonWriter::write_line(const std::string& line) {
  out_->write(line);
  // Flushes after every line, so each event can be read as soon as it happens.
  out_->flush();
}

}  // namespace runner::report
