// Fetched message information to summaries: sender parsing, subjects, flags, recipients, attachments, identifiers.

#include "mailengine/message_summary_building.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "common/text.h"
#include "mailproto/imap_parser.h"

namespace tolvanic {
namespace {

TEST(ParseSenderAddressTest, FindsNameAndAddress) {
  struct Case {
    std::optional<std::string> from;
    ParsedSender expected;
  };
  const std::vector<Case> cases{
      {std::nullopt, {std::nullopt, ""}},
      {"  \r\n ", {std::nullopt, ""}},
      {"\"Zoe Example\" <zoe@example.test>", {"Zoe Example", "zoe@example.test"}},
      {"<zoe@example.test>", {std::nullopt, "zoe@example.test"}},
      {"Zoe < zoe@example.test >", {"Zoe", "zoe@example.test"}},
      {"Zoe (zoe@Example.TEST)", {std::nullopt, "zoe@Example.TEST"}},
      {"postmaster", {std::nullopt, "postmaster"}},
      {"Zoe <>", {std::nullopt, "Zoe <>"}},
      {"Zoe <> zoe@example.test", {std::nullopt, "zoe@example.test"}},
      {"\"\" <zoe@example.test>", {std::nullopt, "zoe@example.test"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from.value_or("<absent>"));
    EXPECT_EQ(parseSenderAddress(c.from), c.expected);
  }
}

TEST(CountsAsAttachmentTest, FollowsDispositionNameAndType) {
  struct Case {
    const char* what;
    ImapBodyPart part;
    bool attachment;
  };
  // The arguments are type, disposition, file name and content id, in that order; three of them
  // share one type, so a swap would compile.
  auto part = [](std::string type, std::optional<std::string> disposition, std::optional<std::string> name,
                 std::optional<std::string> cid) {
    ImapBodyPart p;
    p.contentType = std::move(type);
    p.disposition = std::move(disposition);
    p.fileName = std::move(name);
    p.contentId = std::move(cid);
    return p;
  };
  // An explicit attachment disposition counts in any letter case, even with a content id and no
  // name. A named image counts only while it is neither inline nor marked with a content id, as
  // pictures shown in the text are. A calendar part counts even when inline, and an empty file
  // name is the same as none.
  const std::vector<Case> cases{
      {"calendar inline", part("text/calendar", "inline", std::nullopt, std::nullopt), true},
      {"named image", part("image/png", std::nullopt, "a.png", std::nullopt), true},
      {"named image with a content id", part("image/png", std::nullopt, "a.png", "<c1>"), false},
      {"inline image", part("image/png", "inline", "a.png", std::nullopt), false},
      {"attachment without a name", part("text/plain", "ATTACHMENT", std::nullopt, "<c2>"), true},
      {"plain text", part("text/plain", std::nullopt, std::nullopt, std::nullopt), false},
      {"empty file name", part("application/pdf", std::nullopt, "", std::nullopt), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(countsAsAttachment(c.part), c.attachment);
  }
}

// The envelope is set but empty, so tests can write through message.envelope-> at once; its fields
// then still read as missing.
ImapMessageInfo info(std::uint32_t uid) {
  ImapMessageInfo message;
  message.uid = uid;
  message.envelope = ImapEnvelope{};
  return message;
}

TEST(MakeMessageSummaryTest, MapsTheFieldsOfOneMessage) {
  auto message = info(42);
  // Only \Flagged is set, so the message is starred, and without \Seen it is unread.
  message.flags = {"\\Flagged"};
  message.envelope->subject = "";
  message.envelope->from = {{"Zoe", "zoe", "example.test"}};
  // Bob is in both To and Cc on purpose. The recipient summary shows To alone, while the reply-all
  // list takes To and then Cc and keeps the second Bob.
  message.envelope->to = {{std::nullopt, "bob", "example.test"}, {std::nullopt, "carol", "example.test"}};
  message.envelope->cc = {{std::nullopt, "bob", "example.test"}};
  message.envelope->messageId = " <id-1@example.test> ";
  message.envelope->inReplyTo = "<parent@example.test>";
  message.envelope->date = "Mon, 14 Dec 2026 08:27:00 +0100";
  // The References value is folded over two lines, as long headers are; the line break must act as
  // a plain gap between the identifiers.
  message.headers = {{"References", "<a@example.test>\r\n <b@example.test>"}, {"X-Tolvanic-Snippet", "Hi there"}};

  // INBOX is the one mailbox name that IMAP matches in any letter case, so "inbox" is stored as
  // "INBOX". The next test shows that "Archive" is left as it is.
  const auto summary = *makeMessageSummary(message, "inbox");
  EXPECT_EQ(summary.key, MessageSummary::legacyKey("INBOX", 42));
  EXPECT_EQ(summary.key.mailbox().rawMailboxPath(), "INBOX");
  EXPECT_EQ(summary.subject, "") << "an empty subject stays empty";
  EXPECT_EQ(summary.senderDisplayName, "Zoe");
  EXPECT_EQ(summary.senderAddress, "zoe@example.test");
  EXPECT_FALSE(summary.isRead);
  EXPECT_TRUE(summary.isStarred);
  EXPECT_EQ(summary.recipientSummary, "bob@example.test, carol@example.test");
  EXPECT_EQ(summary.replyAllRecipients,
            (std::vector<std::string>{"bob@example.test", "carol@example.test", "bob@example.test"}));
  EXPECT_EQ(summary.messageID, "<id-1@example.test>");
  EXPECT_EQ(summary.inReplyTo, "<parent@example.test>");
  EXPECT_EQ(summary.references, (std::vector<std::string>{"<a@example.test>", "<b@example.test>"}));
  EXPECT_EQ(summary.snippet, "Hi there");
  // 08:27 at +0100 is 07:27 UTC, which is 1797233220 in Unix seconds, so the zone offset has been
  // applied.
  EXPECT_EQ(summary.receivedAt, Timestamp::fromUnixSeconds(1797233220)) << "the Date header without INTERNALDATE";
}

TEST(MakeMessageSummaryTest, FillsWhatAMessageLacks) {
  EXPECT_FALSE(makeMessageSummary(ImapMessageInfo{}, "INBOX")) << "no UID, no summary";

  const auto summary = *makeMessageSummary(info(7), "Archive");
  // A missing subject gets this text, unlike an empty one, which the test above keeps empty.
  EXPECT_EQ(summary.subject, "(No Subject)");
  EXPECT_EQ(summary.senderAddress, "");
  EXPECT_EQ(summary.receivedAt, distantPast());
  EXPECT_EQ(summary.snippet, "");
  EXPECT_FALSE(summary.isRead || summary.isStarred || summary.hasAttachments);
  EXPECT_EQ(summary.recipientSummary, std::nullopt);
  EXPECT_TRUE(summary.references.empty());
  EXPECT_EQ(summary.key.mailbox().rawMailboxPath(), "Archive");

  auto dated = info(8);
  dated.internalDate = std::chrono::system_clock::from_time_t(1700000000);
  dated.envelope->date = "Mon, 14 Dec 2026 08:27:00 +0100";
  // INTERNALDATE wins over the Date header when both are present; the two values lie years apart,
  // so a mix-up cannot pass.
  EXPECT_EQ(makeMessageSummary(dated, "INBOX")->receivedAt, Timestamp::fromUnixSeconds(1700000000));
}

// A Date header the clock cannot hold reads as no date at all.
TEST(MakeMessageSummaryTest, ADateBeyondTheClockReadsAsMissing) {
  // A 64-bit count of nanoseconds from 1970 reaches from 1677 to 11 April 2262, 23:47:16 UTC. The
  // last date is thus about 13 minutes too late, and the offset of the second moves it into the
  // year 10000.
  for (const char* date : {"Mon, 1 Jan 2300 00:00:00 +0000", "Fri, 31 Dec 9999 23:59:59 -1200",
                           "Sat, 1 Jan 1000 00:00:00 +0000", "Tue, 12 Apr 2262 00:00:00 +0000"}) {
    auto message = info(9);
    message.envelope->date = date;
    EXPECT_FALSE(parseMessageDate(date)) << date;
    EXPECT_EQ(makeMessageSummary(message, "INBOX")->receivedAt, distantPast()) << date;
  }
  EXPECT_EQ(parseMessageDate("Sat, 1 Jan 2261 00:00:00 +0000"), std::chrono::system_clock::from_time_t(9183110400))
      << "within the clock's span";
}

// 8-bit bytes in an envelope's addresses and identifiers reach the summary repaired to UTF-8, as header text is.
TEST(MakeMessageSummaryTest, EightBitEnvelopeTextsBecomeUtf8) {
  // Goes through the real parser so the raw bytes arrive as a server would send them. In the
  // envelope, In-Reply-To stands before Message-ID.
  const auto info = makeMessageInfo(std::get<ImapFetchData>(
      parseImapResponse("* 1 FETCH (UID 3 ENVELOPE (NIL \"s\" ((NIL NIL \"j\xfcrgen\" \"m\xfcller.test\")) NIL NIL "
                        "((\"Zo\xe9\" NIL \"zo\xc3\xa9\xff\" \"x.test\")) ((NIL NIL \"c\" \"\x80.test\")) NIL "
                        "\"<p\xe9@x.test>\" \"<m\xe9@x.test>\"))\r\n")));
  const auto summary = *makeMessageSummary(info, "INBOX");
  EXPECT_EQ(summary.senderAddress, "j\u00fcrgen@m\u00fcller.test");
  // Name and mailbox are repaired separately. The lone E9 in the name is read as a single-byte é,
  // while the mailbox already holds a valid UTF-8 é, so only its stray FF becomes U+FFFD.
  EXPECT_EQ(summary.recipientSummary, "Zo\u00e9 <zo\u00e9\ufffd@x.test>") << "mostly UTF-8 keeps its characters";
  EXPECT_EQ(summary.replyAllRecipients,
            (std::vector<std::string>{"Zo\u00e9 <zo\u00e9\ufffd@x.test>", "c@\u20ac.test"}));
  // The €, made from byte 80 just above, shows that single bytes are read as Windows-1252; in
  // Latin-1 that byte is a control character.
  EXPECT_EQ(summary.messageID, "<m\u00e9@x.test>");
  EXPECT_EQ(summary.inReplyTo, "<p\u00e9@x.test>");
}

TEST(MessageIdentifierTextTest, KeepsOnlyIdentifiersThatStayInTheirHeader) {
  EXPECT_EQ(messageIdentifierText("<a@b>"), "<a@b>");
  EXPECT_EQ(messageIdentifierText("a@b"), "<a@b>");
  // Both sides of the @ must have text, and blanks or line breaks inside are refused. The value
  // with a line break would otherwise start a header of its own when written into a reply.
  for (const char* bad : {"", "<>", "@b", "a@", "nobody", "<a@b>\r\nBcc: x@evil", "<a b@c>"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(messageIdentifierText(bad), std::nullopt);
  }
}

// The sender and References scans give what the address pattern and "<...>" would give, on every short text made of
// the characters that matter to them (the regular expressions run only here, on texts a few dozen bytes long).
TEST(SummaryTextScansTest, AgreeWithThePatternsOnShortTexts) {
  const std::regex address(R"([A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,})", std::regex::icase);
  const std::regex identifier(R"(<([^<>\s]+)>)");
  // Signs that shape an address or an identifier appear more than once or next to each other, so
  // that matches and near matches come up often. The two bytes of é test that non-ASCII text does
  // not count as part of an address.
  const std::string alphabet = "aZ9._%+-@@..<>< \t\r\n\"(x\xc3\xa9";
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(47);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const auto length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    SCOPED_TRACE(text);

    const auto trimmed = trimWhitespaceAndNewlines(text);
    const bool bracketed =
        trimmed.find('<') != std::string::npos && trimmed.find('>', trimmed.find('<') + 1) != std::string::npos;
    if (!trimmed.empty() && !bracketed) {
      std::smatch match;
      const auto expected = std::regex_search(trimmed, match, address) ? match.str() : trimmed;
      ASSERT_EQ(parseSenderAddress(text), (ParsedSender{std::nullopt, expected}));
    }

    std::vector<std::string> expectedReferences;
    // The pattern only finds the brackets; messageIdentifierText then decides. "<aZ>" matches the
    // pattern but has no @, so it is not expected in the list.
    for (std::sregex_iterator it(text.begin(), text.end(), identifier), end; it != end; ++it)
      if (auto reference = messageIdentifierText((*it)[1].str())) expectedReferences.push_back(*reference);
    auto message = info(1);
    message.headers = {{"References", text}};
    ASSERT_EQ(makeMessageSummary(message, "INBOX")->references, expectedReferences);
  }
}

// Folded headers of a megabyte, as a sending server lets through, are read in one pass: none of them may exhaust the
// stack of the sync that meets them.
TEST(SummaryTextScansTest, MegabyteHeadersOfEveryShape) {
  const std::string mega(1 << 20, 'a');
  struct Case {
    const char* shape;
    std::string from;
    std::string references;
    std::string address;
    std::vector<std::string> expectedReferences;
  };
  std::string manyReferences;
  std::vector<std::string> manyIdentifiers;
  // Each entry is at most 24 bytes with its fold, so 40000 of them come close to a megabyte. This
  // shape tests many short matches instead of one long one.
  for (int i = 0; i < 40000; ++i) {
    manyIdentifiers.push_back("<r" + std::to_string(i) + "@example.test>");
    manyReferences += manyIdentifiers.back() + "\r\n ";
  }
  const std::string halfDots(1 << 19, '.');
  const std::string halfAts(1 << 19, '@');
  const std::vector<Case> cases{
      {"one long run", mega, "<" + mega + ">", mega, {}},
      {"a long address",
       mega + "@" + mega + ".example",
       "<" + mega + "@example.test>",
       mega + "@" + mega + ".example",
       {"<" + mega + "@example.test>"}},
      {"a long domain without a top level", "x@" + mega, "<" + mega, "x@" + mega, {}},
      {"dots and at signs", halfDots + halfAts, std::string(1 << 20, '<'), halfDots + halfAts, {}},
      {"many identifiers", mega + " b@c.de", manyReferences, "b@c.de", manyIdentifiers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(parseSenderAddress(c.from).address, c.address);
    auto message = info(9);
    message.headers = {{"References", c.references}};
    EXPECT_EQ(makeMessageSummary(message, "INBOX")->references, c.expectedReferences);
  }
}

}  // namespace
}  // namespace tolvanic
