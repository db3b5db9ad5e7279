#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "browser/browser_bundled_runtime.h"
#include "browser/browser_runtime_manifest.h"
#include "common/uuid.h"

namespace tolvanic {

// The browser folder ("<data folder>/browser") and the offline runtime shipped with the application,
// if any. Every path is computed; nothing is created or cached by computing it. Per-account names use
// the account's upper-case UUID text.
struct BrowserRuntimeDirectory {
  std::filesystem::path root;
  std::optional<BrowserBundledRuntime> bundledRuntime;

  std::filesystem::path manifestURL() const { return root / "runtime.json"; }
  std::filesystem::path venvDirectory() const { return root / "venv"; }
  std::filesystem::path venvExecutable(std::string_view relativePath) const { return venvDirectory() / relativePath; }
  std::filesystem::path uvExecutableURL() const { return root / "uv-bin/uv"; }
  std::filesystem::path managedPythonDirectory() const { return root / "python"; }
  std::filesystem::path bundledRuntimesFolder() const { return root / "bundled-runtime"; }
  // root/bundled-runtime/<installIdentifier> with an offline runtime.
  std::optional<std::filesystem::path> bundledRuntimeDirectory() const;
  // The unpacked interpreter with an offline runtime, otherwise venv/bin/python.
  std::filesystem::path pythonExecutableURL() const;
  std::optional<std::filesystem::path> browserExecutableURL() const;
  std::optional<std::filesystem::path> camoufoxCacheDirectory() const;

  std::filesystem::path profileDirectory(const Uuid& accountID) const { return root / "profiles" / accountID.text(); }
  std::filesystem::path fingerprintFile(const Uuid& accountID) const {
    return accountFile(accountID, "fingerprints", ".json");
  }
  std::filesystem::path logFile(const Uuid& accountID) const { return accountFile(accountID, "logs", ".log"); }
  std::filesystem::path logsDirectory() const { return root / "logs"; }
  std::filesystem::path accountFile(const Uuid& accountID, std::string_view folder, std::string_view suffix) const {
    return root / folder / (accountID.text() + std::string(suffix));
  }

  // Creates root, profiles and logs, each owner-only (0700). Errors are ignored: a missing folder shows
  // up as the launcher's own failure.
  void prepareAccountDirectories() const;

  // "runtime.json", or nothing when it is missing or unreadable.
  std::optional<BrowserRuntimeManifest> readInstalledManifest() const;
  // Creates root (0700) and replaces "runtime.json" atomically (0600). Throws on failure.
  void writeManifest(const BrowserRuntimeManifest& manifest) const;

  // A readable "runtime.json" and an interpreter; with an offline runtime also the matching identifier,
  // an executable browser, the cache folder and every native bundle in place.
  bool isRuntimeInstalled() const;
};

}  // namespace tolvanic
