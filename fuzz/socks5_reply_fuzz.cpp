// A SOCKS5 server's side of the handshake (method selection, RFC 1929 result, CONNECT reply) fed in pieces.
#include "fuzz_check.h"
#include "proxy/socks5_handshake.h"

#include <algorithm>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  if (size == 0) return 0;
  std::optional<SOCKS5Credentials> credentials;
  if (data[0] & 0x80) credentials = SOCKS5Credentials{"user", "secret"};
  const std::size_t chunk = static_cast<std::size_t>(data[0] & 0x0F) + 1;
  const std::string host = (data[0] & 0x40) ? "192.0.2.7" : "imap.example.org";
  SOCKS5Handshake handshake(host, 993, credentials);
  (void)handshake.greeting();

  std::vector<std::uint8_t> sent;
  std::size_t fedAfterConnect = 0;
  for (std::size_t at = 1; at < size; at += chunk) {
    const std::size_t length = std::min(chunk, size - at);
    // Read before the piece goes in: a piece that completes the reply may also carry bytes after
    // it, which are held but not counted, hence the >= below.
    const bool wasConnected = handshake.state() == SOCKS5HandshakeState::connected;
    try {
      handshake.receive({data + at, length}, sent);
    } catch (const SOCKS5UpstreamConnectorError&) {
      // The loop goes on after an error, so later pieces reach a handshake that has already
      // failed.
      fuzz::check(handshake.state() == SOCKS5HandshakeState::failed, "an error leaves the handshake failed");
    }
    if (wasConnected) fedAfterConnect += length;
  }
  if (handshake.state() == SOCKS5HandshakeState::connected) {
    const auto held = handshake.takeHeldBytes();
    fuzz::check(held.size() >= fedAfterConnect && held.size() < size, "held bytes are the input after the reply");
    fuzz::check(std::equal(held.begin(), held.end(), data + size - held.size()), "held bytes keep their order");
  }
  handshake.fail();
  return 0;
}
