/*
 * Checks how SmtpReplyParser turns a byte stream into replies and how SmtpCapabilities reads an
 * EHLO reply. Input goes in through feed() in arbitrary pieces, next() is called until it has no
 * complete reply left, and hasPartialReply() tells whether something unfinished remains. The
 * tables are run at each possible split point, so the results may not depend on how the network
 * cuts the data.
 */
#include "mailproto/smtp_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mailproto/smtp_error.h"

namespace tolvanic {
namespace {

struct ReplyRow {
  std::string name;
  std::string input;
  std::vector<SmtpReply> expected;
};

// An empty result from next() means that more bytes are needed, not that the input was bad;
// unreadable input throws and leaves this loop by the exception.
std::vector<SmtpReply> parseAll(SmtpReplyParser& parser) {
  std::vector<SmtpReply> out;
  while (auto reply = parser.next()) out.push_back(*reply);
  return out;
}

// Feeds the input in two pieces split at `at`, taking replies as soon as they are complete.
std::vector<SmtpReply> parseSplit(const std::string& input, std::size_t at) {
  // With at equal to 0 or to the input size, one of the pieces is empty, so feeding nothing must
  // be harmless. A larger value would make substr throw.
  SmtpReplyParser parser;
  parser.feed(std::string_view(input).substr(0, at));
  auto out = parseAll(parser);
  parser.feed(std::string_view(input).substr(at));
  for (auto& reply : parseAll(parser)) out.push_back(reply);
  // Both pieces together hold complete replies, so anything left over means that bytes were lost
  // or misread.
  EXPECT_FALSE(parser.hasPartialReply());
  return out;
}

// A dash after the code announces another line, while a space or the end of the line closes the
// reply. Texts are kept per line, so "250-\r\n250 done\r\n" gives one reply with the texts "" and
// "done".
const std::vector<ReplyRow> replyRows = {
    {"greeting", "220 smtp.test ESMTP ready\r\n", {{220, {"smtp.test ESMTP ready"}}}},
    {"bare code", "250\r\n", {{250, {""}}}},
    {"code and space", "354 \r\n", {{354, {""}}}},
    {"bare line feed", "221 bye\n", {{221, {"bye"}}}},
    {"multi-line ehlo",
     "250-smtp.test\r\n250-SIZE 1024\r\n250-AUTH PLAIN LOGIN\r\n250 STARTTLS\r\n",
     {{250, {"smtp.test", "SIZE 1024", "AUTH PLAIN LOGIN", "STARTTLS"}}}},
    {"empty continuation text", "250-\r\n250 done\r\n", {{250, {"", "done"}}}},
    {"two replies in one read", "250 ok\r\n354 go ahead\r\n", {{250, {"ok"}}, {354, {"go ahead"}}}},
    {"refusal with enhanced code", "550 5.1.1 <x@y>: no such user\r\n", {{550, {"5.1.1 <x@y>: no such user"}}}},
    {"text keeps inner spaces and dashes", "451-a - b\r\n451 c  d\r\n", {{451, {"a - b", "c  d"}}}},
};

TEST(SmtpReplyParser, ParsesEveryRowSplitAtEveryByte) {
  for (const auto& row : replyRows) {
    // The upper bound is included: "250\r\n" has 5 bytes and is tried with 6 splits, one of them
    // between CR and LF.
    for (std::size_t at = 0; at <= row.input.size(); ++at) {
      EXPECT_EQ(parseSplit(row.input, at), row.expected) << row.name << " split at " << at;
    }
  }
}

TEST(SmtpReplyParser, FedOneByteAtATimeGivesTheReplyOnlyAtItsLastByte) {
  const std::string input = "250-first\r\n250 last\r\n";
  SmtpReplyParser parser;
  // Stops before the final line feed, so next() has to stay empty even after the CR of the last
  // line.
  for (std::size_t i = 0; i + 1 < input.size(); ++i) {
    parser.feed(input.substr(i, 1));
    EXPECT_EQ(parser.next(), std::nullopt) << "after byte " << i;
  }
  parser.feed(input.substr(input.size() - 1));
  EXPECT_EQ(parser.next(), (SmtpReply{250, {"first", "last"}}));
}

TEST(SmtpReplyParser, RefusesUnreadableReplies) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"no code", "hello\r\n"},
      {"short code", "25\r\n"},
      {"letters in code", "2x0 ok\r\n"},
      {"code below 200", "199 odd\r\n"},
      {"code above 599", "600 odd\r\n"},
      {"bad separator", "250+ok\r\n"},
      {"code changes mid-reply", "250-a\r\n251 b\r\n"},
      {"http answer", "HTTP/1.1 400 Bad Request\r\n"},
      {"empty line", "\r\n"},
  };
  for (const auto& [name, input] : rows) {
    for (std::size_t at = 0; at <= input.size(); ++at) {
      try {
        // The result does not matter, just that an exception is thrown. It may come after the
        // first piece or after the second, depending on the split.
        parseSplit(input, at);
        ADD_FAILURE() << name << " was accepted, split at " << at;
      } catch (const SmtpError& error) {
        EXPECT_EQ(error.kind(), SmtpErrorKind::invalidReply) << name;
      }
    }
  }
}

TEST(SmtpReplyParser, RefusesAnEndlessLineBeforeItsEnd) {
  SmtpReplyParser parser(64);
  // 4 + 61 makes 65 characters against a limit of 64, with no line end in sight. Waiting for one
  // would let the buffer grow without bound.
  parser.feed("250 " + std::string(61, 'a'));
  try {
    parser.next();
    FAIL() << "line past the limit was accepted";
  } catch (const SmtpError& error) {
    EXPECT_EQ(error.kind(), SmtpErrorKind::invalidReply);
  }
}

TEST(SmtpReplyParser, ALineOfTheMaximumLengthMayArriveWithoutItsLf) {
  SmtpReplyParser parser(64);
  // 4 + 60 makes exactly 64 characters. With the CR, 65 bytes are waiting, but that CR may belong
  // to the line end and must not count yet.
  const std::string line = "250 " + std::string(60, 'a');
  parser.feed(line + "\r");
  EXPECT_FALSE(parser.next());
  parser.feed("\n");
  EXPECT_EQ(parser.next(), (SmtpReply{250, {std::string(60, 'a')}}));
  // One character more makes 65 before the CR, which is over the limit. The line before it was
  // already consumed, so the limit applies per line and not to the total fed.
  parser.feed(line + "a\r");
  EXPECT_THROW(parser.next(), SmtpError);
}

TEST(SmtpReplyParser, RefusesARepliesWithTooManyLines) {
  SmtpReplyParser parser(64, 3);
  // All four lines announce a continuation, so without the limit of 3 the parser would go on
  // waiting instead of throwing.
  parser.feed("250-a\r\n250-b\r\n250-c\r\n250-d\r\n");
  EXPECT_THROW(parser.next(), SmtpError);
}

TEST(SmtpReplyParser, ReportsAPartialReply) {
  SmtpReplyParser parser;
  parser.feed("250-first\r\n");
  EXPECT_EQ(parser.next(), std::nullopt);
  EXPECT_TRUE(parser.hasPartialReply());
}

TEST(SmtpCapabilities, ReadsTheExtensionsTheClientUses) {
  struct Row {
    std::string name;
    std::vector<std::string> lines;
    SmtpCapabilities expected;
  };
  // The first line of the reply is the server's greeting and is skipped, even if it reads like a
  // keyword. SIZE without a number, with 0 or with "12ab" still counts as announced but gives no
  // maximum. Mechanisms from both AUTH forms are joined, with LOGIN listed once although it
  // appears twice.
  const std::vector<Row> rows = {
      {"nothing announced", {"smtp.test"}, {}},
      {"starttls, size and auth",
       {"smtp.test", "SIZE 1048576", "STARTTLS", "AUTH PLAIN LOGIN XOAUTH2"},
       {true, true, 1048576, {"PLAIN", "LOGIN", "XOAUTH2"}}},
      {"size without limit", {"smtp.test", "SIZE"}, {false, true, std::nullopt, {}}},
      {"size zero means no limit", {"smtp.test", "SIZE 0"}, {false, true, std::nullopt, {}}},
      {"size garbage", {"smtp.test", "SIZE 12ab"}, {false, true, std::nullopt, {}}},
      {"lower case keywords", {"smtp.test", "starttls", "auth plain"}, {true, false, std::nullopt, {"PLAIN"}}},
      {"old auth= form merged",
       {"smtp.test", "AUTH=LOGIN", "AUTH LOGIN PLAIN"},
       {false, false, std::nullopt, {"LOGIN", "PLAIN"}}},
      {"greeting line is not a keyword", {"STARTTLS"}, {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SmtpCapabilities::fromEhloReply({250, row.lines}), row.expected) << row.name;
  }
  // The mechanism is announced and asked for in lower case, whereas the table above shows names
  // stored in upper case, so the lookup has to ignore case.
  SmtpCapabilities caps = SmtpCapabilities::fromEhloReply({250, {"x", "AUTH PLAIN xoauth2"}});
  EXPECT_TRUE(caps.supportsAuth("xoauth2"));
  EXPECT_FALSE(caps.supportsAuth("LOGIN"));
}

}  // namespace
}  // namespace tolvanic
