#include "proxy/sidecar_launch_support.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "async/asio_cancellation.h"
#include "async/timeout.h"
#include "proxy/loopback_http_get.h"
#include "proxy/mihomo_api_client.h"
#include "proxy/yaml_scalars.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

namespace tolvanic {
namespace {

bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Works on the text alone, so symbolic links are not resolved. "/a/b/../c/" becomes "/a/c/" and
// then "/a/c"; the size check keeps "/" from being emptied.
std::string standardisedPath(const std::string& path) {
  auto text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

using asio::ip::tcp;
// Applies to one step, so the three steps of probeSOCKS5() may take 450 ms together.
constexpr auto kProbeStep = std::chrono::milliseconds(150);
constexpr std::uint8_t kGreeting[3] = {0x05, 0x01, 0x00};  // version 5, one method: no authentication
constexpr auto kControllerRequestLimit = std::chrono::seconds(1);
constexpr std::size_t kControllerReplyLimit = 1024 * 1024;

// Runs one socket operation (`initiate` as cancellable() takes it) within 150 ms on `sleeper`; false when the time
// passes first or the operation fails.
template <typename Initiate>
asio::awaitable<bool> withinProbeStep(Initiate& initiate, Sleeper& sleeper, CancellationToken token) {
  // The socket operation follows the token that withTimeout hands to the step, not the caller's
  // token directly.
  auto step = [&initiate](CancellationToken stepToken) -> asio::awaitable<void> {
    co_await cancellable(stepToken, initiate);
  };
  try {
    co_await withTimeout(step, kProbeStep, sleeper, token);
    co_return true;
  } catch (const TimeoutError&) {
  } catch (const std::system_error&) {
  }
  co_return false;
}

}  // namespace

// The key must stand in the first column, so an indented one is passed over. Text after the digits
// is ignored and the number is not checked against the port range: "mixed-port: 70000 x" gives
// 70000.
std::optional<std::int64_t> readMixedPort(std::string_view text) {
  static constexpr std::string_view key = "mixed-port:";
  // A text ending in a line break brings lineStart to exactly text.size(), where substr() still
  // returns an empty view; one further and it would throw.
  for (std::size_t lineStart = 0; lineStart <= text.size();) {
    if (text.substr(lineStart, key.size()) == key) {
      std::size_t i = lineStart + key.size();
      while (i < text.size() && isRegexSpace(text[i])) ++i;
      std::size_t digitsEnd = i;
      while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') ++digitsEnd;
      // A key without digits does not end the search; a later line may still supply the number.
      if (digitsEnd > i) {
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(text.data() + i, text.data() + digitsEnd, value);
        // At least one digit is present, so the error can only be overflow. It ends the search
        // instead of trying later lines.
        if (error != std::errc()) return std::nullopt;
        return value;
      }
    }
    auto next = text.find('\n', lineStart);
    if (next == std::string_view::npos) break;
    lineStart = next + 1;
  }
  return std::nullopt;
}

// Finds each phrase and reads backwards from it within its line. In "listen tcp [::1]:7890: bind:
// address already in use" the last colon before ": bind: " is the one ahead of 7890, so colons
// inside the host do no harm. Repeated ports are kept.
std::vector<NetworkPort> portsLoggedAsTaken(std::string_view text) {
  static constexpr std::string_view phrase = "address already in use";
  static constexpr std::string_view bind = ": bind: ";
  std::vector<NetworkPort> ports;
  for (auto at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + phrase.size())) {
    const auto lineBreak = text.rfind('\n', at);
    const auto lineStart = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
    const auto before = text.substr(lineStart, at - lineStart);
    NetworkPort port = 0;
    const auto bindAt = before.size() >= bind.size() && before.substr(before.size() - bind.size()) == bind
                            ? before.size() - bind.size()
                            : std::string_view::npos;
    // The search starts just before ": bind: " so that it cannot match that marker's own colon.
    // When the marker opens the line, bindAt - 1 would wrap round, hence the test for 0.
    const auto colon =
        bindAt == std::string_view::npos || bindAt == 0 ? std::string_view::npos : before.rfind(':', bindAt - 1);
    if (colon != std::string_view::npos) {
      std::int64_t value = -1;
      const auto digits = before.substr(colon + 1, bindAt - colon - 1);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // The whole span must parse: "78x" stops early and an empty span is an error, and both leave
      // the port at 0.
      if (error == std::errc() && end == digits.data() + digits.size()) port = networkPort(value).value_or(0);
    }
    ports.push_back(port);
  }
  return ports;
}

// With "SAFE_PATHS=/a::/b" and the additional paths "/b/" and "/c/", the result ends in
// "SAFE_PATHS=/a:/b:/c": the empty piece is dropped, "/b/" matches "/b", and "/c/" is appended as
// "/c". Several SAFE_PATHS variables merge into one, placed last.
std::vector<std::string> environmentWithSafePaths(const std::vector<std::string>& environment,
                                                  const std::vector<std::string>& additionalSafePaths) {
  static const std::string name = "SAFE_PATHS=";
  std::vector<std::string> entries;
  std::vector<std::string> result;
  for (const auto& variable : environment) {
    if (variable.rfind(name, 0) != 0) {
      result.push_back(variable);
      continue;
    }
    std::stringstream stream(variable.substr(name.size()));
    std::string entry;
    while (std::getline(stream, entry, ':'))
      if (!entry.empty()) entries.push_back(entry);
  }
  for (const auto& path : additionalSafePaths) {
    if (path.empty()) continue;
    auto standardised = standardisedPath(path);
    bool present = false;
    // Both sides are normalised only for the comparison. Paths appended earlier in this loop are
    // in the list too, so a repeated additional path is added once.
    for (const auto& entry : entries) present = present || standardisedPath(entry) == standardised;
    if (!present) entries.push_back(standardised);
  }
  if (!entries.empty()) {
    std::string joined;
    for (const auto& entry : entries) joined += (joined.empty() ? "" : ":") + entry;
    result.push_back(name + joined);
  }
  return result;
}

std::optional<EngineController> readEngineController(std::string_view configText) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(configText));
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
  // The map test comes first because indexing a scalar document throws, and this line is outside
  // the try block.
  if (!root.IsMap() || !root["external-controller"] || !root["external-controller"].IsScalar()) return std::nullopt;
  static constexpr std::string_view loopback = "127.0.0.1:";
  const std::string address = root["external-controller"].Scalar();
  if (address.rfind(loopback, 0) != 0) return std::nullopt;
  const std::string_view digits = std::string_view(address).substr(loopback.size());
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const auto port = networkPort(value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !port || *port == 0)
    return std::nullopt;
  EngineController controller{*port, {}};
  // A missing or non-scalar secret leaves the string empty; the controller is still returned.
  if (root["secret"] && root["secret"].IsScalar()) controller.secret = yamlCppScalarText(root["secret"].Scalar());
  return controller;
}

asio::awaitable<bool> isPortInUse(NetworkPort port) {
  tcp::socket socket(co_await asio::this_coro::executor);
  std::error_code error;
  // redirect_error delivers a refused connection as a value instead of an exception. A port that
  // is bound but not listening refuses too, and so counts as not in use.
  co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                asio::redirect_error(asio::use_awaitable, error));
  std::error_code ignored;
  socket.close(ignored);
  co_return !error;
}

asio::awaitable<bool> probeSOCKS5(NetworkPort port, Sleeper& sleeper, CancellationToken token) {
  tcp::socket socket(co_await asio::this_coro::executor);
  const auto endpoint = tcp::endpoint(asio::ip::address_v4::loopback(), port);
  std::uint8_t reply[2] = {0, 0};
  auto connect = [&](auto use) { return socket.async_connect(endpoint, use); };
  auto greet = [&](auto use) { return asio::async_write(socket, asio::buffer(kGreeting), use); };
  auto answer = [&](auto use) { return asio::async_read(socket, asio::buffer(reply), use); };
  // The && chain stops at the first step that fails, so nothing is written to an unconnected
  // socket. async_read completes only once both reply bytes are in.
  const bool answered = (co_await withinProbeStep(connect, sleeper, token)) &&
                        (co_await withinProbeStep(greet, sleeper, token)) &&
                        (co_await withinProbeStep(answer, sleeper, token));
  std::error_code ignored;
  socket.close(ignored);
  co_return answered&& reply[0] == 0x05 && reply[1] == 0x00;
}

asio::awaitable<bool> probeEngineController(EngineController controller, NetworkPort mixedPort, Sleeper& sleeper,
                                            CancellationToken token) {
  const auto request =
      MihomoAPIClient::makeRequest("/configs", {}, controller.port, controller.secret, std::chrono::milliseconds(0));
  auto exchange = [port = controller.port, headers = request.headers](CancellationToken requestToken) {
    return loopbackHttpGet(port, "/configs", headers, kControllerReplyLimit, requestToken);
  };
  std::optional<LoopbackHttpResponse> response;
  try {
    response = co_await withTimeout(exchange, kControllerRequestLimit, sleeper, token);  // named (g++ 12 rule)
  } catch (const CancellationError&) {
    // Caught ahead of the broad handler below, which could otherwise report a cancelled launch as
    // an engine that is not ready.
    throw;
  } catch (const std::exception&) {
    co_return false;  // timed out, refused, broken: not ready yet, asked again
  }
  if (!response || response->status != 200) co_return false;
  // With exceptions turned off, a malformed body yields a discarded value, which the is_object()
  // test rejects.
  const auto body = nlohmann::json::parse(response->body, nullptr, false);
  if (!body.is_object()) co_return false;
  const auto named = body.find("mixed-port");
  // The type is tested before get(), so a port given as a string counts as no match.
  co_return named != body.end() && named->is_number_integer() && named->get<std::int64_t>() == mixedPort;
}

}  // namespace tolvanic
