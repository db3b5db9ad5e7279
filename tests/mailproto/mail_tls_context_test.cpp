/*
 * Checks how sharedMailTlsContext() hands out TLS contexts and that connections made with them
 * still verify the server. Each test issues certificates from a throwaway authority or writes
 * unusable CA files, then compares the contexts returned for a path. roundTrip() adds a real
 * connection to a local echo server, giving either the echoed line or the kind of failure.
 */
#include "mailproto/mail_tls_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "imap_test_util.h"
#include "mailproto/mail_transport.h"
#include "support/echo_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace tolvanic {
namespace {

MailTransportOptions tlsOptions(std::uint16_t port, const std::filesystem::path& caFile, std::string serverName) {
  MailTransportOptions options;
  options.host = "127.0.0.1";
  options.port = port;
  options.security = MailTransportSecurity::implicitTls;
  options.tlsServerName = std::move(serverName);
  options.extraCaFile = caFile;
  return options;
}

// Echoes one line over TLS, or gives the kind of the failure.
std::variant<std::string, MailTransportErrorKind> roundTrip(const MailTransportOptions& options) {
  // Success gives "hello" without its line end, which readLine() strips. Exceptions other than
  // MailTransportError are not caught and fail the test.
  try {
    return runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<std::string> {
      auto transport = co_await MailTransport::connect(ex, options);
      co_await transport->write("hello\r\n");
      co_return co_await transport->readLine();
    });
  } catch (const MailTransportError& e) {
    return e.kind();
  }
}

TEST(MailTlsContext, OneContextPerCaConfigurationWhileTheNameStaysCheckedPerConnection) {
  TempDir dir;
  TestCertificateAuthority ca(dir.path() / "ca");
  TlsEchoServer server(ca.issue({"imap.test"}));
  const auto shared = sharedMailTlsContext(ca.caCertificatePath());
  using Outcome = std::variant<std::string, MailTransportErrorKind>;
  struct Row {
    const char* serverName;
    Outcome outcome;
  };
  // The wrong name comes after a good connection and before another, all on the one shared context.
  for (const Row& row : {Row{"imap.test", "hello"}, Row{"other.test", MailTransportErrorKind::tlsVerification},
                         Row{"127.0.0.1", MailTransportErrorKind::tlsVerification}, Row{"imap.test", "hello"}}) {
    SCOPED_TRACE(row.serverName);
    EXPECT_EQ(roundTrip(tlsOptions(server.port(), ca.caCertificatePath(), row.serverName)), row.outcome);
    // Asked again after each connection, so a failed verification must not have replaced the
    // context either.
    EXPECT_EQ(sharedMailTlsContext(ca.caCertificatePath()), shared);
  }
  // With no extra CA file there is again one context for repeated calls, but not the one that
  // trusts the test authority.
  EXPECT_EQ(sharedMailTlsContext(std::nullopt), sharedMailTlsContext(std::nullopt));
  EXPECT_NE(sharedMailTlsContext(std::nullopt), shared);
}

TEST(MailTlsContext, ACaFileWithOtherBytesGetsItsOwnContext) {
  TempDir dir;
  TestCertificateAuthority first(dir.path() / "first");
  TestCertificateAuthority second(dir.path() / "second");
  TlsEchoServer server(second.issue({"imap.test"}));
  // Both authorities' certificates are placed at this one path in turn, so a context looked up by
  // path alone would be stale after the replacement.
  const auto path = dir.path() / "ca.pem";
  std::filesystem::copy_file(first.caCertificatePath(), path);
  const auto before = sharedMailTlsContext(path);
  // The server's certificate comes from the second authority while the file still holds the first.
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ(roundTrip(tlsOptions(server.port(), path, "imap.test")),
            (std::variant<std::string, MailTransportErrorKind>(MailTransportErrorKind::tlsVerification)));
  // The file replaced in place: the server's CA is now trusted.
  std::filesystem::copy_file(second.caCertificatePath(), path, std::filesystem::copy_options::overwrite_existing);
  EXPECT_NE(sharedMailTlsContext(path), before);
  EXPECT_EQ(roundTrip(tlsOptions(server.port(), path, "imap.test")),
            (std::variant<std::string, MailTransportErrorKind>("hello")));
}

TEST(MailTlsContext, UnusableCaFilesFailAsHandshakeErrors) {
  TempDir dir;
  const auto empty = dir.path() / "empty.pem";
  const auto garbage = dir.path() / "garbage.pem";
  // Opening the stream already creates the file; nothing is written to it.
  std::ofstream(empty).flush();
  // Has the PEM frame but a body that does not decode, so finding the markers is not enough to
  // accept the file.
  std::ofstream(garbage) << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";
  for (const auto& file : {dir.path() / "missing.pem", empty, garbage}) {
    SCOPED_TRACE(file.string());
    try {
      sharedMailTlsContext(file);
      ADD_FAILURE() << "accepted";
    } catch (const MailTransportError& e) {
      EXPECT_EQ(e.kind(), MailTransportErrorKind::tlsHandshake);
    }
  }
}

}  // namespace
}  // namespace tolvanic
