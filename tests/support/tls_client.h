#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvanic {

// Dials 127.0.0.1:port with TLS, verifying the server's certificate against `serverName` (also sent as SNI) with
// the CA in `caCertificatePath`; sends `message` and reads as many bytes back. Nothing when the handshake fails.
std::optional<std::string> tlsRoundTrip(const std::filesystem::path& caCertificatePath, std::uint16_t port,
                                        const std::string& serverName, const std::string& message);

}  // namespace tolvanic
