/*
 * Unit tests for the perch record: round trips of fixed texts, worker detection, tolerance of
 * extra or missing members, rejection of bad input, string escaping and the time format.
 */
#include "kiv/perch_record.hpp"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// These texts follow write_record_text's member order and compact layout exactly, so parsing and
// rewriting them must give the same bytes.
constexpr const char* kNormal =
    R"({"kiv_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z",)"
    R"("session_id":"test-session","state":"listener"})";
constexpr const char* kWorker =
    R"({"kiv_id":"testbird-w1","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z",)"
    R"("session_id":"test-session","state":"working"})";

TEST(PerchRecord, ReadsRecordsWrittenByOthersAndWritesThemBackByteForByte) {
  for (const char* text : {kNormal, kWorker}) {
    const auto parsed = parse_record(text);
    ASSERT_TRUE(parsed.is_ok()) << parsed.error;
    EXPECT_EQ(write_record_text(*parsed.value), text);
  }
  // The value is dereferenced without a check because the loop above already asserted that this
  // same text parses.
  const auto normal = parse_record(kNormal);
  EXPECT_EQ(normal.value->kiv_id, "testbird");
  EXPECT_EQ(normal.value->pid, 999999);
  EXPECT_EQ(normal.value->session_id, "test-session");
  EXPECT_FALSE(is_worker(*normal.value));
  EXPECT_TRUE(is_worker(*parse_record(kWorker).value));
}

// Each trigger is tested alone. The state is put back to "listener" before the suffix case, so
// only the id decides.
TEST(PerchRecord, WorkerByStateOrBySuffix) {
  PerchRecord record;
  record.kiv_id = "plain";
  EXPECT_FALSE(is_worker(record));
  record.state = "working";
  EXPECT_TRUE(is_worker(record));
  record.state = "listener";
  record.kiv_id = "plain-w12";
  EXPECT_TRUE(is_worker(record));
}

// A nested object, a fraction and a boolean are all skipped. pid 0, state "listener" and an empty
// session_id are the struct defaults.
TEST(PerchRecord, ToleratesUnknownAndMissingMembers) {
  const auto parsed =
      parse_record(R"({"extra":{"x":[1,2]},"kiv_id":"a","ratio":0.5,"flag":false})");
  ASSERT_TRUE(parsed.is_ok()) << parsed.error;
  EXPECT_EQ(parsed.value->kiv_id, "a");
  EXPECT_EQ(parsed.value->pid, 0);
  EXPECT_EQ(parsed.value->state, "listener");
  EXPECT_EQ(parsed.value->session_id, "");
}

// Each case reaches a different failure: no id, a numeric id, a string pid, a fractional pid, a
// null string member, and text that is not JSON.
TEST(PerchRecord, RejectsMissingIdAndWrongTypes) {
  const char* cases[] = {
      R"({"pid":1})",
      R"({"kiv_id":5})",
      R"({"kiv_id":"a","pid":"12"})",
      R"({"kiv_id":"a","pid":1.5})",
      R"({"kiv_id":"a","session_id":null})",
      "not json",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_record(text).is_ok()) << text;
}

// A quote, a backslash and a newline must all be escaped by json_quote for parsing to give back an
// equal record.
TEST(PerchRecord, EscapesStringsSoAnyValueRoundTrips) {
  PerchRecord record;
  record.kiv_id = "id";
  record.session_id = "se\"ss\\ion\n";
  record.started = rfc3339_utc(0);
  const auto parsed = parse_record(write_record_text(record));
  ASSERT_TRUE(parsed.is_ok()) << parsed.error;
  EXPECT_EQ(*parsed.value, record);
}

// Covers the start of the epoch and a leap day, both whole seconds with no fraction.
TEST(Rfc3339, FormatsUtcWithSecondPrecision) {
  EXPECT_EQ(rfc3339_utc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_utc(1767225600), "2026-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_utc(951827696), "2000-02-29T12:34:56Z");
}

}  // namespace
}  // namespace kiv
