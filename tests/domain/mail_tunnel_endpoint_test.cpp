/*
 * Checks equality and the JSON form of a tunnel endpoint, which pairs a local address with the
 * mail server behind it. One IMAP endpoint serves as the fixture for both tests.
 */
#include "domain/mail_tunnel_endpoint.h"

#include <gtest/gtest.h>

#include "json_form_checks.h"

namespace tolvanic {
namespace {

const MailTunnelEndpoint kImap{MailProtocol::imap, "127.0.0.1", 19000, "imap.example.com", 993, "imap.example.com"};

TEST(MailTunnelEndpoint, EqualityCoversEveryField) {
  MailTunnelEndpoint otherName = kImap;
  otherName.tlsServerName = "mail.example.com";
  EXPECT_NE(otherName, kImap);
  // Collections keyed by protocol compare the endpoints they hold, so a different TLS name alone
  // makes them unequal.
  MailTunnelEndpoints a{{MailProtocol::imap, kImap}};
  MailTunnelEndpoints b{{MailProtocol::imap, otherName}};
  EXPECT_NE(a, b);
  EXPECT_EQ(a, (MailTunnelEndpoints{{MailProtocol::imap, kImap}}));
}

TEST(MailTunnelEndpoint, JsonHasSixRequiredKeys) {
  EXPECT_EQ(encodeJson(kImap),
            R"({"protocol":"imap","localHost":"127.0.0.1","localPort":19000,)"
            R"("targetHost":"imap.example.com","targetPort":993,"tlsServerName":"imap.example.com"})");
  EXPECT_EQ(decodeJson<MailTunnelEndpoint>(encodeJson(kImap)), kImap);
  // No key has a default: leaving one out or setting it to null must fail at that key.
  testing::expectRequiredKeys<MailTunnelEndpoint>(
      encodeJson(kImap), {"protocol", "localHost", "localPort", "targetHost", "targetPort", "tlsServerName"});
  // Protocol names are case-sensitive, so "IMAP" counts as a bad value rather than a wrong type.
  testing::expectDecodingFailure<MailTunnelEndpoint>(
      R"({"protocol":"IMAP","localHost":"h","localPort":1,"targetHost":"t","targetPort":2,"tlsServerName":"n"})",
      DecodingErrorKind::dataCorrupted, "protocol");
}

}  // namespace
}  // namespace tolvanic
