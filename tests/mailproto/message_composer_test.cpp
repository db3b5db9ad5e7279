/*
 * Checks composeMessage from both sides: the raw text it writes and what a mail parser makes of
 * that text. Tests start from sample(), usually change one field, and compose with the constant
 * fixedDate so that the Date header is predictable. The result is split into raw lines by
 * headerLines, read back with GMime by parse, or handed with its input to compositionFaults, which
 * must come back empty. Inputs that must be refused have to raise SmtpError, in some tests with a
 * particular kind. The tests share nothing they can change, so their order does not matter.
 */
#include "mailproto/message_composer.h"

#include <gmime/gmime.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mailproto/smtp_error.h"
#include "support/composed_mail_reading.h"

namespace tolvanic {
namespace {

const auto fixedDate = std::chrono::system_clock::from_time_t(1700000000);  // Tue, 14 Nov 2023 22:13:20 UTC

// Splits at CRLF and stops at the first empty line, which ends the header block: "A: 1\r\nB:
// 2\r\n\r\nbody" gives "A: 1" and "B: 2". Nothing is unfolded, so the continuation of a folded
// header is an entry of its own. Text after the last CRLF is dropped if no empty line was found.
std::vector<std::string> headerLines(const std::string& message) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    auto end = message.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    lines.push_back(message.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Reads the composed text back with GMime's parser, as a receiving client would.
struct Parsed {
  std::string subject;
  std::string body;
  // An absent header and an empty one both give "", which is what lets a test compare Bcc with "".
  // The lookup is case-sensitive, so the name must be spelled as in the message.
  std::string header(const char* name) const { return headers.count(name) ? headers.at(name) : ""; }
  std::map<std::string, std::string> headers;
};

Parsed parse(const std::string& text) {
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  EXPECT_NE(message, nullptr);
  Parsed parsed;
  if (message == nullptr) return parsed;
  parsed.subject = g_mime_message_get_subject(message) ? g_mime_message_get_subject(message) : "";
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message));
  for (int i = 0; i < g_mime_header_list_get_count(list); ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
    // Assigning by name keeps only the last value if a header occurs more than once, so a repeated
    // header can't be noticed through this map.
    parsed.headers[g_mime_header_get_name(header)] = g_mime_header_get_value(header);
  }
  // The part still belongs to the message and is therefore not unreferenced below. The decoded
  // text, in contrast, is a fresh allocation that the caller has to free with g_free.
  GMimeObject* part = g_mime_message_get_mime_part(message);
  EXPECT_TRUE(GMIME_IS_TEXT_PART(part));
  if (GMIME_IS_TEXT_PART(part)) {
    char* body = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    parsed.body = body;
    g_free(body);
  }
  g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  return parsed;
}

SmtpMessage sample() {
  return SmtpMessage{"me@example.test",    {"a@x.test", "b@y.test"},
                     "Grüße aus Zürich",   "Hello\r\nWörld\r\n.\r\nlast line\r\n",
                     "<id1@example.test>", {{"In-Reply-To", "<a@b.test>"}, {"References", "<r1@b.test> <a@b.test>"}}};
}

TEST(MessageComposer, WritesTheHeaderBlockAndAUtf8TextPart) {
  auto text = composeMessage(sample(), fixedDate);
  auto lines = headerLines(text);
  // The comparison is exact in order and number, so an added, missing or moved header fails it. In
  // the subject only the words with non-ASCII letters are encoded: ü becomes =C3=BC and ß becomes
  // =C3=9F, while "aus" stays readable.
  const std::vector<std::string> expected = {
      "Date: Tue, 14 Nov 2023 22:13:20 +0000",
      "From: me@example.test",
      "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= aus =?UTF-8?Q?Z=C3=BCrich?=",
      "To: a@x.test, b@y.test",
      "Message-ID: <id1@example.test>",
      "In-Reply-To: <a@b.test>",
      "References: <r1@b.test> <a@b.test>",
      "MIME-Version: 1.0",
      "Content-Type: text/plain; charset=utf-8",
      "Content-Transfer-Encoding: quoted-printable",
  };
  EXPECT_EQ(lines, expected) << text;
  auto parsed = parse(text);
  EXPECT_EQ(parsed.subject, "Grüße aus Zürich");
  // The line with a single dot must come back as one dot. Doubling leading dots belongs to the
  // SMTP transfer and would show up here as "..".
  EXPECT_EQ(parsed.body, "Hello\r\nWörld\r\n.\r\nlast line\r\n");
}

TEST(MessageComposer, EveryLineEndsWithCrlfAndStaysShort) {
  auto message = sample();
  // A run of 3000 characters without a break can only be kept short by breaks that the transfer
  // encoding takes out again. The bare LFs must come back as CRLF, as the last check of this test
  // expects.
  message.textBody = std::string(3000, 'x') + "\nä\n";
  auto text = composeMessage(message, fixedDate);
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "unterminated last line";
    // Guards the next line: a bare LF at the start of a line would make end - 1 point before that
    // line, or before the text itself. An empty line still passes, since its CR puts end one past
    // start.
    ASSERT_GT(end, start);
    EXPECT_EQ(text[end - 1], '\r');
    EXPECT_LE(end - start, 78u + 2u);
    start = end + 1;
  }
  EXPECT_EQ(parse(text).body, std::string(3000, 'x') + "\r\nä\r\n");
}

TEST(MessageComposer, LineBreaksInTheSubjectNeverStartAHeader) {
  // The last subject needs its explicit length of 23 (6 characters, the NUL, 16 more), because
  // construction from a plain literal would stop at the NUL and leave just "Re: hi".
  for (const std::string& subject :
       std::vector<std::string>{"Re: hi\r\nBcc: evil@x.test", "Re: hi\nBcc: evil@x.test", "Ré: hi\r\nBcc: evil@x.test",
                                std::string("Re: hi\0Bcc: evil@x.test", 23)}) {
    auto message = sample();
    message.subject = subject;
    auto text = composeMessage(message, fixedDate);
    for (const auto& line : headerLines(text)) {
      // rfind with position 0 can only match at the start of the line, so "Bcc" further along in
      // the subject text is allowed.
      EXPECT_NE(line.rfind("Bcc", 0), 0u) << text;
    }
    EXPECT_EQ(parse(text).header("Bcc"), "");
  }
}

TEST(MessageComposer, GeneratesAMessageIdInTheSendersDomain) {
  auto message = sample();
  message.messageID.reset();
  auto first = parse(composeMessage(message, fixedDate)).header("Message-ID");
  // Message and date are the same in both calls, so an identifier derived from those two alone
  // would repeat and fail the last check.
  auto second = parse(composeMessage(message, fixedDate)).header("Message-ID");
  EXPECT_EQ(first.front(), '<');
  EXPECT_NE(first.find("@example.test>"), std::string::npos) << first;
  EXPECT_NE(first, second);
}

TEST(MessageComposer, RefusesHeadersThatWouldBreakTheHeaderBlock) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"In-Reply-To", "<a@b>\r\nBcc: evil@x"},
      {"References", "<a@b>\n<c@d>"},
      {"References", std::string("<a@b>\0", 6)},
      {"Bad Name", "x"},
      {"Bad:Name", "x"},
      {"", "x"},
  };
  for (const auto& header : bad) {
    auto message = sample();
    // Replaces both of the sample's additional headers, leaving the bad one as the only possible
    // cause of the refusal.
    message.additionalHeaders = {header};
    try {
      composeMessage(message, fixedDate);
      ADD_FAILURE() << header.first << " was written";
    } catch (const SmtpError& error) {
      EXPECT_EQ(error.kind(), SmtpErrorKind::sendingFailed);
    }
  }
  auto message = sample();
  message.messageID = "<a@b>\r\nBcc: evil@x";
  EXPECT_THROW(composeMessage(message, fixedDate), SmtpError);
}

// The lines of a decoded body; a lone CR or LF fails the test, a final line break is not a line of its own.
std::vector<std::string> crlfLines(std::string body) {
  // Takes off one line break at most, so "a\r\n\r\n" still gives "a" and an empty line. An empty
  // body gives one empty line, not an empty list.
  if (body.ends_with("\r\n")) body.resize(body.size() - 2);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    auto end = body.find("\r\n", start);
    std::string line = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "lone line break in " << line;
    lines.push_back(line);
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

// Line breaks are made CRLF before the transfer encoding is chosen, so a recipient decoding 7bit, quoted-printable or
// base64 sees the same lines, with no lone CR or LF left.
TEST(MessageComposer, EveryTransferEncodingCarriesTheSameLines) {
  struct Encoding {
    std::string name, filler;
  };
  const std::vector<Encoding> encodings = {
      {"7bit", "plain"}, {"quoted-printable", "Grüße"}, {"base64", "ääääääääääääääääääää"}};
  const std::vector<std::string> breaks = {"\r\n", "\n", "\r"};
  for (const auto& encoding : encodings) {
    for (const auto& lineBreak : breaks) {
      SmtpMessage message = sample();
      // The tail mixes break styles whatever lineBreak is. "\r\r" is two breaks, and so is "\n\r",
      // because only CR followed by LF counts as one; each therefore leaves an empty line, before
      // "six" and before "end". The filler is what decides which encoding is chosen.
      message.textBody = encoding.filler + lineBreak + "two" + lineBreak + lineBreak + "four\r\rsix\n\r" + "end";
      const std::string composed = composeMessage(message, fixedDate);
      const std::string label = encoding.name + " with " +
                                (lineBreak == "\r"   ? "CR"
                                 : lineBreak == "\n" ? "LF"
                                                     : "CRLF");
      const auto header = composed.find("Content-Transfer-Encoding: " + encoding.name + "\r\n");
      if (encoding.name == "7bit")  // the default, left unsaid
        EXPECT_EQ(composed.find("Content-Transfer-Encoding:"), std::string::npos) << label;
      else
        EXPECT_NE(header, std::string::npos) << label;
      const std::vector<std::string> expected = {encoding.filler, "two", "", "four", "", "six", "", "end"};
      EXPECT_EQ(crlfLines(parse(composed).body), expected) << label;
    }
  }
}

using ::testing::IsEmpty;

// Subjects found by fuzzing and their relatives (a reply's subject is "Re: " and a received one). Each is written in
// fields only, folded at white space, and reads back as the text given: ill-formed UTF-8 repaired, line breaks as
// spaces, text that looks like encoded words kept as the text it is.
TEST(MessageComposer, EverySubjectReadsBackAsGivenInFieldsOnly) {
  // The literal is split on purpose. Written together, "\xA9a" would be read as one longer hex
  // escape, and "?" followed by "?=" would form a trigraph where those are enabled. The bytes are
  // a lead byte without its continuation, a valid é, and later a stray continuation byte.
  const std::string found = std::string("=?utf-8?q? =?utf-8?q?\xC3\xC3\xA9") + "a\xA9=?utf-8?q?" + "?=?=";
  std::string longMixed;
  for (int i = 0; i < 12; ++i) longMixed += "Re: =?utf-8?q?hello_world?= \xFF\xFE caf\xE9 =?UTF-8?B?QUJD?=";
  const std::vector<std::string> subjects = {
      found,
      "Re: " + found,
      "Re: " + found + " Bcc: evil@x.test",
      longMixed,
      "Re: " + longMixed + "\r\nBcc: evil@x.test",
      "=?utf-8?q?a=0D=0ABcc:_evil@x.test?=",
      "a=?iso-8859-1?q?caf=E9?=b ?= =? ?=?=",
      "Re:  two  spaces   and a tab\there ",
      " leading and trailing ",
      " ",
      "   ",
      "",
      "x",
      std::string(3000, 'x'),
      std::string(3000, 'x') + " " + std::string(100, 'y') + " z",
      std::string("Gr\xC3\xBC\xC3\x9F") + "e " + std::string(200, '\xC3') + " \xF0\x9F\x93\xA7 \xE2\x80\xAE",
      std::string("nul\0inside", 10),
      std::string("controls \x01\x1b\x7f") + " and \xC2\x85",
      "_under_score_ and =equals= and ?question?",
  };
  for (const auto& subject : subjects) {
    SCOPED_TRACE(::testing::PrintToString(subject));
    auto message = sample();
    message.subject = subject;
    const auto composed = composeMessage(message, fixedDate);
    EXPECT_THAT(compositionFaults(message, composed), IsEmpty()) << composed;
  }
}

// Every recipient of the envelope appears in To exactly as the envelope has it, however many there are, and no
// Cc or Bcc field is written.
TEST(MessageComposer, ToReadsBackAsExactlyTheEnvelopesRecipients) {
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) many.push_back("recipient" + std::to_string(i) + "@example.test");
  // The long addresses have 64 + 1 + 189 = 254 characters, so one alone exceeds the usual line
  // length and can't be folded inside. The empty list must compose too, whereas an empty string as
  // a recipient is refused in the next test.
  const std::vector<std::vector<std::string>> lists = {
      {"a@x.test"},
      {"!#$%&'*+-/=^_`{|}~@x.test", "first.last+tag@example.com"},
      {"\xC3\xBCn\xC3\xAF@ex\xC3\xA4mple.test"},
      {std::string(64, 'l') + "@" + std::string(189, 'd'), std::string(64, 'm') + "@" + std::string(189, 'e')},
      many,
      {},
  };
  for (const auto& to : lists) {
    auto message = sample();
    message.to = to;
    const auto composed = composeMessage(message, fixedDate);
    EXPECT_THAT(compositionFaults(message, composed), IsEmpty()) << composed;
  }
}

// What a reader would take for other recipients than the envelope's is refused with the invalid-address error
// before anything is written: two "@", quoting, a domain literal, a bare word, a display name, list separators.
TEST(MessageComposer, RefusesRecipientsThatAreNoMailboxAddress) {
  const std::vector<std::string> refused = {
      "bob@y.te@t", "\"q\"@y",     "me@[254.0]", "a",      "Bob <bob@x.test>", "\"Smith, Bob\" <bob@x.test>",
      "a@x, b@y",   "bob@x.test,", "b(c)@x",     "b\\o@x", "a@b\r\nBcc: c@d",  "b\xFFob@x.test",
      "",
  };
  for (const auto& recipient : refused) {
    SCOPED_TRACE(::testing::PrintToString(recipient));
    auto message = sample();
    // The valid first recipient shows that one bad address refuses the whole message; it is not
    // enough to leave that address out.
    message.to = {"fine@x.test", recipient};
    try {
      composeMessage(message, fixedDate);
      ADD_FAILURE() << "composed";
    } catch (const SmtpError& error) {
      EXPECT_EQ(error.kind(), SmtpErrorKind::invalidEmailAddress);
    }
  }
  auto message = sample();
  message.from = "me@[127.0.0.1]";
  EXPECT_THROW(composeMessage(message, fixedDate), SmtpError);
}

// Reply identifiers come from received mail: a long References list folds between identifiers only, and each
// identifier reads back as written; one that cannot stand in a field is refused, never cut.
TEST(MessageComposer, IdentifiersFoldBetweenWordsAndReadBackAsWritten) {
  std::string references;
  for (int i = 0; i < 80; ++i) references += "<reference-" + std::to_string(i) + "@example.test> ";
  // This identifier has 1 + 970 + 8 = 979 characters and offers no place to fold. With
  // "In-Reply-To: " before it the line has 992, within the 998 that RFC 5322 allows. The refused
  // one below has 1009 and would not fit even on a line of its own.
  const std::string longest = "<" + std::string(970, 'i') + "@x.test>";
  const std::vector<std::pair<std::string, std::string>> fine = {
      {"References", references},
      {"In-Reply-To", longest},
      {"References", "<=?utf-8?q?a?=@x.test> <\xC3\xA4@x.test>"},
  };
  for (const auto& header : fine) {
    auto message = sample();
    message.additionalHeaders = {header};
    const auto composed = composeMessage(message, fixedDate);
    EXPECT_THAT(compositionFaults(message, composed), IsEmpty()) << composed;
  }
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"In-Reply-To", "<" + std::string(1000, 'i') + "@x.test>"},
      {"References", "<a@x.test> <b\xFF@x.test>"},
      {"References", "<a@x.test> <b\x1b@x.test>"},
  };
  for (const auto& header : refused) {
    auto message = sample();
    message.additionalHeaders = {header};
    EXPECT_THROW(composeMessage(message, fixedDate), SmtpError) << header.second.substr(0, 40);
  }
}

}  // namespace
}  // namespace tolvanic
