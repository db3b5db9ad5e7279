#pragma once
// Names (README): `Mihomo…` is the proxy engine child process (a Clash-compatible engine).

#include "domain/proxy_profile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvanic {

// The text of a proxy engine configuration, from a profile. Pure: no files, no validation, no
// failure. Lines are joined by "\n" with no trailing line feed; the first line is always the
// mixed port, which the launcher reads back.
struct MihomoConfigRenderer {
  std::string importedProviderName = "IMPORTED";
  std::string selectedGroupName = "MAIL-SELECTED";

  // An account's sidecar (Clash subscription or file source): every connection goes to group
  // "MAIL", which holds the one node named `nodeName` (when given and not empty) and DIRECT. Its REST
  // controller on 127.0.0.1 answers only with the secret, so the launcher can tell this engine from
  // whatever else may listen on the mixed port.
  std::string renderSessionConfig(const ProxyProfile& profile, std::int64_t mixedPort,
                                  const std::optional<std::string>& nodeName, std::int64_t controllerPort,
                                  std::string_view secret) const;
  // A latency probe: the REST controller on 127.0.0.1 with its secret, and every node of the source.
  std::string renderProbeConfig(const ProxyProfile& profile, std::int64_t mixedPort, std::int64_t controllerPort,
                                std::string_view secret) const;

  // A YAML double-quoted scalar that the engine reads back as exactly `value` (names, URLs, paths and secrets may
  // hold line breaks or quotes).
  static std::string quoted(std::string_view value);
  // A backslash before every character that has a meaning in a regular expression.
  static std::string escapedPattern(std::string_view text);
};

}  // namespace tolvanic
