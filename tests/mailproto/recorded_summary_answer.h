#pragma once
// A summary FETCH answer as a server sends it, with the structures that make summaries hard: RFC 2231 values and
// continuations, encoded words in names and headers, attachments beside inline parts, nested multiparts, a
// forwarded message, an 8-bit name in a literal, and FETCH data the client must skip.

#include <chrono>
#include <string>
#include <vector>

#include "mailproto/imap_message.h"

namespace tolvanic {

inline std::string imapLiteral(const std::string& bytes) {
  return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes;
}

inline std::string recordedSummaryAnswer() {
  const std::string envelope101 =
      "(\"Mon, 14 Dec 2026 08:00:00 +0100\" \"=?UTF-8?Q?R=C3=A9union?= du lundi\" "
      "((\"Alice =?ISO-8859-1?Q?M=FCller?=\" NIL \"alice\" \"example.test\")) "
      "((\"Alice\" NIL \"alice\" \"example.test\")) ((\"Alice\" NIL \"alice\" \"example.test\")) "
      "((NIL NIL \"bob\" \"example.test\")(\"Carol\" NIL \"carol\" \"example.test\")) NIL NIL NIL "
      "\"<m101@example.test>\")";
  const std::string plainEnvelope =
      "(\"Tue, 15 Dec 2026 09:30:00 +0000\" \"Plain\" ((NIL NIL \"dan\" \"example.test\")) NIL NIL "
      "((NIL NIL \"bob\" \"example.test\")) NIL NIL \"<m101@example.test>\" \"<m102@example.test>\")";
  std::string a;
  a += "* 1 FETCH (UID 101 FLAGS (\\Seen $Forwarded) INTERNALDATE \"14-Dec-2026 08:27:00 +0100\" ENVELOPE " +
       envelope101 +
       " BODYSTRUCTURE (\"text\" \"plain\" (\"charset\" \"utf-8\" \"format\" \"flowed\") NIL NIL \"7bit\" 12 1 NIL "
       "NIL NIL NIL) BODY[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)] " +
       imapLiteral(
           "References: <p1@example.test>\r\n <p0@example.test>\r\n"
           "X-Tolvanic-Snippet: =?UTF-8?B?SGVsbG8g8J+Rgw==?= there\r\n\r\n") +
       ")\r\n";
  // Text and a PDF: the name as an encoded word, the file name as one RFC 2231 value.
  a += "* 2 FETCH (UID 102 FLAGS () INTERNALDATE \"15-Dec-2026 10:30:00 +0000\" ENVELOPE " + plainEnvelope +
       " BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"ISO-8859-1\") NIL NIL \"quoted-printable\" 20 1 NIL NIL "
       "NIL NIL)(\"application\" \"pdf\" (\"name\" \"=?UTF-8?Q?r=C3=A9sum=C3=A9.pdf?=\") NIL NIL \"base64\" 1000 NIL "
       "(\"attachment\" (\"filename*\" \"utf-8''r%C3%A9sum%C3%A9.pdf\")) NIL NIL) \"mixed\" (\"boundary\" \"b1\") NIL "
       "NIL NIL) BODY[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)] " +
       imapLiteral("\r\n") + ")\r\n";
  // Continuations: an inline text part whose file name spans three values (two encoded), an image named in two.
  a += "* 3 FETCH (UID 103 INTERNALDATE \"16-Dec-2026 11:00:00 -0500\" FLAGS (\\Flagged) ENVELOPE " + plainEnvelope +
       " BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"us-ascii\") NIL NIL \"7bit\" 5 1 NIL (\"inline\" "
       "(\"filename*0*\" \"utf-8''caf%C3%A9%20\" \"filename*1*\" \"%E2%98%95\" \"filename*2\" \".txt\")) NIL NIL)"
       "(\"image\" \"png\" (\"name*0\" \"a very long \" \"name*1\" \"picture name.png\") \"<img1@example.test>\" NIL "
       "\"base64\" 400 NIL NIL NIL NIL) \"related\" NIL NIL NIL NIL) BODY[HEADER.FIELDS (REFERENCES "
       "X-TOLVANIC-SNIPPET)] " +
       imapLiteral("X-Tolvanic-Snippet: two\r\n lines\r\n\r\n") + ")\r\n";
  // An unsolicited flag change (no UID) and an answer for a UID outside the range: both skipped.
  a += "* 3 FETCH (FLAGS (\\Seen \\Flagged))\r\n";
  a += "* 9 FETCH (UID 900 FLAGS () ENVELOPE " + plainEnvelope +
       " BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL "
       "\"7bit\" 1 1))\r\n";
  // Nested: alternative inside mixed, a forwarded message, and an attachment with upper-case disposition names.
  a += "* 4 FETCH (UID 104 FLAGS (\\Answered) INTERNALDATE \"17-Dec-2026 12:00:00 +0100\" ENVELOPE " + plainEnvelope +
       " BODYSTRUCTURE (((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 10 1 NIL NIL NIL NIL)(\"text\" "
       "\"html\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 30 1 NIL NIL NIL NIL) \"alternative\" (\"boundary\" \"a\") "
       "NIL NIL NIL)(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 300 " +
       plainEnvelope +
       " (\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 5 1 NIL NIL NIL NIL) 10 NIL (\"attachment\" "
       "(\"filename\" \"fwd.eml\")) NIL NIL)(\"application\" \"octet-stream\" (\"name\" \"report.bin\") NIL NIL "
       "\"base64\" 64 NIL (\"ATTACHMENT\" (\"FILENAME\" \"Report 2026.bin\")) NIL NIL) \"mixed\" (\"boundary\" \"m\") "
       "NIL NIL NIL) BODY[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)] " +
       imapLiteral("References: <m101@example.test> <m102@example.test>\r\n\r\n") + ")\r\n";
  // A language in an RFC 2231 value, a Latin-1 one, a parameter name that cannot be a header token, and an 8-bit
  // name sent as a literal.
  a +=
      "* 5 FETCH (UID 105 FLAGS () INTERNALDATE \"18-Dec-2026 13:00:00 +0000\" ENVELOPE " + plainEnvelope +
      " BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"utf-8\" \"title*\" \"us-ascii'en-us'This%20is%20fun\") NIL "
      "NIL \"7bit\" 3 1 NIL (\"attachment\" (\"filename*\" \"iso-8859-1'fr'caf%E9.txt\" \"bad key\" \"x\")) NIL NIL)"
      "(\"application\" \"octet-stream\" (\"name\" " +
      imapLiteral("na\xefve \"quoted\".bin") +
      ") NIL NIL \"base64\" 8 NIL NIL NIL NIL)(\"audio\" \"ogg\" NIL NIL NIL \"base64\" 8 NIL (\"inline\" NIL) NIL NIL)"
      "(\"application\" \"zip\" (\"NAME\" \"=?UTF-8?B?w6l0w6k=?= =?UTF-8?Q?_2026?=.zip\") NIL NIL \"base64\" 8 NIL NIL NIL "
      "NIL) \"mixed\" (\"boundary\" \"z\") NIL NIL NIL) BODY[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)] " +
      imapLiteral("\r\n") + ")\r\n";
  return a;
}

// The summaries of recordedSummaryAnswer() for UIDs 101 to 200, as the batch reading of held responses made them
// (the 8-bit name of UID 105 aside, which is now repaired to UTF-8 instead of being passed on invalid).
inline std::vector<ImapMessageInfo> recordedSummaries() {
  using std::nullopt;
  auto at = [](long long seconds) { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
  const ImapEnvelope plain{"Tue, 15 Dec 2026 09:30:00 +0000",
                           "Plain",
                           {{nullopt, "dan", "example.test"}},
                           {},
                           {},
                           {{nullopt, "bob", "example.test"}},
                           {},
                           {},
                           "<m101@example.test>",
                           "<m102@example.test>"};
  const ImapAddress alice{"Alice", "alice", "example.test"};
  const ImapEnvelope reunion{"Mon, 14 Dec 2026 08:00:00 +0100",
                             "R\xc3\xa9union du lundi",
                             {{"Alice M\xc3\xbcller", "alice", "example.test"}},
                             {alice},
                             {alice},
                             {{nullopt, "bob", "example.test"}, {"Carol", "carol", "example.test"}},
                             {},
                             {},
                             nullopt,
                             "<m101@example.test>"};
  return {
      {1,
       101,
       {"\\Seen", "$Forwarded"},
       at(1797233220),
       reunion,
       {{"1", "text/plain", "utf-8", nullopt, nullopt, nullopt}},
       {{"References", "<p1@example.test> <p0@example.test>"}, {"X-Tolvanic-Snippet", "Hello \xf0\x9f\x91\x83 there"}}},
      {2,
       102,
       {},
       at(1797330600),
       plain,
       {{"1", "text/plain", "ISO-8859-1", nullopt, nullopt, nullopt},
        {"2", "application/pdf", nullopt, "attachment", "r\xc3\xa9sum\xc3\xa9.pdf", nullopt}},
       {}},
      {3,
       103,
       {"\\Flagged"},
       at(1797436800),
       plain,
       {{"1", "text/plain", "us-ascii", "inline", "caf\xc3\xa9 \xe2\x98\x95.txt", nullopt},
        {"2", "image/png", nullopt, nullopt, "a very long picture name.png", "<img1@example.test>"}},
       {{"X-Tolvanic-Snippet", "two lines"}}},
      {4,
       104,
       {"\\Answered"},
       at(1797505200),
       plain,
       {{"1.1", "text/plain", "utf-8", nullopt, nullopt, nullopt},
        {"1.2", "text/html", "utf-8", nullopt, nullopt, nullopt},
        {"2", "message/rfc822", nullopt, "attachment", "fwd.eml", nullopt},
        {"3", "application/octet-stream", nullopt, "attachment", "Report 2026.bin", nullopt}},
       {{"References", "<m101@example.test> <m102@example.test>"}}},
      {5,
       105,
       {},
       at(1797598800),
       plain,
       {{"1", "text/plain", "utf-8", "attachment", "caf\xc3\xa9.txt", nullopt},
        {"2", "application/octet-stream", nullopt, nullopt, "na\xc3\xafve \"quoted\".bin", nullopt},
        {"3", "audio/ogg", nullopt, "inline", nullopt, nullopt},
        {"4", "application/zip", nullopt, nullopt, "\xc3\xa9t\xc3\xa9 2026.zip", nullopt}},
       {}},
  };
}

}  // namespace tolvanic
