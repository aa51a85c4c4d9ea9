/*
 * Table tests for id validation, error message text and the worker-suffix check. The validation
 * table checks both is_valid_id and id_problem for each id, covering the 64-character limit, path
 * separators and dot names, leading dashes, control and NUL bytes, and non-ASCII bytes.
 */
#include "kiv/ids.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

TEST(IdValidation, AcceptsAndRejectsByTable) {
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {
      {"testid", true},
      {"testbird-w1", true},
      {"a", true},
      {"A.b_c-9", true},
      {"x.", true},
      {std::string(64, 'z'), true},
      {"", false},
      {std::string(65, 'z'), false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"-x", false},
      {"--all", false},
      {"--", false},
      {"-", false},
      {"x-", true},
      {"../x", false},
      {"a/b", false},
      {"/abs", false},
      {"with space", false},
      {"tab\there", false},
      {"new\nline", false},
      {std::string("nul\0byte", 8), false},
      {"caf\xc3\xa9", false},
      {"semi;colon", false},
      {"star*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_id(c.id), c.valid) << "id '" << c.id << "'";
    EXPECT_EQ(id_problem(c.id).empty(), c.valid) << "id '" << c.id << "'";
  }
}

TEST(IdValidation, MessageNamesTheIdAndEscapesUnprintableBytes) {
  EXPECT_EQ(invalid_id_message("perch id", "../x"),
            "invalid perch id '../x': only letters, digits, '-', '_' and '.' are allowed");
  EXPECT_EQ(invalid_id_message("perch id", ".x"), "invalid perch id '.x': it starts with '.'");
  EXPECT_EQ(invalid_id_message("perch id", "--all"),
            "invalid perch id '--all': it starts with '-'");
  // The newline is shown as \x0a inside the quotes rather than breaking the message.
  EXPECT_EQ(invalid_id_message("sender id", "a\nb"),
            "invalid sender id 'a\\x0ab': only letters, digits, '-', '_' and '.' are allowed");
  const std::string long_id(300, 'q');
  const std::string message = invalid_id_message("perch id", long_id);
  EXPECT_NE(message.find("...': it is longer than 64 characters"), std::string::npos);
  // Only 128 of the 300 bytes are echoed, so the message stays short.
  EXPECT_LT(message.size(), 200u);
}

TEST(WorkerSuffix, RecognisesDashWDigitsAtTheEnd) {
  struct Case {
    const char* id;
    bool worker;
  };
  const Case cases[] = {
      {"testbird-w1", true}, {"a-w123", true},       {"-w7", true},     {"testbird", false},
      {"testbird-w", false}, {"testbird-wx", false}, {"w1", false},     {"testbird_w1", false},
      {"a-w1b", false},      {"a-W1", false},        {"a-w1-x", false}, {"1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_worker_suffix(c.id), c.worker) << c.id;
}

}  // namespace
}  // namespace kiv
