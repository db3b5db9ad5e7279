/*
 * Fixes the YAML that the renderer writes for the engine, by exact text for ordinary values and by
 * parsing it back with yaml-cpp for awkward ones. The profiles come from profileWith, whose
 * constant id makes the provider paths predictable. A session configuration can narrow the
 * provider to one node through a filter group, while a probe configuration has no such group and
 * keeps its provider copy under a "-probe" name. The last test reads the port back with the
 * launcher's own function, so writer and reader are checked against each other.
 */
#include "proxy/mihomo_config_renderer.h"

#include "proxy/sidecar_launch_support.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

namespace tolvanic {
namespace {

ProxyProfile profileWith(ProxySource source) {
  ProxyProfile profile;
  // The id is parsed from lower case but appears in upper case in the provider paths expected
  // below.
  profile.id = *Uuid::parse("6f1c2a9e-0b3d-4e5f-8a7b-1c2d3e4f5a6b");
  profile.name = "Work";
  profile.source = std::move(source);
  return profile;
}

TEST(MihomoConfigRenderer, WritesTheSessionFormForOneSubscriptionNode) {
  // The apostrophe in the URL needs no escape because the renderer puts the value in double
  // quotes.
  auto profile = profileWith(ProxySource::clashSubscription("https://sub.example/api?token=a'b"));
  EXPECT_EQ(MihomoConfigRenderer{}.renderSessionConfig(profile, 20001, std::string("HK 01"), 41234, "s3cret"),
            "mixed-port: 20001\n"
            "mode: rule\n"
            "external-controller: 127.0.0.1:41234\n"
            "secret: \"s3cret\"\n"
            "proxy-providers:\n"
            "  IMPORTED:\n"
            "    type: http\n"
            "    url: \"https://sub.example/api?token=a'b\"\n"
            "    path: \"./providers/6F1C2A9E-0B3D-4E5F-8A7B-1C2D3E4F5A6B.yaml\"\n"
            "    interval: 3600\n"
            "proxy-groups:\n"
            "  - name: MAIL-SELECTED\n"
            "    type: select\n"
            "    use:\n"
            "      - IMPORTED\n"
            "    filter: \"^HK 01$\"\n"
            "  - name: MAIL\n"
            "    type: select\n"
            "    proxies:\n"
            "      - MAIL-SELECTED\n"
            "      - DIRECT\n"
            "rules:\n"
            "  - MATCH,MAIL");
}

TEST(MihomoConfigRenderer, WritesTheSessionFormOfAFileWithoutANode) {
  // A file source gives its path as it stands and has neither the url nor the interval line of a
  // subscription.
  auto profile = profileWith(ProxySource::clashFile("/data/proxy-profiles/it's.yaml"));
  const std::string expected =
      "mixed-port: 20003\n"
      "mode: rule\n"
      "external-controller: 127.0.0.1:41234\n"
      "secret: \"s3cret\"\n"
      "proxy-providers:\n"
      "  IMPORTED:\n"
      "    type: file\n"
      "    path: \"/data/proxy-profiles/it's.yaml\"\n"
      "proxy-groups:\n"
      "  - name: MAIL\n"
      "    type: select\n"
      "    use:\n"
      "      - IMPORTED\n"
      "    proxies:\n"
      "      - DIRECT\n"
      "rules:\n"
      "  - MATCH,MAIL";
  MihomoConfigRenderer renderer;
  EXPECT_EQ(renderer.renderSessionConfig(profile, 20003, std::nullopt, 41234, "s3cret"), expected);
  // An empty node name means the same as none: no MAIL-SELECTED group and no filter, with the
  // provider attached to MAIL directly.
  EXPECT_EQ(renderer.renderSessionConfig(profile, 20003, std::string(), 41234, "s3cret"), expected);
}

TEST(MihomoConfigRenderer, EscapesPatternCharactersThenQuotesTheFilter) {
  // Two layers of escaping add up. A dot becomes \. for the pattern and then \\. inside the YAML
  // quotes, and one backslash ends up as four. A closing square bracket stays bare, and a double
  // quote is escaped by the YAML layer alone.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"HK 01", R"("^HK 01$")"},
      {"US.West (2)", R"("^US\\.West \\(2\\)$")"},
      {"a*b+c?[d]{e}^f$g|h\\i/j", R"("^a\\*b\\+c\\?\\[d]\\{e\\}\\^f\\$g\\|h\\\\i\\/j$")"},
      {"Joe's \"香港\"-1", R"("^Joe's \"香港\"-1$")"},
  };
  auto profile = profileWith(ProxySource::clashSubscription("u"));
  for (const auto& [node, filter] : rows) {
    auto text = MihomoConfigRenderer{}.renderSessionConfig(profile, 1, node, 2, "s");
    // The line feeds around the expected text pin the whole line, with its indent of four blanks
    // and nothing after the closing quote.
    EXPECT_NE(text.find("\n    filter: " + filter + "\n"), std::string::npos) << node << "\n" << text;
  }
}

TEST(MihomoConfigRenderer, WritesTheProbeFormsWithTheControllerAndTheirOwnProviderCopy) {
  MihomoConfigRenderer renderer;
  EXPECT_EQ(renderer.renderProbeConfig(profileWith(ProxySource::clashSubscription("https://s/x")), 41001, 41002,
                                       "0A0B-'secret"),
            "mixed-port: 41001\n"
            "mode: rule\n"
            "external-controller: 127.0.0.1:41002\n"
            "secret: \"0A0B-'secret\"\n"
            "proxy-providers:\n"
            "  IMPORTED:\n"
            "    type: http\n"
            "    url: \"https://s/x\"\n"
            "    path: \"./providers/6F1C2A9E-0B3D-4E5F-8A7B-1C2D3E4F5A6B-probe.yaml\"\n"
            "    interval: 3600\n"
            "proxy-groups:\n"
            "  - name: MAIL\n"
            "    type: select\n"
            "    use:\n"
            "      - IMPORTED\n"
            "    proxies:\n"
            "      - DIRECT\n"
            "rules:\n"
            "  - MATCH,MAIL");
  ManualProxySettings manual;
  manual.host = "10.0.0.1";
  manual.port = 1080;
  manual.transport = ProxyTransportKind::socks5;
  // A manual proxy has no provider section, and its host and port do not appear in the text; the
  // group offers DIRECT alone.
  EXPECT_EQ(renderer.renderProbeConfig(profileWith(ProxySource::manual(manual)), 1, 2, "s"),
            "mixed-port: 1\n"
            "mode: rule\n"
            "external-controller: 127.0.0.1:2\n"
            "secret: \"s\"\n"
            "proxy-groups:\n"
            "  - name: MAIL\n"
            "    type: select\n"
            "    proxies:\n"
            "      - \"DIRECT\"\n"
            "rules:\n"
            "  - MATCH,MAIL");
}

// Texts from subscriptions, files and settings that a naive quoting would fold, cut or turn into YAML syntax.
struct HostileValue {
  const char* name;
  std::string value;
  // Equal to value except in the row with invalid UTF-8, where bytes that cannot be decoded read
  // back as U+FFFD.
  std::string readBack;  // what a YAML reader sees
};

const std::vector<HostileValue>& hostileValues() {
  // Strings with a NUL are built from counted pieces, since a plain literal would be cut off at
  // it. In the invalid row, FF is never valid UTF-8 and C3 lacks its second byte, so each becomes
  // one replacement character while the "(" after them survives.
  static const std::vector<HostileValue> rows = {
      {"line_feed", "a\nb", "a\nb"},
      {"document_marker", "a\n---\nb", "a\n---\nb"},
      {"crlf_and_tab", "a\r\n\tb", "a\r\n\tb"},
      {"next_line_and_separators", "a\u0085b\u2028c\u2029d", "a\u0085b\u2028c\u2029d"},
      {"controls_and_delete", std::string("a\x01\x1b\x7f", 4) + std::string(1, '\0') + "b",
       std::string("a\x01\x1b\x7f", 4) + std::string(1, '\0') + "b"},
      {"byte_order_mark", "\uFEFFx", "\uFEFFx"},
      {"quotes_and_backslashes", "it's \"q\" \\n \\", "it's \"q\" \\n \\"},
      {"yaml_syntax", "- a: b # c\n  [d, {e}] &f *g !h", "- a: b # c\n  [d, {e}] &f *g !h"},
      {"blanks_at_ends", "  x  ", "  x  "},
      {"non_ascii", "香港 🇭🇰 e\u0301", "香港 🇭🇰 e\u0301"},
      {"invalid_utf8_becomes_replacement", "a\xff\xc3(b", "a\uFFFD\uFFFD(b"},
      {"empty", "", ""},
  };
  return rows;
}

TEST(MihomoConfigRenderer, EveryValueReadsBackExactlyFromTheEngineYaml) {
  MihomoConfigRenderer renderer;
  for (const auto& row : hostileValues()) {
    SCOPED_TRACE(row.name);
    auto subscription = profileWith(ProxySource::clashSubscription(row.value));
    auto file = profileWith(ProxySource::clashFile(row.value));
    // An empty name would drop the filter group that is read below, so the empty row uses "x" for
    // its node.
    const std::string node = row.value.empty() ? "x" : row.value;
    const std::string nodeReadBack = row.readBack.empty() ? "x" : row.readBack;

    // LoadAll is needed because a value that broke out of its quotes with a "---" line would start
    // a second document, which Load would silently ignore.
    auto documents = YAML::LoadAll(renderer.renderSessionConfig(subscription, 7, node, 8, row.value));
    ASSERT_EQ(documents.size(), 1u);
    YAML::Node session = documents.front();
    // The fixed neighbours are checked as well, since a value that escaped its quotes could change
    // the keys around it.
    EXPECT_EQ(session["mixed-port"].as<int>(), 7);
    EXPECT_EQ(session["secret"].as<std::string>(), row.readBack);
    EXPECT_EQ(session["external-controller"].as<std::string>(), "127.0.0.1:8");
    EXPECT_EQ(session["proxy-providers"]["IMPORTED"]["url"].as<std::string>(), row.readBack);
    // Group 0 is MAIL-SELECTED. The pattern is built from the text as read back, so replaced bytes
    // are expected in the filter too.
    EXPECT_EQ(session["proxy-groups"][0]["filter"].as<std::string>(),
              "^" + MihomoConfigRenderer::escapedPattern(nodeReadBack) + "$");
    EXPECT_EQ(session["rules"][0].as<std::string>(), "MATCH,MAIL");

    // With a file source the value lands in the provider's path, a place the subscription form
    // does not cover.
    YAML::Node fromFile = YAML::Load(renderer.renderSessionConfig(file, 7, std::nullopt, 8, "s"));
    EXPECT_EQ(fromFile["proxy-providers"]["IMPORTED"]["path"].as<std::string>(), row.readBack);

    YAML::Node probe = YAML::Load(renderer.renderProbeConfig(subscription, 7, 8, row.value));
    EXPECT_EQ(probe["secret"].as<std::string>(), row.readBack);
    EXPECT_EQ(probe["external-controller"].as<std::string>(), "127.0.0.1:8");
  }
}

TEST(MihomoConfigRenderer, EveryFormStartsWithTheMixedPortTheLauncherReadsBack) {
  MihomoConfigRenderer renderer;
  auto subscription = profileWith(ProxySource::clashSubscription("u"));
  for (const auto& text : {renderer.renderSessionConfig(subscription, 20001, std::string("n"), 3, "s"),
                           renderer.renderProbeConfig(subscription, 20001, 3, "s")}) {
    EXPECT_EQ(readMixedPort(text), 20001);
    // The text ends without a line feed, so whoever appends a line must begin with one.
    EXPECT_NE(text.back(), '\n');
  }
}

}  // namespace
}  // namespace tolvanic
