/*
 * Converts the bundled-runtime manifest and its native file entries to and from JSON. The required
 * text fields go through one key-to-member table used by both directions, so a key cannot be
 * written under one name and read under another. The schema version and the optional native fields
 * are handled separately. Whether the fields present suit the schema version is not decided here
 * but by the validation after loading.
 */
#include "browser/browser_bundled_runtime_manifest.h"

namespace tolvanic {
namespace {

// The eleven required text keys after schemaVersion, in field order.
template <class Manifest>
auto requiredTexts(Manifest& m) {
  // The pointer type follows the argument: a const manifest gives pointers to const strings for
  // writing JSON, a mutable one gives pointers that reading can assign through. A new required
  // text field needs an entry here and a matching array size.
  return std::array<std::pair<std::string_view, decltype(&m.runtimeVersion)>, 10>{{
      {"runtimeVersion", &m.runtimeVersion},
      {"pythonVersion", &m.pythonVersion},
      {"camoufoxVersion", &m.camoufoxVersion},
      {"browserVersion", &m.browserVersion},
      {"browserSHA256Prefix", &m.browserSHA256Prefix},
      {"pythonRelativePath", &m.pythonRelativePath},
      {"camoufoxCacheRelativePath", &m.camoufoxCacheRelativePath},
      {"browserExecutableRelativePath", &m.browserExecutableRelativePath},
      {"archiveRelativePath", &m.archiveRelativePath},
      {"archiveSHA256", &m.archiveSHA256},
  }};
}

}  // namespace

void to_json(Json& json, const BrowserBundledNativeFile& file) {
  json = Json::object();
  json::put(json, "bundleRelativePath", file.bundleRelativePath);
  json::put(json, "runtimeRelativePath", file.runtimeRelativePath);
}

// Both paths are required. This also reads the elements of `nativeFiles` and `nativeBundles`,
// which share this entry type.
void from_json(const Json& json, BrowserBundledNativeFile& file) {
  file.bundleRelativePath = json::required<std::string>(json, "bundleRelativePath");
  file.runtimeRelativePath = json::required<std::string>(json, "runtimeRelativePath");
}

void to_json(Json& json, const BrowserBundledRuntimeManifest& manifest) {
  json = Json::object();
  json::put(json, "schemaVersion", manifest.schemaVersion);
  // `field` points into the manifest being written, so no string is copied to build the table.
  for (const auto& [key, field] : requiredTexts(manifest)) json::put(json, key, *field);
  json::putOptional(json, "nativeFiles", manifest.nativeFiles);
  json::putOptional(json, "nativeFingerprintRelativePath", manifest.nativeFingerprintRelativePath);
  json::putOptional(json, "nativeBundles", manifest.nativeBundles);
}

// Members are filled one after another, so a read that throws leaves the manifest partly assigned;
// load() drops its half-built runtime on a decoding error.
void from_json(const Json& json, BrowserBundledRuntimeManifest& manifest) {
  manifest.schemaVersion = json::required<std::int64_t>(json, "schemaVersion");
  // The binding is const but the string it points to is not, so the assignment reaches the
  // manifest itself.
  for (const auto& [key, field] : requiredTexts(manifest)) *field = json::required<std::string>(json, key);
  // These stay optional so that validation can tell an absent list, as schema 1 demands, from an
  // empty one, which it rejects.
  manifest.nativeFiles = json::optional<std::vector<BrowserBundledNativeFile>>(json, "nativeFiles");
  manifest.nativeFingerprintRelativePath = json::optional<std::string>(json, "nativeFingerprintRelativePath");
  manifest.nativeBundles = json::optional<std::vector<BrowserBundledNativeFile>>(json, "nativeBundles");
}

}  // namespace tolvanic
