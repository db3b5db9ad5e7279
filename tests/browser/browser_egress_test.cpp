#include "browser/browser_egress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "launcher_module.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

using R = BrowserEgressResolution;

MailAccount account(bool bound) {
  MailAccount account;
  account.id = *Uuid::parse("0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0");
  account.emailAddress = "a@example.com";
  if (bound) account.proxyBinding = AccountProxyBinding{account.id, "Work", std::nullopt, "SOCKS5", std::nullopt};
  return account;
}

ProxyProfile profile(ProxySource source) {
  ProxyProfile profile;
  profile.name = "Work";
  profile.source = std::move(source);
  return profile;
}

ProxyProfile manual(std::string host, std::int64_t port, ProxyTransportKind transport = ProxyTransportKind::socks5,
                    std::optional<std::string> username = std::nullopt,
                    std::optional<std::string> passwordReference = std::nullopt) {
  return profile(
      ProxySource::manual({std::move(host), port, transport, std::move(username), std::move(passwordReference)}));
}

const ProxyProfile kSubscription = profile(ProxySource::clashSubscription("https://sub.example/c.yaml"));
const ProxyProfile kClashFile = profile(ProxySource::clashFile("/home/u/c.yaml"));

TEST(BrowserEgressMatrix, FirstMatchingRuleDecides) {
  struct Case {
    std::string name;
    bool bound;
    std::optional<ProxyProfile> profile;
    std::optional<std::string> preparedHost;
    std::int64_t preparedPort;
    BrowserEgressResolution expected;
  };
  auto socks = [](std::string server) { return R::resolved(BrowserEgress::socks(std::move(server))); };
  const Case cases[] = {
      {"no binding is direct whatever else is passed", false, kSubscription, "127.0.0.1", 1080,
       R::resolved(BrowserEgress::direct())},
      {"bound without profile", true, std::nullopt, "127.0.0.1", 1080, R::missingProfile()},
      {"subscription without prepared session", true, kSubscription, std::nullopt, 0, R::needsProxySession()},
      {"clash file without prepared session", true, kClashFile, std::nullopt, 0, R::needsProxySession()},
      {"subscription through the prepared upstream", true, kSubscription, "127.0.0.1", 1080,
       socks("socks5://127.0.0.1:1080")},
      {"clash file through the prepared upstream", true, kClashFile, "localhost", 19001,
       socks("socks5://localhost:19001")},
      {"IPv6 prepared upstream in brackets", true, kClashFile, "::1", 19001, socks("socks5://[::1]:19001")},
      {"HTTP CONNECT is refused before its user name counts", true,
       manual("h", 8080, ProxyTransportKind::httpConnect, "u"), std::nullopt, 0, R::unsupportedTransport()},
      {"HTTP CONNECT without user name", true, manual("h", 8080, ProxyTransportKind::httpConnect), std::nullopt, 0,
       R::unsupportedTransport()},
      {"SOCKS5 with an empty user name", true, manual("h", 1080, ProxyTransportKind::socks5, ""), std::nullopt, 0,
       R::authenticatedManualSocksUnsupported()},
      {"SOCKS5 with a password reference only", true,
       manual("proxy.example", 1080, ProxyTransportKind::socks5, std::nullopt, "proxy-profile:X"), std::nullopt, 0,
       socks("socks5://proxy.example:1080")},
      {"manual node uses its own endpoint even with a prepared session", true, manual("10.0.0.5", 1081), "127.0.0.1",
       19002, socks("socks5://10.0.0.5:1081")},
      {"manual IPv6 node in brackets", true, manual("2001:db8::1", 1080), std::nullopt, 0,
       socks("socks5://[2001:db8::1]:1080")},
      {"manual IPv6 node already in brackets", true, manual("[2001:db8::1]", 1080), std::nullopt, 0,
       socks("socks5://[2001:db8::1]:1080")},
      {"host names may end in a dot and hold underscores", true, manual("my_proxy.example.", 65535), std::nullopt, 0,
       socks("socks5://my_proxy.example.:65535")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto resolution = BrowserEgressMatrix::resolve(account(c.bound), c.profile, c.preparedHost, c.preparedPort);
    EXPECT_EQ(resolution, c.expected) << resolution.caseName();
    if (const auto* egress = resolution.egress(); egress && egress->socksServer()) {
      EXPECT_FALSE(egress->socksServer()->username);
      EXPECT_FALSE(egress->socksServer()->password);
    }
  }
}

// A host or port that would not make exactly one SOCKS5 address is refused, never made direct: a list
// separator or white space could otherwise turn the proxy text into a list ending in "direct://".
TEST(BrowserEgressMatrix, RefusesEndpointsThatCannotBeWrittenAsOneSocksAddress) {
  struct Endpoint {
    std::string host;
    std::int64_t port;
  };
  const Endpoint hostile[] = {
      {"proxy.example;direct://", 1080},
      {"a.example,direct://", 1080},
      {"a.example direct://", 1080},
      {" proxy.example", 1080},
      {"proxy.example\n", 1080},
      {"proxy.example\t", 1080},
      {"", 1080},
      {".", 1080},
      {"a..example", 1080},
      {".example", 1080},
      {"socks5://h", 1080},
      {"h:1080", 1080},
      {"user@h", 1080},
      {"h/x", 1080},
      {"h#x", 1080},
      {"pr\xC3\xB6xy.example", 1080},
      {"fe80::1%eth0", 1080},
      {"[::1", 1080},
      {"[::1]]", 1080},
      {"[h.example]", 1080},
      {"1:2:3:4:5:6:7:8:9", 1080},
      {std::string(64, 'a') + ".example", 1080},
      {"h", 0},
      {"h", -1},
      {"h", 65536},
      {"::1", 4294968376},
  };
  for (const auto& endpoint : hostile) {
    SCOPED_TRACE(endpoint.host + " port " + std::to_string(endpoint.port));
    EXPECT_EQ(BrowserEgressMatrix::resolve(account(true), manual(endpoint.host, endpoint.port), std::nullopt, 0),
              R::invalidProxyAddress());
    EXPECT_EQ(BrowserEgressMatrix::resolve(account(true), kSubscription, endpoint.host, endpoint.port),
              R::invalidProxyAddress());
  }
}

// One table for both ends of the proxy text: the egress rule that writes it and the launcher that reads it back
// before it starts the browser. A host the rule accepts but the launcher refuses leaves the account without a
// browser; one the launcher accepts with a blank, control or separator byte inside could change its meaning.
struct ProxyTextRow {
  std::string host;
  std::int64_t port;
  std::optional<std::string> text;  // what the rule writes; nothing when it refuses
};

const std::vector<ProxyTextRow>& proxyTextTable() {
  static const std::vector<ProxyTextRow> rows = {
      {"proxy.example", 1080, "socks5://proxy.example:1080"},
      {"my_proxy.example.", 65535, "socks5://my_proxy.example.:65535"},
      {"_", 1, "socks5://_:1"},
      {"-edge-.example", 1080, "socks5://-edge-.example:1080"},
      {"10.0.0.5", 1081, "socks5://10.0.0.5:1081"},
      {"2001:db8::1", 1080, "socks5://[2001:db8::1]:1080"},
      {"[2001:db8::1]", 1080, "socks5://[2001:db8::1]:1080"},
      {"::ffff:192.0.2.1", 1080, "socks5://[::ffff:192.0.2.1]:1080"},
      {"[::00:1]", 1080, "socks5://[::00:1]:1080"},
      {std::string(63, 'a') + ".example", 1080, "socks5://" + std::string(63, 'a') + ".example:1080"},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd'),
       1080,
       "socks5://" + std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(61, 'd') + ":1080"},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(62, 'd'),
       1080, std::nullopt},
      {std::string(64, 'a') + ".example", 1080, std::nullopt},
      {std::string("[::00\0:1]", 9), 1080, std::nullopt},
      {std::string("[::1\0]", 6), 1080, std::nullopt},
      {std::string("::1\0", 4), 1080, std::nullopt},
      {std::string("proxy\0.example", 14), 1080, std::nullopt},
      {"[::1 ]", 1080, std::nullopt},
      {"[ ::1]", 1080, std::nullopt},
      {"[::1\t]", 1080, std::nullopt},
      {"[::1,::2]", 1080, std::nullopt},
      {"[fe80::1%eth0]", 1080, std::nullopt},
      {"[1.2.3.4]", 1080, std::nullopt},
      {"[:::]", 1080, std::nullopt},
      {"[]", 1080, std::nullopt},
      {"[::1]:1080", 1080, std::nullopt},
      {"proxy.example..", 1080, std::nullopt},
      {"proxy.example\x7f", 1080, std::nullopt},
      {"proxy.example\x1b", 1080, std::nullopt},
      {"proxy.example\n", 1080, std::nullopt},
      {"proxy.example\r", 1080, std::nullopt},
      {"proxy.example;direct://", 1080, std::nullopt},
      {"a.example,direct://", 1080, std::nullopt},
      {"a.example direct://", 1080, std::nullopt},
      {"pr\xC3\xB6xy.example", 1080, std::nullopt},
      {"pr\xFFxy.example", 1080, std::nullopt},
      {"h", 0, std::nullopt},
      {"h", 65536, std::nullopt},
  };
  return rows;
}

TEST(BrowserEgressMatrix, TheRuleWritesTheProxyTextsOfTheTable) {
  for (const auto& row : proxyTextTable()) {
    SCOPED_TRACE(::testing::PrintToString(row.host) + " port " + std::to_string(row.port));
    const auto port = networkPort(row.port);
    EXPECT_EQ(port ? socks5ProxyServer(row.host, *port) : std::nullopt, row.text);
  }
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xf];
  }
  return out;
}

// The launcher's own check, run by python3 over the same table: it must accept exactly the texts the rule writes,
// and refuse what the rule would have written for a refused row.
TEST(BrowserEgressMatrix, TheLauncherAcceptsExactlyTheProxyTextsOfTheTable) {
  TempDir folder;
  std::vector<std::string> texts;
  {
    std::ofstream input(folder.path() / "texts");
    for (const auto& row : proxyTextTable()) {
      const bool bracketed = row.host.starts_with('[');
      const bool ipv6 = !bracketed && row.host.find(':') != std::string::npos;
      const std::string text = row.text.value_or("socks5://" + std::string(ipv6 ? "[" : "") + row.host +
                                                 (ipv6 ? "]" : "") + ":" + std::to_string(row.port));
      texts.push_back(text);
      input << hex(text) << "\n";
    }
  }
  const char* script = R"(
with open(sys.argv[2]) as texts, open(sys.argv[3], "w") as verdicts:
    for line in texts:
        text = bytes.fromhex(line.strip()).decode("utf-8", "surrogateescape")
        verdicts.write("accepted\n" if launcher.parse_proxy(text) is not None else "refused\n")
)";
  ServerProcess python(
      testing::launcherModuleRun(script, {(folder.path() / "texts").string(), (folder.path() / "verdicts").string()},
                                 folder.path(), "launcher-check"));
  ASSERT_TRUE(python.waitForExit(std::chrono::seconds(30))) << python.logText();
  std::ifstream output(folder.path() / "verdicts");
  std::vector<std::string> verdicts;
  for (std::string line; std::getline(output, line);) verdicts.push_back(line);
  ASSERT_EQ(verdicts.size(), proxyTextTable().size()) << python.logText();
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    const auto& row = proxyTextTable()[i];
    EXPECT_EQ(verdicts[i], row.text ? "accepted" : "refused") << ::testing::PrintToString(texts[i]);
  }
}

}  // namespace
}  // namespace tolvanic
