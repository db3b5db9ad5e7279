#pragma once
// Names (README): `Camoufox…` is the account browser, which runs Debian's Chromium.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "browser/browser_bundled_runtime_manifest.h"

namespace tolvanic {

// The offline browser runtime shipped with the application: a folder holding "manifest.json" and the
// packed archive. Its contents folder (two levels above `root`) holds the native code the manifest
// names by bundle-relative paths.
struct BrowserBundledRuntime {
  std::filesystem::path root;
  BrowserBundledRuntimeManifest manifest;

  static constexpr std::array<std::int64_t, 3> supportedSchemaVersions{1, 2, 3};
  static constexpr std::array<std::string_view, 3> nativeFolders{"Helpers", "Frameworks", "PlugIns"};
  static constexpr std::array<std::string_view, 4> requiredAppFiles{"Contents/Info.plist", "Contents/MacOS/camoufox",
                                                                    "Contents/Resources/properties.json",
                                                                    "Contents/_CodeSignature/CodeResources"};
  static constexpr std::array<std::string_view, 2> fingerprintedAppFiles{"Contents/MacOS/camoufox",
                                                                         "Contents/_CodeSignature/CodeResources"};
  static constexpr std::string_view nativeNamePrefix = "TolvanicBrowser_";
  static constexpr std::string_view browserAppBundlePath = "Helpers/TolvanicBrowser_Camoufox.app";
  static constexpr std::string_view browserAppExecutableSuffix = "/Contents/MacOS/camoufox";

  // The first candidate that validates: `resourceDirectory`/BrowserRuntimeAssets (when given), then
  // `bundleDirectory`/Contents/Resources/BrowserRuntimeAssets.
  static std::optional<BrowserBundledRuntime> discover(const std::optional<std::filesystem::path>& resourceDirectory,
                                                       const std::filesystem::path& bundleDirectory);

  // Reads and validates the candidate's "manifest.json"; nothing when anything is wrong.
  static std::optional<BrowserBundledRuntime> load(const std::filesystem::path& candidate);

  // `root` without its last two components.
  std::filesystem::path contentsDirectory() const;
  std::filesystem::path archiveURL() const { return root / manifest.archiveRelativePath; }

  // The name of the unpacked copy: runtimeVersion for schema 1; otherwise runtimeVersion, "-schema<N>-",
  // 16 characters of the archive digest, "-" and 16 hex digits of a SHA-256 over the native fingerprint
  // file and each bundle's fingerprinted files, so new native code gives a new name. Reads the files on
  // every call; "-missing-native" / "-missing-bundle" when one cannot be read.
  std::string installIdentifier() const;

  friend bool operator==(const BrowserBundledRuntime&, const BrowserBundledRuntime&) = default;
};

}  // namespace tolvanic
