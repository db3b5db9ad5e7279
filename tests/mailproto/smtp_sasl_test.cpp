/*
 * Pins the SASL response builders to exact text, checking the base64 encoder first so that a later
 * expectation can be built with it, then checks that input holding a framing byte yields no
 * response at all.
 */
#include "mailproto/smtp_sasl.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvanic {
namespace {

TEST(SmtpSasl, BuildsTheExactResponses) {
  EXPECT_EQ(base64Encode(""), "");
  EXPECT_EQ(base64Encode("f"), "Zg==");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  EXPECT_EQ(base64Encode("foo"), "Zm9v");
  // RFC 4616: "\0user\0password".
  EXPECT_EQ(saslPlainResponse("tim", "tanstaaftanstaaf"), base64Encode(std::string("\0tim\0tanstaaftanstaaf", 21)));
  EXPECT_EQ(saslLoginField("tim"), "dGlt");
  EXPECT_EQ(
      xoauth2Response("someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"),
      "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRHRXVZMjl0Q2cBAQ==");
}

TEST(SmtpSasl, RefusesBytesThatWouldChangeTheFraming) {
  // The explicit length keeps the bytes after the NUL; from the bare literal alone the string
  // would end at "a" and be acceptable.
  const std::string nul("a\0b", 3);
  for (const std::string& bad : {std::string("a\r\nb"), std::string("a\nb"), std::string("a\rb"), nul}) {
    EXPECT_EQ(saslPlainResponse(bad, "pw"), std::nullopt);
    EXPECT_EQ(saslPlainResponse("user", bad), std::nullopt);
    EXPECT_EQ(saslLoginField(bad), std::nullopt);
  }
  // The literal is split because a hex escape swallows every hex digit after it: "\x01b" would be
  // the single byte 0x1b.
  for (const std::string& bad : {std::string("a\r\nb"), std::string("a\x01"
                                                                    "b")}) {
    EXPECT_EQ(xoauth2Response(bad, "token"), std::nullopt);
    EXPECT_EQ(xoauth2Response("user", bad), std::nullopt);
  }
}

}  // namespace
}  // namespace tolvanic
