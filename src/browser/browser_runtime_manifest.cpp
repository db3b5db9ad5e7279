/*
 * Converts the runtime manifest to and from JSON, and to and from the text of its file. The file
 * functions sit on top of the two conversions, so a field added to one conversion must be added to
 * the other as well.
 */
#include "browser/browser_runtime_manifest.h"

namespace tolvanic {

void to_json(Json& json, const BrowserRuntimeManifest& manifest) {
  json = Json::object();
  json::put(json, "pythonVersion", manifest.pythonVersion);
  json::put(json, "camoufoxSource", manifest.camoufoxSource);
  json::put(json, "installedAt", manifest.installedAt.internetDateTimeText());
  json::put(json, "venvPath", manifest.venvPath);
  json::putOptional(json, "runtimeVersion", manifest.runtimeVersion);
}

// Fields are assigned one by one, so a bad date throws with the Python version and source already
// overwritten in `manifest`.
void from_json(const Json& json, BrowserRuntimeManifest& manifest) {
  manifest.pythonVersion = json::required<std::string>(json, "pythonVersion");
  manifest.camoufoxSource = json::required<std::string>(json, "camoufoxSource");
  const auto installedAt = json::required<std::string>(json, "installedAt");
  auto date = Timestamp::fromInternetDateTime(installedAt);
  if (!date)
    throw DecodingError(DecodingErrorKind::dataCorrupted, {"installedAt"},
                        "Expected date string to be ISO8601-formatted.");
  manifest.installedAt = *date;
  manifest.venvPath = json::required<std::string>(json, "venvPath");
  manifest.runtimeVersion = json::optional<std::string>(json, "runtimeVersion");
}

// The value is dumped and parsed again so that the sorted type does the ordering, whatever order
// to_json inserted the keys in.
std::string encodeRuntimeManifestFile(const BrowserRuntimeManifest& manifest) {
  // nlohmann::json keeps its members in a sorted map.
  const nlohmann::json sorted = nlohmann::json::parse(dumpJson(Json(manifest)));
  return sorted.dump(2) + "\n";
}

BrowserRuntimeManifest decodeRuntimeManifestFile(std::string_view text) {
  return decodeJson<BrowserRuntimeManifest>(text);
}

}  // namespace tolvanic
