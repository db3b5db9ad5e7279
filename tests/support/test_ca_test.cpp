/*
 * Proves the test CA by real handshakes: a TLS echo server presents an issued certificate, and a
 * client that knows one CA file either gets its "ping" back or fails to connect securely.
 */
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include "support/echo_server.h"
#include "support/temp_dir.h"
#include "support/tls_client.h"

namespace tolvanic {
namespace {

// A failed handshake yields nullopt, which compares unequal to "ping".
bool handshakeVerifies(const TestCertificateAuthority& ca, std::uint16_t port, const std::string& expectedName) {
  return tlsRoundTrip(ca.caCertificatePath(), port, expectedName, "ping") == "ping";
}

TEST(TestCertificateAuthority, ServerCertificateVerifiesOnlyForItsNames) {
  TempDir dir;
  TestCertificateAuthority ca(dir.path() / "ca");
  TlsEchoServer server(ca.issue({"imap.test", "smtp.test"}));

  EXPECT_TRUE(handshakeVerifies(ca, server.port(), "imap.test"));
  EXPECT_TRUE(handshakeVerifies(ca, server.port(), "smtp.test"));
  // Same server and CA as above, so only the name can fail.
  EXPECT_FALSE(handshakeVerifies(ca, server.port(), "other.test"));
}

TEST(TestCertificateAuthority, CertificateFromAnotherAuthorityFails) {
  TempDir dir;
  TestCertificateAuthority trusted(dir.path() / "trusted");
  TestCertificateAuthority stranger(dir.path() / "stranger");
  TlsEchoServer server(stranger.issue({"imap.test"}));

  EXPECT_FALSE(handshakeVerifies(trusted, server.port(), "imap.test"));
}

}  // namespace
}  // namespace tolvanic
