#include "browser/browser_runtime_directory.h"

#include <system_error>

#include "browser/browser_runtime_files.h"
#include "proxy/private_files.h"

namespace tolvanic {
namespace fs = std::filesystem;

std::optional<fs::path> BrowserRuntimeDirectory::bundledRuntimeDirectory() const {
  if (!bundledRuntime) return std::nullopt;
  return bundledRuntimesFolder() / bundledRuntime->installIdentifier();
}

fs::path BrowserRuntimeDirectory::pythonExecutableURL() const {
  if (auto folder = bundledRuntimeDirectory()) return *folder / bundledRuntime->manifest.pythonRelativePath;
  return venvExecutable("bin/python");
}

std::optional<fs::path> BrowserRuntimeDirectory::browserExecutableURL() const {
  if (auto folder = bundledRuntimeDirectory()) return *folder / bundledRuntime->manifest.browserExecutableRelativePath;
  return std::nullopt;
}

std::optional<fs::path> BrowserRuntimeDirectory::camoufoxCacheDirectory() const {
  if (auto folder = bundledRuntimeDirectory()) return *folder / bundledRuntime->manifest.camoufoxCacheRelativePath;
  return std::nullopt;
}

void BrowserRuntimeDirectory::prepareAccountDirectories() const {
  for (const auto& folder : {root, root / "profiles", root / "logs"}) {
    std::error_code error;
    fs::create_directories(folder, error);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  }
}

std::optional<BrowserRuntimeManifest> BrowserRuntimeDirectory::readInstalledManifest() const {
  auto text = readFileText(manifestURL());
  if (!text) return std::nullopt;
  try {
    return decodeRuntimeManifestFile(*text);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

void BrowserRuntimeDirectory::writeManifest(const BrowserRuntimeManifest& manifest) const {
  ensurePrivateDirectory(root);
  writePrivateFileAtomically(manifestURL(), encodeRuntimeManifestFile(manifest));
}

bool BrowserRuntimeDirectory::isRuntimeInstalled() const {
  auto installed = readInstalledManifest();
  if (!installed) return false;
  if (!isExecutableFile(pythonExecutableURL()) && !pathExists(pythonExecutableURL())) return false;
  if (!bundledRuntime) return true;
  if (installed->runtimeVersion != bundledRuntime->installIdentifier()) return false;
  auto browser = browserExecutableURL();
  if (!browser || !isExecutableFile(*browser)) return false;
  auto cache = camoufoxCacheDirectory();
  if (!cache || !pathExists(*cache)) return false;
  const auto folder = bundledRuntimeDirectory();
  for (const auto& bundle : bundledRuntime->manifest.nativeBundles.value_or(std::vector<BrowserBundledNativeFile>{}))
    if (!isValidBrowserAppBundle(*folder / bundle.runtimeRelativePath)) return false;
  return true;
}

}  // namespace tolvanic
