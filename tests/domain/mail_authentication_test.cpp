/*
 * Covers how the two ways of signing in are read from and written to JSON. The kind decides which
 * other keys matter: password needs none, while microsoftOAuth needs a client and falls back to a
 * default tenant. Reading tolerates more than writing produces, so the tests check literal output
 * as well as the round trip.
 */
#include "domain/mail_authentication.h"

#include <gtest/gtest.h>

#include "json_form_checks.h"

namespace tolvanic {
namespace {

TEST(MailAuthentication, ReadsTheTwoKinds) {
  struct Case {
    const char* json;
    MailAuthentication expected;
  };
  // Keys that belong to the other kind are ignored, so a password with a clientID still equals a
  // plain password. A missing or null tenantID becomes "common", but an empty one is kept as
  // empty, and key order makes no difference.
  const Case cases[] = {
      {R"({"kind":"password"})", MailAuthentication::password()},
      {R"({"kind":"password","clientID":"c","tenantID":"t"})", MailAuthentication::password()},
      {R"({"kind":"microsoftOAuth","clientID":"c"})", MailAuthentication::microsoftOAuth("c", "common")},
      {R"({"kind":"microsoftOAuth","clientID":"c","tenantID":null})", MailAuthentication::microsoftOAuth("c")},
      {R"({"kind":"microsoftOAuth","clientID":"c","tenantID":""})", MailAuthentication::microsoftOAuth("c", "")},
      {R"({"tenantID":"org","clientID":"c","kind":"microsoftOAuth"})", MailAuthentication::microsoftOAuth("c", "org")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decodeJson<MailAuthentication>(c.json), c.expected);
  }
}

TEST(MailAuthentication, RefusesMissingKindOrClientAndOtherKinds) {
  using testing::expectDecodingFailure;
  expectDecodingFailure<MailAuthentication>(R"({"kind":"microsoftOAuth","tenantID":"t"})",
                                            DecodingErrorKind::keyNotFound, "clientID");
  expectDecodingFailure<MailAuthentication>(R"({"clientID":"c"})", DecodingErrorKind::keyNotFound, "kind");
  // Kind names are matched with exact case, so "Password" is as unknown as "oauth".
  expectDecodingFailure<MailAuthentication>(R"({"kind":"Password"})", DecodingErrorKind::dataCorrupted, "kind");
  expectDecodingFailure<MailAuthentication>(R"({"kind":"oauth"})", DecodingErrorKind::dataCorrupted, "kind");
  // A bare string fails before a key is looked up, which leaves the coding path empty.
  expectDecodingFailure<MailAuthentication>(R"("password")", DecodingErrorKind::typeMismatch, "");
}

TEST(MailAuthentication, WritesPasswordAsKindAlone) {
  EXPECT_EQ(encodeJson(MailAuthentication::password()), R"({"kind":"password"})");
  auto microsoft = MailAuthentication::microsoftOAuth("c1");
  // The default tenant is written out although the caller never gave it, so the stored text does
  // not rely on the reader's default.
  EXPECT_EQ(encodeJson(microsoft), R"({"kind":"microsoftOAuth","clientID":"c1","tenantID":"common"})");
  EXPECT_EQ(decodeJson<MailAuthentication>(encodeJson(microsoft)), microsoft);
  EXPECT_NE(MailAuthentication::microsoftOAuth("c1", "a"), MailAuthentication::microsoftOAuth("c1", "b"));
  EXPECT_NE(MailAuthentication::microsoftOAuth("c1"), MailAuthentication::password());
}

}  // namespace
}  // namespace tolvanic
