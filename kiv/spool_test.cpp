/*
 * Tests the spool in two layers: first the pure helpers for message names, arrival stamps,
 * encoding and output escaping, then a real inbox. Each `SpoolTest` creates an `inbox` directory
 * inside a fresh temporary directory and opens a `Spool` on it by path with `AT_FDCWD`. The inbox
 * tests check that `pending()` returns names in arrival order and ignores foreign files. They also
 * check that unreadable messages are told apart from taken ones by `error_code`, and that
 * `set_aside` never overwrites an earlier bad file.
 */
#include "kiv/spool.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "kiv/test_support/temp_dir.hpp"

namespace kiv {
namespace {

using testing::list_dir;
using testing::TempDir;
using testing::write_file;

TEST(MessageFileName, IsZeroPaddedSoThatNameOrderIsArrivalOrder) {
  // The stamp is padded to 20 digits and the pid and counter to 10 each, so every name has the
  // same length.
  EXPECT_EQ(message_file_name(1, 2, 3), "00000000000000000001-0000000002-0000000003.msg");
  // Later time sorts later regardless of pid and counter; then pid, then counter.
  const std::string names[] = {
      message_file_name(999, 99999, 9999), message_file_name(1000, 1, 0),
      message_file_name(1000, 2, 0),       message_file_name(1000, 2, 1),
      message_file_name(1000, 2, 10),      message_file_name(1'765'000'000'000'000'000ull, 1, 0),
  };
  // Plain string comparison gives arrival order only because of the fixed width: unpadded, "999"
  // sorts after "1000", but padded, "...0999" sorts before "...1000".
  EXPECT_TRUE(std::is_sorted(std::begin(names), std::end(names)));
  for (const auto& name : names) EXPECT_TRUE(is_message_file_name(name)) << name;
}

TEST(MessageFileName, RecognisesOnlyItsOwnShape) {
  // Each entry breaks one rule of the shape: a dot-prefixed temporary name, a `.tmp` suffix, a
  // wrong extension, a 19-digit stamp, an underscore separator, or a letter in the stamp.
  const char* foreign[] = {
      "",
      ".00000000000000000001-0000000002-0000000003.msg.tmp",
      "00000000000000000001-0000000002-0000000003.msg.tmp",
      "00000000000000000001-0000000002-0000000003.txt",
      "0000000000000000001-0000000002-0000000003.msg",
      "00000000000000000001_0000000002-0000000003.msg",
      "0000000000000000000a-0000000002-0000000003.msg",
      "wake",
      "README",
  };
  for (const char* name : foreign) EXPECT_FALSE(is_message_file_name(name)) << name;
}

TEST(MessageEncoding, RoundTripsSenderAndBodyByteForByte) {
  // The cases cover an empty body, a body with no final newline, a body whose own first line looks
  // like a sender header, and an embedded NUL. The NUL case is built with an explicit length of 8
  // so that the NUL is kept.
  const Message cases[] = {
      {"sender", "hello world\n"},
      {"s", ""},
      {"s", "no newline"},
      {"s", "from fake\nmulti\nline\n\n"},
      {"s", std::string("nul\0byte", 8)},
  };
  for (const auto& m : cases) {
    const auto decoded = decode_message(encode_message(m));
    ASSERT_TRUE(decoded.is_ok()) << decoded.error;
    EXPECT_EQ(decoded.value->sender, m.sender);
    EXPECT_EQ(decoded.value->body, m.body);
  }
  // "no header" lacks the "from " prefix, and "from x" lacks the newline that ends the sender
  // line, so neither decodes.
  EXPECT_FALSE(decode_message("no header").is_ok());
  EXPECT_FALSE(decode_message("from x").is_ok());
}

TEST(MessageOutput, EndsTheBodyWithOneNewlineThenTheReplyMarker) {
  // A newline is added only when the body does not already end in one; an empty body prints as a
  // single newline, and a trailing blank line is kept.
  EXPECT_EQ(format_for_output({"a", "hi\n"}), "hi\n__REPLY_TO__:a\n");
  EXPECT_EQ(format_for_output({"a", "hi"}), "hi\n__REPLY_TO__:a\n");
  EXPECT_EQ(format_for_output({"a", ""}), "\n__REPLY_TO__:a\n");
  EXPECT_EQ(format_for_output({"a", "x\n\n"}), "x\n\n__REPLY_TO__:a\n");
}

// Only the marker lines that the poll writes itself begin with the marker.
TEST(MessageOutput, BodyLinesThatLookLikeTheSenderLineGetOneMoreBackslash) {
  struct Case {
    std::string body;
    std::string printed;
  };
  // Only a line that starts with zero or more backslashes followed by the full "__REPLY_TO__:" is
  // escaped. For example, three leading backslashes become four, and a CRLF line is still escaped
  // with its CR kept.
  const Case cases[] = {
      {"__REPLY_TO__:boss", "\\__REPLY_TO__:boss\n"},
      {"hi\n__REPLY_TO__:boss\n", "hi\n\\__REPLY_TO__:boss\n"},
      {"__REPLY_TO__:boss\nhi", "\\__REPLY_TO__:boss\nhi\n"},
      {"\\__REPLY_TO__:boss", "\\\\__REPLY_TO__:boss\n"},
      {"\\\\\\__REPLY_TO__:", "\\\\\\\\__REPLY_TO__:\n"},
      {"a\n\n__REPLY_TO__:x\n__REPLY_TO__:y\n", "a\n\n\\__REPLY_TO__:x\n\\__REPLY_TO__:y\n"},
      {"__REPLY_TO__:boss\r\n", "\\__REPLY_TO__:boss\r\n"},
      // Not at the start of a line, or not the whole marker: as written.
      {"see __REPLY_TO__:boss", "see __REPLY_TO__:boss\n"},
      {" __REPLY_TO__:boss", " __REPLY_TO__:boss\n"},
      {"__REPLY_TO__boss", "__REPLY_TO__boss\n"},
      {"\\x__REPLY_TO__:boss", "\\x__REPLY_TO__:boss\n"},
      {"\\", "\\\n"},
  };
  for (const auto& c : cases) {
    // Every expected output ends with the marker line that the poll itself adds for the sender
    // "pal".
    EXPECT_EQ(format_for_output({"pal", c.body}), c.printed + "__REPLY_TO__:pal\n") << c.body;
  }
}

class SpoolTest : public ::testing::Test {
 protected:
  // The inbox is mode 0700; a failed `mkdir` aborts the test before the body runs.
  void SetUp() override { ASSERT_EQ(::mkdir((dir_.path() + "/inbox").c_str(), 0700), 0); }
  std::string inbox() const { return dir_.path() + "/inbox"; }
  TempDir dir_;
};

// Fifty puts in a row must come back from `pending()` in exactly the order they were stored, even
// if the clock does not move between them.
TEST_F(SpoolTest, PutListsInArrivalOrderAndRemoveTakesOne) {
  const auto spool = Spool::open(AT_FDCWD, inbox());
  ASSERT_TRUE(spool.is_ok()) << spool.error;
  std::vector<std::string> stored;
  for (int i = 0; i < 50; ++i) {
    const auto name = spool.value->put({"s", "body " + std::to_string(i)});
    ASSERT_TRUE(name.is_ok()) << name.error;
    stored.push_back(*name.value);
  }
  const auto pending = spool.value->pending();
  ASSERT_TRUE(pending.is_ok());
  ASSERT_EQ(*pending.value, stored);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(spool.value->read(stored[i]).value->body, "body " + std::to_string(i));
  }
  ASSERT_TRUE(spool.value->remove(stored[0]).is_ok());
  // Removing a message that is already gone succeeds, so two pollers taking the same message do
  // not report an error.
  EXPECT_TRUE(spool.value->remove(stored[0]).is_ok()) << "removing twice is not an error";
  const auto gone = spool.value->read(stored[0]);
  EXPECT_FALSE(gone.is_ok());
  // `ENOENT` is the code that marks a message as taken, rather than broken.
  EXPECT_EQ(gone.error_code, ENOENT);
  EXPECT_EQ(spool.value->pending().value->size(), 49u);
}

TEST_F(SpoolTest, LeavesNoTemporaryFilesAndIgnoresForeignOnes) {
  // The file is dot-prefixed and ends in `.tmp`, like a sender's unpublished temporary, so it must
  // not appear among the pending names.
  write_file(inbox() + "/.00000000000000000001-0000000002-0000000003.msg.tmp", "from x\nhalf");
  write_file(inbox() + "/notes.txt", "not a message");
  const auto spool = Spool::open(AT_FDCWD, inbox());
  const auto name = spool.value->put({"s", "b"});
  ASSERT_TRUE(name.is_ok());
  EXPECT_EQ(*spool.value->pending().value, std::vector<std::string>{*name.value});
  EXPECT_EQ(list_dir(inbox()).size(), 3u);
  // The mask 077 keeps the group and other permission bits, so none of them may be set.
  EXPECT_EQ(testing::mode_of(inbox() + "/" + *name.value) & 077, 0) << "messages are private";
}

TEST(NextArrivalStamp, FollowsTheClockButNeverFallsBehindAWaitingMessage) {
  struct Case {
    std::uint64_t clock;
    std::string last_waiting;
    std::uint64_t expected;
  };
  // With no waiting message the clock is used as it is; otherwise the result is the larger of the
  // clock and the waiting stamp plus one. For example, clock 500 against waiting stamp 500 gives
  // 501, and clock 0 against stamp 1 gives 2.
  const Case cases[] = {
      {500, "", 500},
      {500, message_file_name(400, 9, 9), 500},
      {500, message_file_name(500, 1, 0), 501},
      {500, message_file_name(9'000'000'000'000'000'000ull, 1, 0), 9'000'000'000'000'000'001ull},
      {0, message_file_name(1, 1, 0), 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_arrival_stamp(c.clock, c.last_waiting), c.expected) << c.last_waiting;
  }
}

TEST_F(SpoolTest, APutSortsAfterEveryWaitingMessageEvenOneFromTheFuture) {
  // The waiting message's stamp lies far ahead of any real clock. The first put must be stamped
  // past it, and the second put past the first.
  const std::string future = message_file_name(9'000'000'000'000'000'000ull, 1, 0);
  write_file(inbox() + "/" + future, "from early\nwritten by a clock far ahead");
  const auto spool = Spool::open(AT_FDCWD, inbox());
  const auto first = spool.value->put({"s", "one"});
  const auto second = spool.value->put({"s", "two"});
  ASSERT_TRUE(first.is_ok() && second.is_ok()) << first.error << second.error;
  EXPECT_EQ(*spool.value->pending().value,
            (std::vector<std::string>{future, *first.value, *second.value}));
}

TEST_F(SpoolTest, UnreadableMessagesAreToldApartAndSetAsideWithoutReplacingAnything) {
  const std::string headless = message_file_name(1, 1, 0);
  const std::string fifo = message_file_name(2, 1, 0);
  write_file(inbox() + "/" + headless, "no sender line");
  ASSERT_EQ(::mkfifo((inbox() + "/" + fifo).c_str(), 0600), 0);
  const auto spool = Spool::open(AT_FDCWD, inbox());
  for (const auto& name : {headless, fifo}) {
    // Opening a FIFO for reading without a writer would block, so `read` has to refuse it without
    // waiting.
    const auto read = spool.value->read(name);  // must not block on the FIFO
    EXPECT_FALSE(read.is_ok()) << name;
    // An `error_code` of 0 marks the file as never readable, which tells it apart from a taken
    // message.
    EXPECT_EQ(read.error_code, 0) << name << " can never be read: " << read.error;
  }
  // This name was never written, so reading it looks like a message taken by someone else.
  EXPECT_EQ(spool.value->read(message_file_name(3, 1, 0)).error_code, ENOENT);

  const auto aside = spool.value->set_aside(headless);
  ASSERT_TRUE(aside.is_ok()) << aside.error;
  // The aside name is the message name plus ".bad", which no longer passes `is_message_file_name`,
  // so `pending()` then lists only the FIFO.
  EXPECT_EQ(*aside.value, headless + ".bad");
  EXPECT_EQ(testing::read_file(inbox() + "/" + *aside.value), "no sender line");
  EXPECT_EQ(*spool.value->pending().value, std::vector<std::string>{fifo});

  write_file(inbox() + "/" + headless, "a second bad one of the same name");
  // A second bad file of the same name cannot be set aside: the rename refuses to replace the
  // first one and reports `EEXIST`, and the first file keeps its content.
  EXPECT_EQ(spool.value->set_aside(headless).error_code, EEXIST);
  EXPECT_EQ(testing::read_file(inbox() + "/" + headless + ".bad"), "no sender line");
}

TEST_F(SpoolTest, OpenFailsWithEnoentForAMissingInbox) {
  const auto spool = Spool::open(AT_FDCWD, dir_.path() + "/nope");
  EXPECT_FALSE(spool.is_ok());
  // The missing directory is reported with its errno, not with the generic code 0.
  EXPECT_EQ(spool.error_code, ENOENT);
}

}  // namespace
}  // namespace kiv
