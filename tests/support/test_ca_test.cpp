#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include "support/echo_server.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

// Dials the TLS echo server on 127.0.0.1 and verifies its certificate against `expectedName` with the test CA.
bool handshakeVerifies(const TestCertificateAuthority& ca, std::uint16_t port, const std::string& expectedName) {
    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::tls_client);
    context.load_verify_file(ca.caCertificatePath().string());
    context.set_verify_mode(asio::ssl::verify_peer);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
    SSL_set_tlsext_host_name(stream.native_handle(), expectedName.c_str());
    stream.set_verify_callback(asio::ssl::host_name_verification(expectedName));
    stream.next_layer().connect({asio::ip::make_address_v4("127.0.0.1"), port});
    asio::error_code error;
    stream.handshake(asio::ssl::stream_base::client, error);
    if (error) {
        return false;
    }
    std::string sent = "ping";
    asio::write(stream, asio::buffer(sent));
    std::string received(sent.size(), '\0');
    asio::read(stream, asio::buffer(received));
    return received == sent;
}

TEST(TestCertificateAuthority, ServerCertificateVerifiesOnlyForItsNames) {
    TempDir dir;
    TestCertificateAuthority ca(dir.path() / "ca");
    TlsEchoServer server(ca.issue({"imap.test", "smtp.test"}));

    EXPECT_TRUE(handshakeVerifies(ca, server.port(), "imap.test"));
    EXPECT_TRUE(handshakeVerifies(ca, server.port(), "smtp.test"));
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
