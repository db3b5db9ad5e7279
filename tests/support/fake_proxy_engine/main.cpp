// A stand-in for the proxy engine, for tests. It speaks what the application relies on:
//   fake_proxy_engine -d <home> -f <config>
// reads "mixed-port", "external-controller", "secret", "proxy-providers" and "proxy-groups" from the
// configuration, resolves relative provider paths against the home folder, refuses provider files
// outside the home folder and the folders listed in SAFE_PATHS, serves SOCKS5 on the mixed port and
// relays for real (every rule ends at the one selected node, which connects directly, or through its server when it
// is a node of type socks5 with a server and port), and
// answers the REST controller's /version, /configs (whose "mixed-port" is that of its mixed listener, 0 while it has
// none), /providers/proxies and health-check requests when one is configured. An http provider whose file is missing
// is downloaded once from its URL into that file. A port it cannot bind is logged with the words the real engine uses.
// Diagnostics go to standard output and standard error; SIGTERM ends it cleanly.
//
// Misbehaviour is chosen by a line "# fake-engine: <modes>" in the configuration, or by the
// environment variable FAKE_PROXY_ENGINE_MODE, as comma-separated modes:
//   never-ready          accept on the mixed port but never answer a greeting
//   exit-at-start        print a fatal log line and exit with code 3
//   ignore-sigterm       ignore SIGTERM (only SIGKILL ends it)
//   port-conflict        log that the mixed port is in use and never listen
//   ready-after=<ms>     open the mixed port only after that delay
//   listen-after-file=<path>  open the mixed port only once a file exists at that path
//   controller-after-file=<path>  open the controller only once a file exists at that path
//   delay=<ms>           health checks report that delay (default 42); "delay=none" leaves it out. A node of type
//                        socks5 is checked through its server first, as the engine's delay test does: no answer
//                        within the request's timeout gives 504 "Timeout", a failure 503
// It also writes "fake-engine-invocation.txt" into the home folder: one "key=value" line each for
// pid, cwd, SAFE_PATHS, every argument, the selected node and the provider's node count.

#include "support/http_headers.h"

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <curl/curl.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;

namespace {

struct Modes {
  bool neverReady = false;
  bool exitAtStart = false;
  bool ignoreSigterm = false;
  bool portConflict = false;
  int readyAfterMs = 0;
  std::string listenAfterFile;
  std::string controllerAfterFile;
  std::optional<int> delayMs = 42;
};

Modes parseModes(const std::string& text, Modes modes) {
  std::stringstream stream(text);
  std::string mode;
  while (std::getline(stream, mode, ',')) {
    while (!mode.empty() && mode.front() == ' ') mode.erase(0, 1);
    while (!mode.empty() && mode.back() == ' ') mode.pop_back();
    if (mode == "never-ready")
      modes.neverReady = true;
    else if (mode == "exit-at-start")
      modes.exitAtStart = true;
    else if (mode == "ignore-sigterm")
      modes.ignoreSigterm = true;
    else if (mode == "port-conflict")
      modes.portConflict = true;
    else if (mode.rfind("ready-after=", 0) == 0)
      modes.readyAfterMs = std::stoi(mode.substr(12));
    else if (mode.rfind("listen-after-file=", 0) == 0)
      modes.listenAfterFile = mode.substr(18);
    else if (mode.rfind("controller-after-file=", 0) == 0)
      modes.controllerAfterFile = mode.substr(22);
    else if (mode == "delay=none")
      modes.delayMs.reset();
    else if (mode.rfind("delay=", 0) == 0)
      modes.delayMs = std::stoi(mode.substr(6));
  }
  return modes;
}

struct Provider {
  std::string name;
  std::vector<std::string> nodes;
  std::map<std::string, std::pair<std::string, int>> socksServers;  // by node name: its server and port
};

struct Config {
  int mixedPort = 0;
  std::optional<std::pair<std::string, int>> controller;
  std::string secret;
  std::vector<Provider> providers;
  std::string selectedNode;                             // empty: DIRECT or the first node
  std::optional<std::pair<std::string, int>> upstream;  // the selected node's SOCKS5 server, if it is one
};

[[noreturn]] void fatal(const std::string& message, int code = 1) {
  std::cerr << "time=\"now\" level=fatal msg=\"" << message << "\"" << std::endl;
  std::exit(code);
}

bool isInside(const fs::path& path, const fs::path& folder) {
  auto p = path.lexically_normal().string();
  auto f = folder.lexically_normal().string();
  if (!f.empty() && f.back() == '/') f.pop_back();
  return p == f || p.rfind(f + "/", 0) == 0;
}

void readProviderNodes(const fs::path& file, Provider& provider) {
  YAML::Node root = YAML::LoadFile(file.string());
  for (const auto& proxy : root["proxies"]) {
    const auto name = proxy["name"].as<std::string>();
    provider.nodes.push_back(name);
    if (proxy["type"].as<std::string>("") == "socks5" && proxy["server"] && proxy["port"])
      provider.socksServers[name] = {proxy["server"].as<std::string>(), proxy["port"].as<int>()};
  }
}

size_t appendTo(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// An http provider is fetched once into its path, like the real engine's first update.
void download(const std::string& url, const fs::path& path) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (status != 200) {
    std::cerr << "level=warning msg=\"provider download failed: " << url << "\"" << std::endl;
    return;
  }
  fs::create_directories(path.parent_path());
  std::ofstream(path) << body;
}

Config loadConfig(const fs::path& home, const fs::path& configPath) {
  YAML::Node root;
  try {
    root = YAML::LoadFile(configPath.string());
  } catch (const std::exception& error) {
    fatal(std::string("Parse config error: ") + error.what());
  }
  Config config;
  if (!root["mixed-port"]) fatal("Parse config error: no mixed-port");
  config.mixedPort = root["mixed-port"].as<int>();
  if (auto controller = root["external-controller"]) {
    auto text = controller.as<std::string>();
    auto colon = text.rfind(':');
    config.controller = {text.substr(0, colon), std::stoi(text.substr(colon + 1))};
  }
  if (auto secret = root["secret"]) config.secret = secret.as<std::string>();

  std::vector<fs::path> safePaths{home};
  if (const char* safe = std::getenv("SAFE_PATHS")) {
    std::stringstream stream(safe);
    std::string entry;
    while (std::getline(stream, entry, ':'))
      if (!entry.empty()) safePaths.emplace_back(entry);
  }
  for (const auto& entry : root["proxy-providers"]) {
    Provider provider{entry.first.as<std::string>(), {}};
    fs::path path = entry.second["path"].as<std::string>();
    if (path.is_relative()) path = home / path;
    bool allowed = false;
    for (const auto& safe : safePaths) allowed = allowed || isInside(path, safe);
    if (!allowed) fatal("path is not subpath of home directory or SAFE_PATHS: " + path.string());
    if (!fs::exists(path) && entry.second["type"].as<std::string>("") == "http")
      download(entry.second["url"].as<std::string>(""), path);
    if (fs::exists(path)) {
      try {
        readProviderNodes(path, provider);
      } catch (const std::exception& error) {
        std::cerr << "level=warning msg=\"provider " << provider.name << ": " << error.what() << "\"" << std::endl;
      }
    }
    config.providers.push_back(provider);
  }
  for (const auto& group : root["proxy-groups"]) {
    if (!group["filter"]) continue;
    std::regex filter(group["filter"].as<std::string>(), std::regex::ECMAScript);
    for (const auto& provider : config.providers)
      for (const auto& node : provider.nodes)
        if (config.selectedNode.empty() && std::regex_search(node, filter)) config.selectedNode = node;
  }
  for (const auto& provider : config.providers)
    if (auto server = provider.socksServers.find(config.selectedNode); server != provider.socksServers.end())
      config.upstream = server->second;
  return config;
}

std::string bearer(const std::string& secret) { return "Bearer " + secret; }

// ---- SOCKS5 on the mixed port ----

awaitable<void> pump(tcp::socket& from, tcp::socket& to) {
  char buffer[16384];
  try {
    for (;;) {
      auto n = co_await from.async_read_some(asio::buffer(buffer), use_awaitable);
      co_await asio::async_write(to, asio::buffer(buffer, n), use_awaitable);
    }
  } catch (const std::exception&) {
  }
  std::error_code ignored;
  from.close(ignored);
  to.close(ignored);
}

// Asks the SOCKS5 server at the other end of `server` (no authentication) to connect to host:port.
awaitable<void> connectThrough(tcp::socket& server, const std::string& host, std::uint16_t port) {
  std::uint8_t greeting[3] = {5, 1, 0};
  co_await asio::async_write(server, asio::buffer(greeting), use_awaitable);
  std::uint8_t choice[2];
  co_await asio::async_read(server, asio::buffer(choice), use_awaitable);
  if (choice[0] != 5 || choice[1] != 0) throw std::runtime_error("the node refused the greeting");
  std::vector<std::uint8_t> request = {5, 1, 0, 3, static_cast<std::uint8_t>(host.size())};
  request.insert(request.end(), host.begin(), host.end());
  request.push_back(static_cast<std::uint8_t>(port >> 8));
  request.push_back(static_cast<std::uint8_t>(port & 0xFF));
  co_await asio::async_write(server, asio::buffer(request), use_awaitable);
  std::uint8_t head[4];
  co_await asio::async_read(server, asio::buffer(head), use_awaitable);
  if (head[1] != 0) throw std::runtime_error("the node refused the connection");
  std::size_t rest = head[3] == 1 ? 4 + 2 : head[3] == 4 ? 16 + 2 : 0;
  if (head[3] == 3) {
    std::uint8_t length;
    co_await asio::async_read(server, asio::buffer(&length, 1), use_awaitable);
    rest = length + 2;
  }
  std::vector<std::uint8_t> bound(rest);
  co_await asio::async_read(server, asio::buffer(bound), use_awaitable);
}

awaitable<void> serveSocks(tcp::socket client, bool neverReady, std::optional<std::pair<std::string, int>> via) {
  try {
    std::uint8_t head[2];
    co_await asio::async_read(client, asio::buffer(head), use_awaitable);
    if (head[0] != 5) co_return;
    std::vector<std::uint8_t> methods(head[1]);
    co_await asio::async_read(client, asio::buffer(methods), use_awaitable);
    if (neverReady) {
      // Hold the connection without a word until the peer gives up.
      char sink[64];
      for (;;) co_await client.async_read_some(asio::buffer(sink), use_awaitable);
    }
    std::uint8_t choice[2] = {5, 0};
    co_await asio::async_write(client, asio::buffer(choice), use_awaitable);

    std::uint8_t request[4];
    co_await asio::async_read(client, asio::buffer(request), use_awaitable);
    std::string host;
    if (request[3] == 1) {
      asio::ip::address_v4::bytes_type bytes;
      co_await asio::async_read(client, asio::buffer(bytes), use_awaitable);
      host = asio::ip::address_v4(bytes).to_string();
    } else if (request[3] == 3) {
      std::uint8_t length;
      co_await asio::async_read(client, asio::buffer(&length, 1), use_awaitable);
      host.resize(length);
      co_await asio::async_read(client, asio::buffer(host), use_awaitable);
    } else {
      co_return;
    }
    std::uint8_t portBytes[2];
    co_await asio::async_read(client, asio::buffer(portBytes), use_awaitable);
    auto port = static_cast<std::uint16_t>(portBytes[0] << 8 | portBytes[1]);

    auto executor = co_await asio::this_coro::executor;
    tcp::socket upstream(executor);
    std::uint8_t reply[10] = {5, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    try {
      tcp::resolver resolver(executor);
      if (via) {
        auto endpoints = co_await resolver.async_resolve(via->first, std::to_string(via->second), use_awaitable);
        co_await asio::async_connect(upstream, endpoints, use_awaitable);
        co_await connectThrough(upstream, host, port);
      } else {
        auto endpoints = co_await resolver.async_resolve(host, std::to_string(port), use_awaitable);
        co_await asio::async_connect(upstream, endpoints, use_awaitable);
      }
    } catch (const std::exception&) {
      reply[1] = 5;  // connection refused
    }
    co_await asio::async_write(client, asio::buffer(reply), use_awaitable);
    if (reply[1] != 0) co_return;
    // Both directions run inside this frame: the sockets they share live here, so neither may outlive it.
    using namespace asio::experimental::awaitable_operators;
    co_await (pump(client, upstream) && pump(upstream, client));
  } catch (const std::exception&) {
  }
}

awaitable<void> acceptSocks(tcp::acceptor acceptor, bool neverReady, std::optional<std::pair<std::string, int>> via) {
  for (;;) {
    auto client = co_await acceptor.async_accept(use_awaitable);
    asio::co_spawn(acceptor.get_executor(), serveSocks(std::move(client), neverReady, via), asio::detached);
  }
}

// ---- REST controller ----

std::string percentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct Reply {
  int status;
  std::string body;
};

// The port of the mixed listener once it is bound; 0 before, and for good when the bind failed.
int boundMixedPort = 0;

Reply answer(const Config& config, const Modes& modes, const std::string& target,
             const std::map<std::string, std::string>& headers) {
  if (!config.secret.empty()) {
    auto found = headers.find("authorization");
    if (found == headers.end() || found->second != bearer(config.secret)) return {401, R"({"message":"Unauthorized"})"};
  }
  std::string path = target.substr(0, target.find('?'));
  if (path == "/version") return {200, R"({"meta":true,"version":"fake"})"};
  if (path == "/configs")
    return {200, R"({"port":0,"socks-port":0,"redir-port":0,"tproxy-port":0,"mixed-port":)" +
                     std::to_string(boundMixedPort) + R"(,"allow-lan":false,"mode":"rule","log-level":"info"})"};
  if (path == "/providers/proxies") {
    std::string body = R"({"providers":{)";
    for (size_t i = 0; i < config.providers.size(); ++i) {
      const auto& provider = config.providers[i];
      if (i) body += ",";
      body += jsonString(provider.name) + R"(:{"name":)" + jsonString(provider.name) + R"(,"proxies":[)";
      for (size_t j = 0; j < provider.nodes.size(); ++j)
        body += (j ? "," : "") + std::string(R"({"name":)") + jsonString(provider.nodes[j]) + "}";
      body += "]}";
    }
    return {200, body + "}}"};
  }
  static const std::regex healthcheck("^/providers/proxies/([^/]+)/([^/]+)/healthcheck$");
  std::smatch match;
  if (std::regex_match(path, match, healthcheck)) {
    auto providerName = percentDecode(match[1]);
    auto nodeName = percentDecode(match[2]);
    for (const auto& provider : config.providers) {
      if (provider.name != providerName) continue;
      for (const auto& node : provider.nodes) {
        if (node != nodeName) continue;
        if (!modes.delayMs) return {200, "{}"};
        return {200, R"({"delay":)" + std::to_string(*modes.delayMs) + "}"};
      }
    }
    return {404, R"({"message":"resource not found"})"};
  }
  return {404, R"({"message":"not found"})"};
}

// The value of `name` in the target's query, percent-decoded; empty when absent.
std::string queryValue(const std::string& target, const std::string& name) {
  const auto question = target.find('?');
  if (question == std::string::npos) return {};
  std::stringstream query(target.substr(question + 1));
  std::string pair;
  while (std::getline(query, pair, '&')) {
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == name)
      return equals == std::string::npos ? "" : percentDecode(pair.substr(equals + 1));
  }
  return {};
}

// The host and port an http or https URL names.
std::optional<std::pair<std::string, std::uint16_t>> urlHostPort(const std::string& url) {
  static const std::regex pattern(R"(^(https?)://([^/:]+)(?::(\d+))?(/.*)?$)");
  std::smatch match;
  if (!std::regex_match(url, match, pattern)) return std::nullopt;
  std::uint16_t port = match[1] == "https" ? 443 : 80;
  if (match[3].matched) port = static_cast<std::uint16_t>(std::stoi(match[3]));
  return std::pair<std::string, std::uint16_t>{match[2], port};
}

// A health check of a node that relays through a SOCKS5 server: as the engine's own delay test, it opens a
// connection to the URL through the node within the request's timeout. A node that says nothing in time is a
// timeout (504); one that cannot be reached, or cannot reach the URL, is an error of the test (503).
awaitable<Reply> delayThroughNode(std::pair<std::string, int> server, std::string target, std::optional<int> delayMs) {
  const auto destination = urlHostPort(queryValue(target, "url"));
  if (!destination) co_return Reply{400, R"({"message":"Body invalid"})"};
  int timeoutMs = -1;
  try {
    timeoutMs = std::stoi(queryValue(target, "timeout"));
  } catch (const std::exception&) {
  }
  if (timeoutMs < 0) co_return Reply{400, R"({"message":"Body invalid"})"};
  auto executor = co_await asio::this_coro::executor;
  tcp::socket node(executor);
  asio::steady_timer deadline(executor, std::chrono::milliseconds(timeoutMs));
  const auto started = std::chrono::steady_clock::now();
  auto test = [&]() -> awaitable<bool> {
    try {
      tcp::resolver resolver(executor);
      auto endpoints = co_await resolver.async_resolve(server.first, std::to_string(server.second), use_awaitable);
      co_await asio::async_connect(node, endpoints, use_awaitable);
      co_await connectThrough(node, destination->first, destination->second);
      co_return true;
    } catch (const std::exception&) {
      co_return false;
    }
  };
  using namespace asio::experimental::awaitable_operators;
  const auto ended = co_await (test() || deadline.async_wait(use_awaitable));
  std::error_code ignored;
  node.close(ignored);
  if (ended.index() == 1) co_return Reply{504, R"({"message":"Timeout"})"};
  if (!std::get<0>(ended)) co_return Reply{503, R"({"message":"An error occurred in the delay test"})"};
  const auto measured =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  co_return Reply{200, R"({"delay":)" + std::to_string(delayMs.value_or(static_cast<int>(measured))) + "}"};
}

// The SOCKS5 server of the provider's node named by a health-check path, if the node has one.
std::optional<std::pair<std::string, int>> healthCheckedSocksNode(const Config& config, const std::string& target) {
  static const std::regex healthcheck("^/providers/proxies/([^/]+)/([^/]+)/healthcheck$");
  const std::string path = target.substr(0, target.find('?'));
  std::smatch match;
  if (!std::regex_match(path, match, healthcheck)) return std::nullopt;
  const auto providerName = percentDecode(match[1]);
  const auto nodeName = percentDecode(match[2]);
  for (const auto& provider : config.providers)
    if (provider.name == providerName)
      if (auto server = provider.socksServers.find(nodeName); server != provider.socksServers.end())
        return server->second;
  return std::nullopt;
}

awaitable<void> serveController(tcp::socket client, const Config& config, const Modes& modes) {
  try {
    asio::streambuf buffer;
    co_await asio::async_read_until(client, buffer, "\r\n\r\n", use_awaitable);
    std::istream stream(&buffer);
    std::string method, target, version;
    stream >> method >> target >> version;
    std::string line;
    std::getline(stream, line);
    auto headers = tolvanic::readHttpHeaders(stream);
    auto reply = answer(config, modes, target, headers);
    if (const auto node = healthCheckedSocksNode(config, target); node && reply.status == 200 && modes.delayMs)
      reply = co_await delayThroughNode(*node, target, modes.delayMs);
    std::string response =
        "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 200 ? " OK" : " Error") +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) +
        "\r\nConnection: close\r\n\r\n" + reply.body;
    co_await asio::async_write(client, asio::buffer(response), use_awaitable);
  } catch (const std::exception&) {
  }
}

awaitable<void> acceptController(tcp::acceptor acceptor, const Config& config, const Modes& modes) {
  for (;;) {
    auto client = co_await acceptor.async_accept(use_awaitable);
    asio::co_spawn(acceptor.get_executor(), serveController(std::move(client), config, modes), asio::detached);
  }
}

// `failure` starts the error line, as the real engine words it for that listener.
std::optional<tcp::acceptor> listenOn(asio::io_context& io, const std::string& host, int port,
                                      const std::string& failure) {
  tcp::acceptor acceptor(io);
  std::error_code error;
  tcp::endpoint endpoint(asio::ip::make_address(host), static_cast<std::uint16_t>(port));
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    // The real engine is written in Go, whose error texts are lower case ("bind: address already in use").
    std::string text = error.message();
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::cerr << "level=error msg=\"" << failure << ": listen tcp " << host << ":" << port << ": bind: " << text << "\""
              << std::endl;
    return std::nullopt;
  }
  return acceptor;
}

void writeInvocation(const fs::path& home, int argc, char** argv, const Config& config) {
  std::ofstream out(home / "fake-engine-invocation.txt");
  out << "pid=" << getpid() << "\n";
  out << "cwd=" << fs::current_path().string() << "\n";
  const char* safe = std::getenv("SAFE_PATHS");
  out << "SAFE_PATHS=" << (safe ? safe : "<unset>") << "\n";
  for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
  out << "node=" << config.selectedNode << "\n";
  for (const auto& provider : config.providers)
    out << "provider=" << provider.name << ":" << provider.nodes.size() << "\n";
}

// Started by a test harness (not by the controller under test): one line on the descriptor it named, once the
// mixed port listens.
void announceListening(int mixedPort) {
  const char* named = std::getenv("FAKE_PROXY_ENGINE_READY_FD");
  if (named == nullptr) return;
  const int fd = std::atoi(named);
  const std::string line = "listening on " + std::to_string(mixedPort) + "\n";
  if (::write(fd, line.data(), line.size()) < 0)
    std::cerr << "level=error msg=\"readiness line not written\"" << std::endl;
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> home;
  std::optional<fs::path> configPath;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "-d")
      home = argv[i + 1];
    else if (flag == "-f")
      configPath = argv[i + 1];
  }
  if (!home || !configPath) fatal("usage: fake_proxy_engine -d <home> -f <config>", 2);

  Modes modes;
  if (const char* fromEnvironment = std::getenv("FAKE_PROXY_ENGINE_MODE")) modes = parseModes(fromEnvironment, modes);
  {
    std::ifstream in(*configPath);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("# fake-engine:", 0) == 0) modes = parseModes(line.substr(14), modes);
  }
  if (modes.exitAtStart) fatal("Parse config error: the fake engine was told to fail", 3);

  Config config = loadConfig(*home, *configPath);
  writeInvocation(*home, argc, argv, config);
  std::cout << "level=info msg=\"Start initial configuration in progress\"" << std::endl;
  if (!config.selectedNode.empty())
    std::cout << "level=info msg=\"selected node " << config.selectedNode << "\"" << std::endl;

  asio::io_context io;
  asio::signal_set signals(io, SIGINT);
  if (modes.ignoreSigterm)
    std::signal(SIGTERM, SIG_IGN);
  else
    signals.add(SIGTERM);
  signals.async_wait([&](const std::error_code&, int) { io.stop(); });

  auto openMixedPort = [&] {
    if (modes.portConflict) {
      std::cerr << "level=error msg=\"Start Mixed(http+socks) server error: listen tcp 127.0.0.1:" << config.mixedPort
                << ": bind: address already in use\"" << std::endl;
      return;
    }
    if (auto acceptor = listenOn(io, "127.0.0.1", config.mixedPort, "Start Mixed(http+socks) server error")) {
      boundMixedPort = acceptor->local_endpoint().port();
      asio::co_spawn(io, acceptSocks(std::move(*acceptor), modes.neverReady, config.upstream), asio::detached);
      announceListening(config.mixedPort);
    }
  };
  asio::steady_timer readyTimer(io, std::chrono::milliseconds(modes.readyAfterMs));
  std::function<void(const std::error_code&)> whenReady = [&](const std::error_code&) {
    if (!modes.listenAfterFile.empty() && !fs::exists(modes.listenAfterFile)) {
      readyTimer.expires_after(std::chrono::milliseconds(20));
      readyTimer.async_wait(whenReady);
      return;
    }
    openMixedPort();
  };
  readyTimer.async_wait(whenReady);
  // The real engine goes on without its controller when the controller's port is taken.
  auto openController = [&] {
    if (auto acceptor =
            listenOn(io, config.controller->first, config.controller->second, "External controller listen error"))
      asio::co_spawn(io, acceptController(std::move(*acceptor), config, modes), asio::detached);
  };
  asio::steady_timer controllerTimer(io, std::chrono::milliseconds(0));
  std::function<void(const std::error_code&)> whenControllerMayListen = [&](const std::error_code&) {
    if (!modes.controllerAfterFile.empty() && !fs::exists(modes.controllerAfterFile)) {
      controllerTimer.expires_after(std::chrono::milliseconds(20));
      controllerTimer.async_wait(whenControllerMayListen);
      return;
    }
    openController();
  };
  if (config.controller) {
    if (modes.controllerAfterFile.empty())
      openController();
    else
      controllerTimer.async_wait(whenControllerMayListen);
  }
  io.run();
  std::cout << "level=info msg=\"shutting down\"" << std::endl;
  return 0;
}
