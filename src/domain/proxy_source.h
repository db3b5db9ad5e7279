#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "domain/manual_proxy_settings.h"

namespace tolvanic {

// Where a proxy profile's nodes come from: a Clash subscription URL, an imported Clash file, or
// one manual node. The URL and path are not validated here.
struct ProxySource {
  struct ClashSubscription {
    std::string urlString;
    friend bool operator==(const ClashSubscription& a, const ClashSubscription& b);
  };
  struct ClashFile {
    std::string path;
    friend bool operator==(const ClashFile& a, const ClashFile& b);
  };

  std::variant<ClashSubscription, ClashFile, ManualProxySettings> value;

  static ProxySource clashSubscription(std::string urlString) { return {ClashSubscription{std::move(urlString)}}; }
  static ProxySource clashFile(std::string path) { return {ClashFile{std::move(path)}}; }
  static ProxySource manual(ManualProxySettings settings) { return {std::move(settings)}; }

  // "clashSubscription", "clashFile" or "manual".
  std::string_view caseName() const;
  bool isManual() const { return std::holds_alternative<ManualProxySettings>(value); }
  const ManualProxySettings* manualSettings() const { return std::get_if<ManualProxySettings>(&value); }

  friend bool operator==(const ProxySource&, const ProxySource&) = default;
};

inline constexpr std::string_view kProxySourceKeyCountDescription = "Invalid number of keys found, expected one.";

// One outer key, the case name, holding {"urlString":...}, {"path":...} or {"_0":<settings>}.
// Reading fails with a typeMismatch and kProxySourceKeyCountDescription unless exactly one case
// name is present; other outer keys are ignored.
void to_json(Json& json, const ProxySource& source);
void from_json(const Json& json, ProxySource& source);

}  // namespace tolvanic
