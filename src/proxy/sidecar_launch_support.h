#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/cancellation.h"
#include "async/clock.h"
#include "common/network_port.h"

// The small pieces of a sidecar launch: reading the mixed port back from a written configuration,
// the engine's environment, and the loopback checks made before and after the launch.
namespace tolvanic {

// The first line-leading "mixed-port:" followed by optional white space and ASCII digits, as a
// number. Nullopt when there is none or the number does not fit.
std::optional<std::int64_t> readMixedPort(std::string_view configText);

// `environment` ("NAME=value" entries) with SAFE_PATHS extended by `additionalSafePaths`:
// existing entries stay as they are; each additional path (empty ones skipped) is normalised and
// appended unless an entry already normalises to the same path. An empty list removes the variable.
std::vector<std::string> environmentWithSafePaths(const std::vector<std::string>& environment,
                                                  const std::vector<std::string>& additionalSafePaths);

// The REST controller a configuration names, on 127.0.0.1, and the secret it answers to.
struct EngineController {
  NetworkPort port = 0;
  std::string secret;
  friend bool operator==(const EngineController&, const EngineController&) = default;
};

// From "external-controller: 127.0.0.1:<port>" and "secret", read as YAML. Nothing when the text is no YAML
// mapping or names no controller port on 127.0.0.1.
std::optional<EngineController> readEngineController(std::string_view configText);

// The ports an engine's log says it could not bind, in the order logged: every "address already in use", read from
// the engine's "listen tcp <host>:<port>: bind: address already in use". One whose port cannot be read is 0.
std::vector<NetworkPort> portsLoggedAsTaken(std::string_view logText);

// True when something accepts TCP connections on 127.0.0.1 at the port.
asio::awaitable<bool> isPortInUse(NetworkPort port);

// One SOCKS5 greeting (05 01 00) to 127.0.0.1 at the port, 150 ms on `sleeper` for each step; true only for the
// answer 05 00. Fails only with CancellationError, when `token` is cancelled.
asio::awaitable<bool> probeSOCKS5(NetworkPort port, Sleeper& sleeper, CancellationToken token);

// One GET of the controller's "/configs" with its secret, allowed 1 s on `sleeper`; true only when it answers 200 and
// names `mixedPort` as the mixed port it listens on. The engine names its listener's port, 0 while it has none (not
// yet bound, or the bind failed because someone else holds the port), so a yes means that the engine this program
// started, and no other listener, answers on the mixed port. It is asked over a socket of its own (loopbackHttpGet),
// never through the shared HTTP client, so an engine's start never waits for the downloads and sign-ins on that
// client's pool. Fails only with CancellationError.
asio::awaitable<bool> probeEngineController(EngineController controller, NetworkPort mixedPort, Sleeper& sleeper,
                                            CancellationToken token);

}  // namespace tolvanic
