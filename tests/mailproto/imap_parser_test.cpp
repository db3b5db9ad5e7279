/*
 * Feeds wire bytes to ImapResponseParser and compares what next() gives back: a response, nothing
 * while bytes are still missing, or an ImapParseError. One table of wire texts with their expected
 * values serves three of the tests: row by row, joined and cut at each position, and randomly
 * mutated. parseAll() is the common feed-and-drain loop, and it also checks that the parser holds
 * no bytes at the end. The other tests build their own parsers to look at half-received literals,
 * malformed lines, size limits, and whether reading resumes cleanly after a failure.
 */
#include "mailproto/imap_parser.h"

#include <gtest/gtest.h>

#include <random>

namespace tolvanic {
namespace {

// These three shorten the nested expected values below. Where the wire has NIL inside a FETCH
// item, the expected value is a default-constructed ImapValue{} instead.
ImapValue atom(std::string s) { return ImapValue::atom(std::move(s)); }
ImapValue str(std::string s) { return ImapValue::string(std::move(s)); }
ImapValue list(std::vector<ImapValue> v) { return ImapValue::list(std::move(v)); }

// The wire text must be exactly one complete response, with its line end and any literal bytes.
// Other tests join the rows into one stream, so an incomplete row would swallow the start of its
// successor.
struct Row {
  std::string wire;
  ImapResponse expected;
};

const std::vector<Row>& rows() {
  // Built on the first call and shared after that. Literal sizes count raw bytes: {9} covers A "b"
  // c\d with its quotes, spaces and backslash, and none of them is unescaped. In the {3+} row the
  // three bytes are themselves "{1}", which must stay data and announce nothing. Capability names
  // are expected in upper case ("idle" becomes IDLE), while flags keep the case they came in.
  static const std::vector<Row> table = {
      {"* OK [CAPABILITY IMAP4rev1 LITERAL+ ID] Dovecot ready.\r\n",
       ImapUntaggedStatus{ImapStatus::ok, ImapResponseCode{"CAPABILITY", "IMAP4rev1 LITERAL+ ID"}, "Dovecot ready."}},
      {"* PREAUTH welcome\r\n", ImapUntaggedStatus{ImapStatus::preauth, {}, "welcome"}},
      {"* BYE shutting down\r\n", ImapUntaggedStatus{ImapStatus::bye, {}, "shutting down"}},
      {"* OK [ALERT] look\n", ImapUntaggedStatus{ImapStatus::ok, ImapResponseCode{"ALERT", ""}, "look"}},
      {"A7 OK [READ-WRITE] Select completed.\r\n",
       ImapTaggedResponse{"A7", ImapStatus::ok, ImapResponseCode{"READ-WRITE", ""}, "Select completed."}},
      {"A8 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n",
       ImapTaggedResponse{"A8", ImapStatus::no, ImapResponseCode{"AUTHENTICATIONFAILED", ""},
                          "Authentication failed."}},
      {"A9 BAD\r\n", ImapTaggedResponse{"A9", ImapStatus::bad, {}, ""}},
      {"+ \r\n", ImapContinuation{""}},
      {"+ eyJzdGF0dXMiOiI0MDAifQ==\r\n", ImapContinuation{"eyJzdGF0dXMiOiI0MDAifQ=="}},
      {"* CAPABILITY IMAP4rev1 idle Move\r\n", ImapCapabilityData{{"IMAP4REV1", "IDLE", "MOVE"}}},
      {"* 23 EXISTS\r\n", ImapMessageCount{ImapMessageCount::Kind::exists, 23}},
      {"* 0 RECENT\r\n", ImapMessageCount{ImapMessageCount::Kind::recent, 0}},
      {"* 4 EXPUNGE\r\n", ImapMessageCount{ImapMessageCount::Kind::expunge, 4}},
      {"* FLAGS (\\Answered \\Seen $Forwarded)\r\n", ImapFlagsData{{"\\Answered", "\\Seen", "$Forwarded"}}},
      {"* LIST (\\HasNoChildren \\Sent) \"/\" Sent\r\n", ImapListData{{"\\HasNoChildren", "\\Sent"}, '/', "Sent"}},
      {"* LIST (\\Noselect) NIL \"\"\r\n", ImapListData{{"\\Noselect"}, std::nullopt, ""}},
      {"* LIST () \".\" {9}\r\nA \"b\" c\\d\r\n", ImapListData{{}, '.', "A \"b\" c\\d"}},
      {"* LIST (\\HasNoChildren) \"/\" \"&ZeVnLIqe-\" (\"CHILDINFO\" (\"SUBSCRIBED\"))\r\n",
       ImapListData{{"\\HasNoChildren"}, '/', "&ZeVnLIqe-"}},
      {"* STATUS \"INBOX\" (MESSAGES 231 UNSEEN 4)\r\n", ImapStatusData{"INBOX", {{"MESSAGES", 231}, {"UNSEEN", 4}}}},
      {"* SEARCH 2 84 882\r\n", ImapSearchData{{2, 84, 882}}},
      {"* SEARCH\r\n", ImapSearchData{}},
      {"* SEARCH 7 (MODSEQ 917162500)\r\n", ImapSearchData{{7}}},
      {"* NAMESPACE ((\"\" \"/\")) NIL ((\"#shared/\" \"/\"))\r\n",
       ImapNamespaceData{{{"", '/'}}, {}, {{"#shared/", '/'}}}},
      {"* ID (\"name\" \"Dovecot\" \"version\" NIL)\r\n", ImapIdData{{{"name", "Dovecot"}, {"version", ""}}}},
      {"* ID NIL\r\n", ImapIdData{}},
      {"* ID (\"a\\\\b\" \"\\\"quoted\\\" in a longer run of text\\\"\")\r\n",
       ImapIdData{{{"a\\b", "\"quoted\" in a longer run of text\""}}}},
      {"* VANISHED (EARLIER) 300:310,405\r\n", ImapVanishedData{true, "300:310,405"}},
      {"* 12 FETCH (FLAGS (\\Seen) UID 4827313)\r\n",
       ImapFetchData{12, {{"FLAGS", list({atom("\\Seen")})}, {"UID", atom("4827313")}}}},
      {"* 1 FETCH (UID 5 BODY[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)] {4}\r\nab\r\n)\r\n",
       ImapFetchData{1, {{"UID", atom("5")}, {"BODY[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)]", str("ab\r\n")}}}},
      {"* 2 FETCH (BODY[]<0> {0}\r\n ENVELOPE (NIL \"S\\\"q\" ((\"A\" NIL \"a\" \"x.org\")) NIL))\r\n",
       ImapFetchData{
           2,
           {{"BODY[]<0>", str("")},
            {"ENVELOPE", list({ImapValue{}, str("S\"q"), list({list({str("A"), ImapValue{}, str("a"), str("x.org")})}),
                               ImapValue{}})}}}},
      {"* 3 FETCH (BODY[] {3+}\r\n{1})\r\n", ImapFetchData{3, {{"BODY[]", str("{1}")}}}},
      {"* 4 FETCH (BODYSTRUCTURE ((\"text\" \"plain\")(\"image\" \"png\") \"mixed\"))\r\n",
       ImapFetchData{4,
                     {{"BODYSTRUCTURE",
                       list({list({str("text"), str("plain")}), list({str("image"), str("png")}), str("mixed")})}}}},
      {"* ENABLED QRESYNC\r\n", ImapOtherData{"ENABLED", {atom("QRESYNC")}}},
      // Status texts and continuation requests are free text: a "{n}" at their end announces no literal.
      {"* OK hi {5}\r\n", ImapUntaggedStatus{ImapStatus::ok, {}, "hi {5}"}},
      {"* BYE later {2+}\r\n", ImapUntaggedStatus{ImapStatus::bye, {}, "later {2+}"}},
      {"A1 no [ALERT] full {0}\r\n",
       ImapTaggedResponse{"A1", ImapStatus::no, ImapResponseCode{"ALERT", ""}, "full {0}"}},
      {"+ send {9}\r\n", ImapContinuation{"send {9}"}},
  };
  return table;
}

// Drains the parser after each chunk, because one chunk may complete several responses or none. An
// ImapParseError from next() passes through to the caller.
std::vector<ImapResponse> parseAll(const std::vector<std::string>& chunks) {
  ImapResponseParser parser;
  std::vector<ImapResponse> out;
  for (const auto& chunk : chunks) {
    parser.feed(chunk);
    while (auto response = parser.next()) out.push_back(std::move(*response));
  }
  // Catches a parser that returns the right responses but leaves bytes behind, such as a line end.
  // It has to be an EXPECT, since a failing ASSERT returns without a value and this function
  // returns one.
  EXPECT_EQ(parser.buffered(), 0u);
  return out;
}

TEST(ImapResponseParser, ParsesEachRow) {
  for (const auto& row : rows()) {
    std::vector<ImapResponse> got;
    ASSERT_NO_THROW(got = parseAll({row.wire})) << row.wire;
    // Must stop the test here, because got[0] below would be out of bounds on an empty result.
    ASSERT_EQ(got.size(), 1u) << row.wire;
    EXPECT_EQ(got[0], row.expected) << row.wire;
  }
}

// Joining the rows also makes one parser go from each kind of response straight to the next, which
// the row-by-row test does not do.
TEST(ImapResponseParser, GivesTheSameResultsWhenInputIsSplitAtAnyByte) {
  std::string all;
  std::vector<ImapResponse> expected;
  for (const auto& row : rows()) {
    all += row.wire;
    expected.push_back(row.expected);
  }
  // The bound is inclusive, so the first and last rounds feed an empty chunk before or after the
  // whole text. The rounds between cut inside line ends, inside "{n}" and inside literal bytes.
  for (std::size_t split = 0; split <= all.size(); ++split)
    ASSERT_EQ(parseAll({all.substr(0, split), all.substr(split)}), expected) << "split at " << split;
  // One byte at a time, too.
  std::vector<std::string> bytes;
  // Builds a string of one character from each byte.
  for (char c : all) bytes.emplace_back(1, c);
  EXPECT_EQ(parseAll(bytes), expected);
}

TEST(ImapResponseParser, NeedsMoreUntilTheLiteralIsComplete) {
  ImapResponseParser parser;
  parser.feed("* 1 FETCH (BODY[] {10}\r\n12345");
  EXPECT_FALSE(parser.next());
  // This completes the ten announced bytes (12345 and 67890) and closes the list, but the response
  // is still unfinished: the line feed after the carriage return has yet to come.
  parser.feed("67890)\r");
  EXPECT_FALSE(parser.next());
  parser.feed("\n");
  auto response = parser.next();
  ASSERT_TRUE(response);
  EXPECT_EQ(std::get<ImapFetchData>(*response).item("BODY[]")->text, "1234567890");
}

TEST(ImapResponseParser, RejectsMalformedResponses) {
  // Each entry ends in a line end outside any literal, so the parser has a whole line to judge and
  // must throw instead of asking for more. 99999999999 is well beyond 4294967295, the largest
  // 32-bit value. The hundred nested lists are properly balanced and are refused all the same, so
  // nesting depth has a limit.
  const std::vector<std::string> bad = {
      "\r\n",
      "*\r\n",
      "* 1 FETCH (UID\r\n",
      "* 1 FETCH (UID 1\r\n",
      "* FLAGS (\\Seen\r\n",
      "* LIST (\\Noselect) \"//\" x\r\n",
      "* STATUS x (MESSAGES)\r\n",
      "* SEARCH 1 x\r\n",
      "* 99999999999 EXISTS\r\n",
      "A1 PREAUTH x\r\n",
      "A1 MAYBE x\r\n",
      "* OK [ALERT text\r\n",
      "* 1 FETCH (X \"unterminated)\r\n",
      "* 1 FETCH (X " + std::string(100, '(') + std::string(100, ')') + ")\r\n",
  };
  for (const auto& wire : bad) {
    ImapResponseParser parser;
    parser.feed(wire);
    EXPECT_THROW(parser.next(), ImapParseError) << wire;
    // The refused line has to be consumed too; if it stayed in the buffer, the next call would
    // meet the same bytes again.
    EXPECT_EQ(parser.buffered(), 0u) << wire;
  }
}

// The response after a status text ending in "{n}" is read as a response of its own, not as literal bytes.
TEST(ImapResponseParser, StatusTextEndingInBracesLeavesTheNextResponseWhole) {
  // If "{5}" were taken as a literal size, the five bytes "A1 OK" would vanish into it and the
  // tagged response would be lost.
  auto responses = parseAll({"* OK hi {5}\r\nA1 OK done\r\n"});
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(std::get<ImapTaggedResponse>(responses[1]).tag, "A1");
}

// An untagged response that was framed whole but does not parse is consumed and named, so that the caller can skip
// it; tagged and continuation failures carry no keyword.
TEST(ImapResponseParser, NamesUnreadableUntaggedResponses) {
  // The second value is the keyword the error must carry. It is in upper case even for "fetch",
  // and for numbered responses it is the word after the number. An empty keyword ("*" with nothing
  // to name) differs from nullopt, which marks a line that is not untagged at all.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"* 1 FETCH FLAGS ()\r\n", "FETCH"}, {"* 1 fetch (BODY[] {3}\r\nabc\r\n", "FETCH"},
      {"* FLAGS (\\Seen\r\n", "FLAGS"},    {"* 99999999999 EXISTS\r\n", "EXISTS"},
      {"* OK [ALERT text\r\n", "OK"},      {"*  \r\n", ""},
      {"A1 MAYBE x\r\n", std::nullopt},    {"\r\n", std::nullopt},
  };
  for (const auto& [wire, keyword] : cases) {
    ImapResponseParser parser;
    // The good response behind each bad one shows where reading resumes. In the second case the
    // bad response spans two lines, so the parser must skip the literal "abc" and its line end as
    // well.
    parser.feed(wire + "* 2 EXISTS\r\n");
    try {
      parser.next();
      // Reached when next() returns at all, whether with a response or with a request for more
      // bytes.
      ADD_FAILURE() << "parsed " << wire;
    } catch (const ImapParseError& e) {
      EXPECT_EQ(e.untaggedKeyword(), keyword) << wire;
      if (keyword) {
        EXPECT_EQ(e.response(), wire);
      }
    }
    auto after = parser.next();
    ASSERT_TRUE(after) << wire;
    EXPECT_EQ(std::get<ImapMessageCount>(*after).number, 2u) << wire;
  }
}

// Lists are gathered on a stack the parser keeps between responses: one that failed half-way through nested lists,
// or a very long one, leaves nothing behind in the lists read next.
TEST(ImapResponseParser, ListsAfterAFailedOrLongListAreReadWhole) {
  // A thousand flags, \F0 to \F999, each followed by a space, so the list also ends in a space
  // before its closing parenthesis.
  std::string longList = "* 9 FETCH (FLAGS (";
  for (int i = 0; i < 1000; ++i) longList += "\\F" + std::to_string(i) + " ";
  longList += "))\r\n";
  const std::string next = "* 2 FETCH (ENVELOPE (NIL (\"a\" (\"b\")) NIL))\r\n";
  const ImapFetchData expected{2, {{"ENVELOPE", list({ImapValue{}, list({str("a"), list({str("b")})}), ImapValue{}})}}};
  // The first two inputs fail with several lists open and values such as "x" and "y" already
  // gathered: one on a quote that never closes, the other on a control byte inside an atom. The
  // third succeeds but makes the stack grow large.
  for (const std::string& before :
       {std::string("* 1 FETCH (ENVELOPE ((\"x\" (\"y\" \"z\" (\"unterminated)\r\n"),
        std::string("* 1 FETCH (BODYSTRUCTURE ((\"text\" \"plain\")(\"image\" x\x01)))\r\n"), longList}) {
    ImapResponseParser parser;
    parser.feed(before + next);
    // The loop works on copies, so the long list is recognised by its content and not by its
    // address.
    if (before != longList) {
      EXPECT_THROW(parser.next(), ImapParseError) << before;
    } else {
      auto first = parser.next();
      ASSERT_TRUE(first);
      EXPECT_EQ(std::get<ImapFetchData>(*first).items[0].second.items.size(), 1000u);
    }
    auto after = parser.next();
    ASSERT_TRUE(after) << before;
    // Compares the whole value, so an element left over from the earlier response would show up as
    // an extra or shifted item.
    EXPECT_EQ(std::get<ImapFetchData>(*after), expected) << before;
  }
}

TEST(ImapResponseParser, RefusesOverLongLinesAndLiterals) {
  ImapResponseParser parser({.maxLineLength = 100, .maxLiteralSize = 1000});
  // There is no line feed in these 101 bytes: the parser must refuse as soon as the limit of 100
  // is passed, without waiting for the line to end.
  parser.feed(std::string(101, 'x'));
  EXPECT_THROW(parser.next(), ImapParseError);
  ImapResponseParser literal({.maxLineLength = 100, .maxLiteralSize = 1000});
  // The line itself is well under 100 bytes. The announced size of 1001 is enough for a refusal,
  // before a single byte of the literal has arrived.
  literal.feed("* 1 FETCH (BODY[] {1001}\r\n");
  EXPECT_THROW(literal.next(), ImapParseError);
}

// One rule for a line outside literals, whatever the reads it arrives in: up to the limit (the bytes before its line
// feed) it is taken, one byte more is refused.
TEST(ImapResponseParser, ALineOverTheLimitIsRefusedHoweverItsBytesArrive) {
  const std::size_t limit = ImapParserLimits().maxLineLength;
  for (const std::size_t length : {limit, limit + 1}) {
    // "* OK " is 5 bytes and the carriage return 1, so length - 6 fill bytes make exactly `length`
    // bytes before the line feed.
    const std::string line = "* OK " + std::string(length - 6, 'x') + "\r\n";
    // The first size hands over the whole line in one read, so its end is visible at once. With 64
    // KiB pieces a longer line has to be judged before its end is known.
    for (const std::size_t piece : {line.size(), std::size_t{64 * 1024}}) {
      SCOPED_TRACE("line of " + std::to_string(length) + " bytes in reads of " + std::to_string(piece));
      ImapResponseParser parser;
      bool refused = false;
      std::optional<ImapResponse> taken;
      // Stops at the first outcome; substr() cuts the last piece to what is left of the line.
      for (std::size_t at = 0; at < line.size() && !refused && !taken; at += piece) {
        parser.feed(std::string_view(line).substr(at, piece));
        try {
          taken = parser.next();
        } catch (const ImapParseError&) {
          refused = true;
        }
      }
      EXPECT_EQ(refused, length > limit);
      EXPECT_EQ(taken.has_value(), length <= limit);
    }
  }
}

// Mutated transcripts: the parser must return, throw ImapParseError, or ask for more; never crash or spin.
TEST(ImapResponseParser, SurvivesMutatedTranscripts) {
  std::string corpus;
  for (const auto& row : rows()) corpus += row.wire;
  // The fixed seed lets a failing round be repeated by running the test again.
  std::mt19937 random(20261214);
  // Characters that carry structure in the protocol, so that a replacement tends to break lists,
  // quotes, literals or line ends and not merely change text.
  const std::string interesting = "(){}[]\"\\ \r\n*+~0123456789NIL";
  for (int round = 0; round < 3000; ++round) {
    std::string input = corpus;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % input.size();
      switch (random() % 4) {
        case 0:
          input[at] = interesting[random() % interesting.size()];
          break;
        case 1:
          // erase() stops at the end of the string, so a count reaching past it does no harm.
          input.erase(at, 1 + random() % 4);
          break;
        case 2:
          input.insert(at, 1, static_cast<char>(random() % 256));
          break;
        case 3:
          // substr() makes its copy of up to 15 bytes before the insertion changes the string.
          input.insert(at, input.substr(random() % input.size(), random() % 16));
          break;
      }
      // Erasing could leave nothing, and the next edit would then compute a remainder by zero.
      if (input.empty()) input = "x";
    }
    // Low limits bring the refusals within reach: an edit that turns a literal size into more than
    // 4096 ends in an error instead of a wait for bytes that never come.
    ImapResponseParser parser({.maxLineLength = 4096, .maxLiteralSize = 4096});
    std::size_t pos = 0;
    int steps = 0;
    while (pos < input.size()) {
      std::size_t n = 1 + random() % 64;
      parser.feed(std::string_view(input).substr(pos, n));
      pos += n;
      for (;;) {
        // Counts the calls to next() over the whole input. A parser that kept throwing or
        // returning without consuming anything would otherwise loop here forever.
        ASSERT_LT(++steps, 100000) << "parser does not make progress";
        try {
          // Only a request for more bytes leaves this loop. After a response or an error the
          // parser is called again, since further responses may already be buffered.
          if (!parser.next()) break;
        } catch (const ImapParseError&) {
        }
      }
    }
  }
}

}  // namespace
}  // namespace tolvanic
