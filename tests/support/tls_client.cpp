/*
 * Makes one blocking TLS exchange with a local server. Only a failed handshake gives an empty
 * result; trouble with the CA file, the connection, the write or the read throws.
 */
#include "support/tls_client.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

namespace tolvanic {

std::optional<std::string> tlsRoundTrip(const std::filesystem::path& caCertificatePath, std::uint16_t port,
                                        const std::string& serverName, const std::string& message) {
  asio::io_context io;
  asio::ssl::context context(asio::ssl::context::tls_client);
  context.load_verify_file(caCertificatePath.string());
  context.set_verify_mode(asio::ssl::verify_peer);
  asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
  SSL_set_tlsext_host_name(stream.native_handle(), serverName.c_str());
  // The chain check alone would accept any name the CA signed; this adds the match with
  // `serverName`.
  stream.set_verify_callback(asio::ssl::host_name_verification(serverName));
  stream.next_layer().connect({asio::ip::make_address_v4("127.0.0.1"), port});
  asio::error_code error;
  stream.handshake(asio::ssl::stream_base::client, error);
  if (error) {
    return std::nullopt;
  }
  asio::write(stream, asio::buffer(message));
  std::string reply(message.size(), '\0');
  asio::read(stream, asio::buffer(reply));
  return reply;
}

}  // namespace tolvanic
