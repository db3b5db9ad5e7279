/*
 * Checks with tables how message text is made ready for SMTP and which strings count as one plain
 * mailbox address. The data encoder and the line-ending normaliser agree on what ends a line, but
 * only the encoder doubles leading dots and adds the closing dot line.
 */
#include "mailproto/smtp_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvanic {
namespace {

TEST(SmtpWire, EncodesDataWithCrlfAndDotStuffing) {
  struct Row {
    std::string name, input, expected;
  };
  // A lone CR or LF ends a line just as CRLF does, and dots are judged after that split: "a\n.\nb"
  // is three lines, so its middle dot starts a line and is doubled.
  const std::vector<Row> rows = {
      {"empty", "", ".\r\n"},
      {"crlf kept", "a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"lone lf", "a\nb\n", "a\r\nb\r\n.\r\n"},
      {"lone cr", "a\rb", "a\r\nb\r\n.\r\n"},
      {"unterminated last line", "a\r\nb", "a\r\nb\r\n.\r\n"},
      {"leading dot doubled", ".hidden\r\n..two\r\n", "..hidden\r\n...two\r\n.\r\n"},
      {"lone dot line cannot end the data early", "a\r\n.\r\nRCPT TO:<x@y>\r\n", "a\r\n..\r\nRCPT TO:<x@y>\r\n.\r\n"},
      {"dot after bare lf", "a\n.\nb", "a\r\n..\r\nb\r\n.\r\n"},
      {"dot inside a line untouched", "a.b\r\n", "a.b\r\n.\r\n"},
      {"blank lines kept", "a\r\n\r\n\nb", "a\r\n\r\n\r\nb\r\n.\r\n"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(encodeSmtpData(row.input), row.expected) << row.name;
  }
}

TEST(SmtpWire, NormalizesLineEndingsForTheSizeCount) {
  // Four lines ending in LF, CR, CRLF and nothing each come out with one CRLF, so 8 bytes become
  // 12.
  EXPECT_EQ(normalizeLineEndings("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd\r\n");
  EXPECT_EQ(normalizeLineEndings(".x"), ".x\r\n");
}

// What the envelope carries must be what the To field says: an address a reader would split, unquote or read as
// another mailbox is refused.
TEST(SmtpWire, TellsMailboxAddressesApart) {
  // The last entry sits on both limits: 64 bytes before the @, and 64 + 1 + 189 = 254 in all.
  const std::vector<std::string> mailboxes = {
      "a@b",
      "first.last+tag@example.com",
      "\xC3\xBCn\xC3\xAF@ex\xC3\xA4mple.test",
      "!#$%&'*+-/=^_`{|}~@x.test",
      std::string(64, 'l') + "@" + std::string(189, 'd'),
  };
  // The last two rows each break one limit by a single byte: 65 before the @, and 64 + 1 + 190 =
  // 255 in all. Non-ASCII letters pass above, but a byte that is not UTF-8 (FF) and an encoded
  // control character (C2 85) do not.
  const std::vector<std::string> refused = {
      "",
      "plain",
      "a",
      "@example.com",
      "user@",
      "a@b\r\nRCPT TO:<evil@x>",
      "a@b\n",
      "a@b\r",
      "a b@c",
      "a@b c",
      "a\t@b",
      std::string("a@b\0c", 5),
      "<a@b>",
      "a@b>",
      "a@b> SIZE=1",
      "a\x7f@b",
      "a@b\x01",
      "a@b@c.test",
      "bob@y.te@t",
      "\"q\"@y",
      "\"a b\"@y.test",
      "me@[254.0]",
      "me@[192.0.2.1]",
      "Bob <bob@x.test>",
      "bob@x.test,",
      "b,ob@x.test",
      "b;ob@x.test",
      "b(c)@x.test",
      "b\\ob@x.test",
      ".bob@x.test",
      "bob.@x.test",
      "b..ob@x.test",
      "bob@.x.test",
      "bob@x.test.",
      "bob@x..test",
      "b\xFFob@x.test",
      "b\xC2\x85ob@x.test",
      std::string(65, 'l') + "@x.test",
      std::string(64, 'l') + "@" + std::string(190, 'd'),
  };
  for (const auto& address : mailboxes) EXPECT_TRUE(isMailboxAddress(address)) << address;
  for (const auto& address : refused) EXPECT_FALSE(isMailboxAddress(address)) << address;
}

}  // namespace
}  // namespace tolvanic
