#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace tolvanic {

// A piece of native code kept in the application's own folders and put back into the unpacked runtime:
// `bundleRelativePath` is relative to the application's contents folder, `runtimeRelativePath` to the
// unpacked copy.
struct BrowserBundledNativeFile {
  std::string bundleRelativePath;
  std::string runtimeRelativePath;
  friend bool operator==(const BrowserBundledNativeFile&, const BrowserBundledNativeFile&) = default;
};
void to_json(Json& json, const BrowserBundledNativeFile& file);
void from_json(const Json& json, BrowserBundledNativeFile& file);

// "manifest.json" of the offline runtime shipped with the application; read only. Paths are validated
// by BrowserBundledRuntime::load, not here.
struct BrowserBundledRuntimeManifest {
  std::int64_t schemaVersion = 0;
  std::string runtimeVersion;
  std::string pythonVersion;
  std::string camoufoxVersion;
  std::string browserVersion;
  std::string browserSHA256Prefix;
  std::string pythonRelativePath;
  std::string camoufoxCacheRelativePath;
  std::string browserExecutableRelativePath;
  std::string archiveRelativePath;
  std::string archiveSHA256;
  std::optional<std::vector<BrowserBundledNativeFile>> nativeFiles;
  std::optional<std::string> nativeFingerprintRelativePath;
  std::optional<std::vector<BrowserBundledNativeFile>> nativeBundles;

  friend bool operator==(const BrowserBundledRuntimeManifest&, const BrowserBundledRuntimeManifest&) = default;
};

// The first eleven keys are required; the three native keys are read and written only when present.
void to_json(Json& json, const BrowserBundledRuntimeManifest& manifest);
void from_json(const Json& json, BrowserBundledRuntimeManifest& manifest);

}  // namespace tolvanic
