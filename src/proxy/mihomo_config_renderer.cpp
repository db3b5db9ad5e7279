/*
 * Writes the engine's YAML configuration one line at a time from a profile. Both render methods
 * collect text in a Lines object in the same order: head, provider, proxy groups, then a single
 * rule that sends every connection to the group "MAIL". They differ in how that group is filled.
 * URLs, paths, secrets and the node filter pass through quoted, while the provider and group names
 * are mostly written bare, so those two fields must hold text that is valid as a plain YAML
 * scalar.
 */
#include "proxy/mihomo_config_renderer.h"

#include "proxy/yaml_scalars.h"

#include <vector>

namespace tolvanic {
namespace {

// Each `<<` adds one whole line, not a fragment, and the caller supplies the indentation. Since
// `+` binds tighter than `<<`, a concatenation between two `<<` ends up in one line.
class Lines {
 public:
  Lines& operator<<(std::string line) {
    lines_.push_back(std::move(line));
    return *this;
  }
  std::string joined() const {
    std::string text;
    for (const auto& line : lines_) text += (text.empty() ? "" : "\n") + line;
    return text;
  }

 private:
  std::vector<std::string> lines_;
};

// `pathSuffix` keeps the provider files of a session and a probe apart: for an id "X" they are
// "./providers/X.yaml" and "./providers/X-probe.yaml". A Clash file source is read from its own
// path and ignores the suffix.
void appendProvider(Lines& lines, const ProxyProfile& profile, const std::string& providerName,
                    std::string_view pathSuffix) {
  lines << "proxy-providers:"
        << "  " + providerName + ":";
  if (const auto* subscription = std::get_if<ProxySource::ClashSubscription>(&profile.source.value)) {
    lines << "    type: http"
          << "    url: " + MihomoConfigRenderer::quoted(subscription->urlString)
          << "    path: " + MihomoConfigRenderer::quoted("./providers/" + profile.id.text() + std::string(pathSuffix))
          << "    interval: 3600";
  } else if (const auto* file = std::get_if<ProxySource::ClashFile>(&profile.source.value)) {
    lines << "    type: file"
          << "    path: " + MihomoConfigRenderer::quoted(file->path);
  }
}

// The mixed port first (the launcher reads it back), then the controller and its secret.
void appendHead(Lines& lines, std::int64_t mixedPort, std::int64_t controllerPort, std::string_view secret) {
  lines << "mixed-port: " + std::to_string(mixedPort) << "mode: rule"
        << "external-controller: 127.0.0.1:" + std::to_string(controllerPort)
        << "secret: " + MihomoConfigRenderer::quoted(secret);
}

}  // namespace

std::string MihomoConfigRenderer::quoted(std::string_view value) { return yamlDoubleQuoted(value); }

std::string MihomoConfigRenderer::escapedPattern(std::string_view text) {
  // The metacharacters of a pattern outside a character class; everything else, UTF-8
  // included, passes unchanged.
  static constexpr std::string_view special = "*?+[(){}^$|\\./";
  std::string out;
  // Going byte by byte is sound for UTF-8, because the bytes of a multi-byte character are all
  // 0x80 or above and never equal an ASCII metacharacter. "HK (x2.0)" becomes "HK \(x2\.0\)".
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string MihomoConfigRenderer::renderSessionConfig(const ProxyProfile& profile, std::int64_t mixedPort,
                                                      const std::optional<std::string>& nodeName,
                                                      std::int64_t controllerPort, std::string_view secret) const {
  Lines lines;
  appendHead(lines, mixedPort, controllerPort, secret);
  appendProvider(lines, profile, importedProviderName, ".yaml");
  lines << "proxy-groups:";
  // The filter is anchored at both ends, so "HK 1" does not select "HK 10" as well. Pattern
  // escaping must come before YAML quoting: the YAML reader strips its own layer first and must
  // leave the pattern intact.
  if (nodeName && !nodeName->empty()) {
    lines << "  - name: " + selectedGroupName << "    type: select"
          << "    use:"
          << "      - " + importedProviderName << "    filter: " + quoted("^" + escapedPattern(*nodeName) + "$")
          << "  - name: MAIL"
          << "    type: select"
          << "    proxies:"
          << "      - " + selectedGroupName << "      - DIRECT";
  } else {
    // With no node chosen, "MAIL" draws on the provider directly and offers all of its nodes
    // beside DIRECT.
    lines << "  - name: MAIL"
          << "    type: select"
          << "    use:"
          << "      - " + importedProviderName << "    proxies:"
          << "      - DIRECT";
  }
  lines << "rules:"
        << "  - MATCH,MAIL";
  return lines.joined();
}

std::string MihomoConfigRenderer::renderProbeConfig(const ProxyProfile& profile, std::int64_t mixedPort,
                                                    std::int64_t controllerPort, std::string_view secret) const {
  Lines lines;
  appendHead(lines, mixedPort, controllerPort, secret);
  // A manual source has no provider to list, so "MAIL" offers DIRECT alone.
  if (profile.source.isManual()) {
    lines << "proxy-groups:"
          << "  - name: MAIL"
          << "    type: select"
          << "    proxies:"
          << "      - " + quoted("DIRECT");
  } else {
    appendProvider(lines, profile, importedProviderName, "-probe.yaml");
    lines << "proxy-groups:"
          << "  - name: MAIL"
          << "    type: select"
          << "    use:"
          << "      - " + importedProviderName << "    proxies:"
          << "      - DIRECT";
  }
  lines << "rules:"
        << "  - MATCH,MAIL";
  return lines.joined();
}

}  // namespace tolvanic
