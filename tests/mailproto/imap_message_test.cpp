#include "mailproto/imap_message.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/text.h"
#include "mailproto/imap_parser.h"
#include "recorded_summary_answer.h"

namespace tolvanic {
namespace {

ImapFetchData fetch(const std::string& wire) { return std::get<ImapFetchData>(parseImapResponse(wire)); }

TEST(ImapMessageInfo, ReadsEnvelopeBodyStructureAndHeaderFields) {
  const std::string header =
      "References: <a@x.test>\r\n <b@x.test>\r\nX-Tolvanic-Snippet: =?ISO-8859-1?Q?Gr=FC=DFe?=\r\n\r\n";
  auto info = makeMessageInfo(fetch(
      "* 3 FETCH (UID 42 FLAGS (\\Seen \\Flagged) INTERNALDATE \" 4-Dec-2026 10:00:00 +0100\" "
      "ENVELOPE (\"Fri, 4 Dec 2026 10:00:00 +0100\" \"=?UTF-8?B?SGVsbG8gV8O2cmxk?=\" "
      "((\"=?UTF-8?Q?J=C3=BCrgen?=\" NIL \"j\" \"x.test\")) NIL NIL "
      "((NIL NIL \"team\" NIL)(NIL NIL \"bob\" \"y.test\")(NIL NIL NIL NIL)) NIL NIL \"<p@x.test>\" \"<m@x.test>\") "
      "BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"iso-8859-1\") NIL NIL \"quoted-printable\" 10 1 NIL NIL NIL NIL)"
      "(\"application\" \"pdf\" (\"name\" \"x.pdf\") NIL NIL \"base64\" 100 NIL "
      "(\"attachment\" (\"filename*\" \"utf-8''na%C3%AFve.pdf\")) NIL NIL)"
      "(\"image\" \"png\" NIL \"<img1>\" NIL \"base64\" 50 NIL (\"inline\" NIL) NIL NIL) \"mixed\" NIL NIL NIL) "
      "BODY[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)] {" +
      std::to_string(header.size()) + "}\r\n" + header + ")\r\n"));
  EXPECT_EQ(info.uid, 42u);
  EXPECT_TRUE(info.hasFlag("\\seen"));
  EXPECT_TRUE(info.hasFlag("\\Flagged"));
  ASSERT_TRUE(info.internalDate);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*info.internalDate), 1796374800);  // 2026-12-04T09:00:00Z
  ASSERT_TRUE(info.envelope);
  EXPECT_EQ(info.envelope->subject, "Hello Wörld");
  ASSERT_EQ(info.envelope->from.size(), 1u);
  EXPECT_EQ(info.envelope->from[0].text(), "Jürgen <j@x.test>");
  ASSERT_EQ(info.envelope->to.size(), 1u);  // group markers skipped
  EXPECT_EQ(info.envelope->to[0].text(), "bob@y.test");
  EXPECT_EQ(info.envelope->inReplyTo, "<p@x.test>");
  EXPECT_EQ(info.envelope->messageId, "<m@x.test>");
  const std::vector<ImapBodyPart> parts = {
      {"1", "text/plain", "iso-8859-1", std::nullopt, std::nullopt, std::nullopt},
      {"2", "application/pdf", std::nullopt, "attachment", "naïve.pdf", std::nullopt},
      {"3", "image/png", std::nullopt, "inline", std::nullopt, "<img1>"},
  };
  EXPECT_EQ(info.parts, parts);
  EXPECT_EQ(info.header("references"), "<a@x.test> <b@x.test>");
  EXPECT_EQ(info.header("X-Tolvanic-Snippet"), "Grüße");
}

// A Latin-1 RFC 2231 file name may be the first text a process converts (summaries skip header decoding for text
// without encoded words). In a process of its own, with GLib's criticals and warnings made fatal, it still reads.
TEST(ImapMessageInfo, ALatin1FileNameIsTheFirstConversionOfAFreshProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process: nothing has set GMime up before
  EXPECT_EXIT(
      {
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
        const auto info = makeMessageInfo(
            fetch("* 1 FETCH (UID 1 BODYSTRUCTURE (\"application\" \"pdf\" NIL NIL NIL \"base64\" 100 NIL "
                  "(\"attachment\" (\"filename*\" \"iso-8859-1''caf%E9.pdf\")) NIL NIL))\r\n"));
        std::exit(info.parts.size() == 1 && info.parts[0].fileName == "caf\u00e9.pdf" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Summaries made one response at a time, whatever pieces the answer arrives in, equal the batch results.
TEST(ImapMessageInfo, SummariesMadeAsResponsesArriveMatchTheBatchResults) {
  const std::string answer = recordedSummaryAnswer();
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{333}, answer.size()}) {
    SCOPED_TRACE(piece);
    ImapResponseParser parser;
    std::vector<ImapMessageInfo> summaries;
    for (std::size_t at = 0; at < answer.size(); at += piece) {
      parser.feed(std::string_view(answer).substr(at, piece));
      while (auto response = parser.next()) {
        const auto& data = std::get<ImapFetchData>(*response);
        if (data.uid() && *data.uid() <= 200) summaries.push_back(makeMessageInfo(data));
      }
    }
    EXPECT_EQ(summaries, recordedSummaries());
  }
}

TEST(ImapMessageInfo, LeavesMissingItemsEmpty) {
  auto info = makeMessageInfo(fetch("* 1 FETCH (FLAGS () ENVELOPE (NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL))\r\n"));
  EXPECT_FALSE(info.uid);
  EXPECT_FALSE(info.internalDate);
  ASSERT_TRUE(info.envelope);
  EXPECT_FALSE(info.envelope->subject);
  EXPECT_TRUE(info.parts.empty());
}

TEST(ImapMessageInfo, SinglePartMessageIsSectionOne) {
  auto info = makeMessageInfo(
      fetch("* 1 FETCH (UID 1 BODYSTRUCTURE (\"TEXT\" \"HTML\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 5 1))\r\n"));
  ASSERT_EQ(info.parts.size(), 1u);
  EXPECT_EQ(info.parts[0].section, "1");
  EXPECT_EQ(info.parts[0].contentType, "text/html");
  EXPECT_EQ(info.parts[0].charset, "utf-8");
}

// Parameters with an empty name are passed over; the others still count.
TEST(ImapMessageInfo, IgnoresBodyParametersWithoutAName) {
  for (const std::string params :
       {"(\"\" \"x\")", "(\"\" \"x\" \"charset\" \"utf-8\")", "(\"charset\" \"utf-8\" \"\" \"\")"}) {
    auto info = makeMessageInfo(fetch("* 1 FETCH (BODYSTRUCTURE (\"text\" \"plain\" " + params +
                                      " NIL NIL \"7bit\" 1 1 NIL (\"attachment\" (\"\" \"y\")) NIL NIL))\r\n"));
    ASSERT_EQ(info.parts.size(), 1u) << params;
    EXPECT_EQ(info.parts[0].charset,
              params.find("charset") != std::string::npos ? std::optional<std::string>("utf-8") : std::nullopt)
        << params;
    EXPECT_EQ(info.parts[0].disposition, "attachment");
    EXPECT_FALSE(info.parts[0].fileName);
  }
}

TEST(ImapDates, ParsesAndFormats) {
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*parseImapDateTime("01-Jan-2027 00:30:00 -0230")),
            1798772400);  // 03:00Z
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*parseImapDateTime(" 1-Jan-2027 03:00:00 +0000")), 1798772400);
  EXPECT_TRUE(parseImapDateTime("1-Jan-1970 00:00:00 +0000"));
  EXPECT_TRUE(parseImapDateTime("31-Dec-2199 23:59:59 -1200"));
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*parseImapDateTime(" 4-Dec-2026 8:27:00 +0100")),
            1796369220);  // 07:27Z, space-padded day as servers send it
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*parseImapDateTime("31-Dec-2200 23:59:59 +0000")), 7289654399);
  // Out of range or malformed: refused, never converted (no overflow on hostile numbers).
  for (const char* bad : {"",
                          "1-Foo-2026 00:00:00 +0000",
                          "1-Jan-2026 25:00:00 +0000",
                          "1-Jan-2026 00:00:00 0000",
                          "4-Dec-5 0:0:0+0",
                          "4-Dec-5 0:0:0 +0000",
                          "1-Jan-2026 00:00:00 +-99999999",
                          "1-Jan--2147483648 00:00:00 +0000",
                          "1-Jan-99999999999 00:00:00 +0000",
                          "1-Jan-2026 00:00:00 +9999",
                          "1-Jan-2026 00:00:00 +0060",
                          "31-Feb-2026 00:00:00 +0000",
                          "1-Jan-2026 00:00:00 +00000",
                          "1-Jan-2026 00:00:00 +0000 x",
                          "1-Jan-0999 00:00:00 +0000",
                          "1-Jan-9999 00:00:00 +0000",
                          "31-Dec-1899 00:00:00 +0000",
                          "1-Jan-2026 999:00:00 +0000",
                          "14-Dec-2029999999999999999 08:27:00 +0100",
                          "1-Jan-2026 -1:00:00 +0000",
                          "1-Jan-2026 00:00:00 +-100",
                          "123-Jan-2026 00:00:00 +0000",
                          "1-Jan-26 00:00:00 +0000",
                          "14-Dec-4052 08:27:00 +0100",
                          "1-Jan-0001 00:00:00 +0000"})
    EXPECT_FALSE(parseImapDateTime(bad)) << bad;
  EXPECT_EQ(formatImapDate(2026, 12, 4), "4-Dec-2026");
  EXPECT_EQ(formatImapDate(2027, 1, 31), "31-Jan-2027");
}

TEST(ImapUidSet, CompressesRuns) {
  EXPECT_EQ(compressUidSet({}), "");
  EXPECT_EQ(compressUidSet({7}), "7");
  EXPECT_EQ(compressUidSet({5, 1, 2, 3, 9, 3, 10}), "1:3,5,9:10");
}

TEST(ImapDecodedMessage, DecodesTransferEncodingsAndCharsetsToUtf8) {
  auto decoded = decodeMessage(
      "From: a@x.test\r\nSubject: t\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: multipart/alternative; boundary=\"c\"\r\n\r\n"
      "--c\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "Gr=FC=DFe\r\n"
      "--c\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "PHA+R3LDvMOfZTwvcD4=\r\n--c--\r\n"
      "--b\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--b--\r\n");
  EXPECT_EQ(decoded.textBody, "Grüße");
  EXPECT_EQ(decoded.htmlBody, "<p>Grüße</p>");
  EXPECT_EQ(decoded.attachments, (std::vector<ImapDecodedMessage::Attachment>{{"text/plain", "notes.txt", 5}}));
}

// Only the "attachment" disposition keeps a text part from being the body: a named part without it is the body, and a
// second named part of the same type, with the body already taken, is an attachment.
TEST(ImapDecodedMessage, ANamedTextPartWithoutAttachmentDispositionIsTheBody) {
  auto single = decodeMessage(
      "From: a@x.test\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8; name=\"letter.txt\"\r\n\r\n"
      "Dear Zoe");
  EXPECT_EQ(single.textBody, "Dear Zoe");
  EXPECT_TRUE(single.attachments.empty());

  auto mixed = decodeMessage(
      "From: a@x.test\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/html; name=\"page.html\"\r\n\r\n<p>Hi</p>\r\n"
      "--b\r\nContent-Type: text/plain\r\nContent-Disposition: inline; filename=\"note.txt\"\r\n\r\nHi\r\n"
      "--b\r\nContent-Type: text/plain; name=\"log.txt\"\r\n\r\nlog\r\n"
      "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nnot the body\r\n--b--\r\n");
  EXPECT_EQ(mixed.htmlBody, "<p>Hi</p>");
  EXPECT_EQ(mixed.textBody, "Hi");
  EXPECT_EQ(mixed.attachments, (std::vector<ImapDecodedMessage::Attachment>{{"text/plain", "log.txt", 3},
                                                                            {"text/plain", std::nullopt, 12}}));
}

// What a message holds for display is UTF-8 even when its bytes are not: the store writes it as JSON text.
TEST(ImapDecodedMessage, UnlabelledBytesAndRawHeaderBytesBecomeUtf8) {
  auto decoded = decodeMessage(
      "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nS\xe9 \xd7int\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"r\xe9.bin\"\r\n\r\n"
      "x\r\n--b--\r\n");
  EXPECT_EQ(decoded.textBody, "S\u00e9 \u00d7int");  // unlabelled 8-bit text is read as Windows-1252
  ASSERT_EQ(decoded.attachments.size(), 1u);
  // Raw bytes in header fields are read as Latin-1.
  EXPECT_EQ(decoded.attachments[0].fileName, "r\u00e9.bin");
  EXPECT_EQ(decodeHeaderText("caf\xe9 =?utf-8?q?caf=C3=A9?="), "caf\u00e9 caf\u00e9");
}

// Encoded words that do not decode to valid text in their charset are shown as they stand.
TEST(ImapHeaderText, DecodesGoodEncodedWordsAndKeepsBrokenOnes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=?UTF-8?B?SGVsbG8gV8O2cmxk?=", "Hello Wörld"},
      {"=?iso-8859-1?q?Gr=FC=DFe_dir?=", "Grüße dir"},
      {"a =?UTF-8?Q?x?= =?UTF-8?Q?y?= b", "a xy b"},                                  // blanks between words dropped
      {"=?UTF-8?B?w6k=?==?UTF-8?B?w6k=?=", "éé"},                                     // adjacent without blanks
      {"=?UTF-8?Q?=C3?= =?UTF-8?Q?=A9?=", "é"},                                       // a character split across words
      {"=?UTF-8*en?Q?hi?=", "hi"},                                                    // language suffix
      {"=?UTF-8?B?broken!!base64?=", "=?UTF-8?B?broken!!base64?="},                   // not base64
      {"=?UTF-8?B?SGVsbG8?=", "=?UTF-8?B?SGVsbG8?="},                                 // truncated (no padding)
      {"=?UTF-8?Q?bad=ZZ?=", "=?UTF-8?Q?bad=ZZ?="},                                   // bad escape
      {"=?UTF-8?Q?cut=C?=", "=?UTF-8?Q?cut=C?="},                                     // escape cut short
      {"=?UTF-8?Q?=FF=FE?=", "=?UTF-8?Q?=FF=FE?="},                                   // not UTF-8
      {"=?x-nonsense?Q?abc?=", "=?x-nonsense?Q?abc?="},                               // unknown charset
      {"=?UTF-8?Q?ok?= =?UTF-8?Q?=FF?= =?UTF-8?Q?fine?=", "ok =?UTF-8?Q?=FF?=fine"},  // mixed: only the bad one stays
      {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},                                         // unknown encoding
      {"=?UTF-8?B?SGk=", "=?UTF-8?B?SGk="},                                           // never closed
      {"plain =? text", "plain =? text"},
      {"caf\xe9 =?UTF-8?Q?ok?=", "caf\xc3\xa9 ok"},  // raw 8-bit text repaired
  };
  for (const auto& [input, expected] : cases) {
    const std::string decoded = decodeHeaderText(input);
    EXPECT_EQ(decoded, expected) << input;
    EXPECT_TRUE(isValidUtf8(decoded)) << input;
  }
}

// Characters split across words join up in every charset, not only UTF-8; a stretch that ends mid-character
// leaves its last words as they stand.
TEST(ImapHeaderText, JoinsCharactersSplitAcrossWordsInAnyCharset) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=?shift_jis?q?=93?= =?shift_jis?q?=FA?=", "\u65e5"},         // one two-byte character in two words
      {"=?UTF-8?Q?=E2=82?= =?UTF-8?Q?=AC?=x", "\u20acx"},            // three bytes in two words
      {"=?UTF-8?Q?a?= =?UTF-8?Q?=E2=82?=", "a =?UTF-8?Q?=E2=82?="},  // cut off at the end
      {"=?UTF-8?Q?=E2?= =?UTF-8?Q?=82?= =?UTF-8?Q?ok?=", "=?UTF-8?Q?=E2?= =?UTF-8?Q?=82?=ok"},
      {"=?iso-8859-1?q?=E9?= =?UTF-8?Q?=C3=A9?=", "\u00e9\u00e9"},  // charsets change between words
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(decodeHeaderText(input), expected) << input;
}

// A server can send a subject, a name or a part parameter made of nothing but words that do not decode: reading
// them takes time in proportion to their length (a megabyte of them here), and each stays as it stands.
TEST(ImapHeaderText, LongRunsOfBrokenWordsStayAsTheyStand) {
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"=?utf-8?q?=FF?= ", ""},      // each word invalid in its charset
      {"=?shift_jis?q?=FF?= ", ""},  // the same through a converter
      {"=?utf-8?q?=E2?=", ""},       // each word starts a character the next one does not finish
      {"=?a?q?x ", ""},              // openings that never close
      {"=?a?q?x", "?="},             // openings that all end at the one close, no blank before it
  };
  for (const auto& [word, tail] : shapes) {
    std::string input;
    while (input.size() < 1'000'000) input += word;
    input += tail;
    EXPECT_EQ(decodeHeaderText(input), input) << word;
  }
}

// Every decoded body is valid UTF-8, whatever its part claims: a known charset is converted, unlabelled or wrongly
// labelled 8-bit text is read as Windows-1252 unless it is mostly UTF-8, and what is left becomes U+FFFD.
TEST(ImapDecodedMessage, BodiesAreAlwaysValidUtf8) {
  struct Row {
    std::string contentType;
    std::string body;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"text/plain", "a\n\xff", "a\n\xc3\xbf"},
      {"text/plain; charset=x-unknown", "caf\xe9", "caf\xc3\xa9"},
      {"text/plain; charset=us-ascii", "caf\xe9", "caf\xc3\xa9"},
      {"text/plain; charset=utf-8", "Gr\xc3\xbc\xff", "Gr\xc3\xbc\xef\xbf\xbd"},
      {"text/plain", "\x81", "\xef\xbf\xbd"},  // no Windows-1252 character either
      {"text/plain; charset=iso-8859-2", "\xb1", "\xc4\x85"},
  };
  for (const auto& row : rows) {
    auto decoded = decodeMessage("From: a@x.test\r\nMIME-Version: 1.0\r\nContent-Type: " + row.contentType +
                                 "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + row.body);
    ASSERT_TRUE(decoded.textBody) << row.contentType;
    EXPECT_TRUE(isValidUtf8(*decoded.textBody)) << row.contentType;
    EXPECT_EQ(*decoded.textBody, row.expected) << row.contentType;
  }
}

}  // namespace
}  // namespace tolvanic
