#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "browser/browser_bundled_runtime_manifest.h"
#include "common/json.h"

// Files and offline-runtime folders for the runtime tests.
namespace tolvanic::testing {

inline void writeFile(const std::filesystem::path& path, std::string_view bytes, bool executable = false) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  if (executable) ::chmod(path.c_str(), 0755);
}

// A schema-1 manifest whose paths name "runtime/bin/python3" and a browser under "cache/".
inline BrowserBundledRuntimeManifest schemaOneManifest(std::string archiveSHA256 = std::string(64, 'a')) {
  BrowserBundledRuntimeManifest m;
  m.schemaVersion = 1;
  m.runtimeVersion = "rt-1";
  m.pythonVersion = "3.11.2";
  m.camoufoxVersion = "0.5.5";
  m.browserVersion = "135.0";
  m.browserSHA256Prefix = "abcd";
  m.pythonRelativePath = "runtime/bin/python3";
  m.camoufoxCacheRelativePath = "cache";
  m.browserExecutableRelativePath = "cache/browser/chromium";
  m.archiveRelativePath = "runtime.tar.gz";
  m.archiveSHA256 = std::move(archiveSHA256);
  return m;
}

// <contents>/Resources/BrowserRuntimeAssets with the manifest and (unless told otherwise) an archive file.
inline std::filesystem::path writeAssets(const std::filesystem::path& contents, const BrowserBundledRuntimeManifest& m,
                                         bool withArchive = true) {
  auto assets = contents / "Resources/BrowserRuntimeAssets";
  writeFile(assets / "manifest.json", encodeJson(m));
  if (withArchive) writeFile(assets / m.archiveRelativePath, "archive");
  return assets;
}

}  // namespace tolvanic::testing
