/*
 * Finds the packed browser runtime inside an application bundle and accepts it only if its
 * manifest agrees with itself and with the files on disk. discover() tries candidate folders
 * through load(), which decodes the manifest and then runs the schema-dependent checks. Relative
 * paths are checked before the files they name are looked up. installIdentifier() then derives a
 * name from the manifest and, from schema 2 on, from the contents of the native files.
 */
#include "browser/browser_bundled_runtime.h"

#include <algorithm>
#include <system_error>
#include <set>
#include <vector>

#include "browser/browser_runtime_files.h"
#include "common/json.h"

namespace tolvanic {
namespace fs = std::filesystem;
namespace {

template <class List, class Value>
bool contains(const List& list, const Value& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Requires a non-empty file list that includes the fingerprint file, so the file hashed by
// installIdentifier() has passed the same checks as the rest.
bool validNativeFiles(const BrowserBundledRuntimeManifest& m, const fs::path& contents) {
  if (!m.nativeFiles || m.nativeFiles->empty() || !m.nativeFingerprintRelativePath) return false;
  const auto& files = *m.nativeFiles;
  if (std::none_of(files.begin(), files.end(),
                   [&](const auto& f) { return f.bundleRelativePath == *m.nativeFingerprintRelativePath; }))
    return false;
  // A path used twice on either side rejects the manifest, which keeps the mapping between bundle
  // and runtime paths one to one.
  std::set<std::string> runtimePaths, bundlePaths;
  for (const auto& f : files) {
    if (!runtimePaths.insert(f.runtimeRelativePath).second || !bundlePaths.insert(f.bundleRelativePath).second)
      return false;
  }
  for (const auto& f : files) {
    auto parts = pathComponents(f.bundleRelativePath);
    // The size test comes first because it guards both index reads. "Helpers/TolvanicBrowser_tool"
    // has the right shape; a file one folder deeper, or without the prefix, is refused.
    if (parts.size() != 2 || !contains(BrowserBundledRuntime::nativeFolders, parts[0]) ||
        !parts[1].starts_with(BrowserBundledRuntime::nativeNamePrefix) || !isSafeRelativePath(f.bundleRelativePath) ||
        !isSafeRelativePath(f.runtimeRelativePath) || !isRegularFile(contents / f.bundleRelativePath))
      return false;
  }
  return true;
}

bool validBrowserApp(const BrowserBundledRuntimeManifest& m, const fs::path& contents) {
  if (!m.nativeBundles || m.nativeBundles->size() != 1) return false;
  const auto& app = m.nativeBundles->front();
  if (app.bundleRelativePath != BrowserBundledRuntime::browserAppBundlePath) return false;
  const std::string& appPath = app.runtimeRelativePath;
  // The added "/" stops "cache2/B.app" from counting as inside "cache". With the app at
  // "cache/B.app", the manifest's executable must be exactly
  // "cache/B.app/Contents/MacOS/camoufox".
  if (!isSafeRelativePath(appPath) || !appPath.starts_with(m.camoufoxCacheRelativePath + "/") ||
      appPath + std::string(BrowserBundledRuntime::browserAppExecutableSuffix) != m.browserExecutableRelativePath)
    return false;
  for (const auto& f : m.nativeFiles.value_or(std::vector<BrowserBundledNativeFile>{})) {
    const std::string& filePath = f.runtimeRelativePath;
    // No native file may be the app, lie inside it or be a parent of it. The "/" keeps a mere
    // sibling such as "B.app2" from clashing with "B.app".
    if (filePath == appPath || filePath.starts_with(appPath + "/") || appPath.starts_with(filePath + "/")) return false;
  }
  return isValidBrowserAppBundle(contents / app.bundleRelativePath);
}

// Schema 1 must carry no native fields, schema 2 needs native files and a fingerprint but no
// bundles, and schema 3 also needs exactly one app bundle.
bool validates(const BrowserBundledRuntimeManifest& m, const fs::path& candidate, const fs::path& contents) {
  if (!contains(BrowserBundledRuntime::supportedSchemaVersions, m.schemaVersion)) return false;
  for (const auto* path :
       {&m.pythonRelativePath, &m.camoufoxCacheRelativePath, &m.browserExecutableRelativePath, &m.archiveRelativePath})
    if (!isSafeRelativePath(*path)) return false;
  // The version begins the install name, so it must be a single path component: "1.4" can pass,
  // "1/4" cannot.
  if (!isSafeRelativePath(m.runtimeVersion) || m.runtimeVersion.find('/') != std::string::npos) return false;
  if (m.schemaVersion < 2) {
    if (m.nativeFiles || m.nativeFingerprintRelativePath || m.nativeBundles) return false;
  } else {
    if (!validNativeFiles(m, contents)) return false;
    if (m.schemaVersion == 3 && !validBrowserApp(m, contents)) return false;
    if (m.schemaVersion == 2 && m.nativeBundles) return false;
  }
  // Only the archive's presence is tested; its digest is not computed here.
  return !m.archiveSHA256.empty() && pathExists(candidate / m.archiveRelativePath);
}

// False when the file cannot be opened or read.
bool digestFile(Sha256& digest, const fs::path& path) {
  try {
    digest.updateWithFile(path);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

std::optional<BrowserBundledRuntime> BrowserBundledRuntime::discover(const std::optional<fs::path>& resourceDirectory,
                                                                     const fs::path& bundleDirectory) {
  std::vector<fs::path> candidates;
  if (resourceDirectory) candidates.push_back(*resourceDirectory / "BrowserRuntimeAssets");
  candidates.push_back(bundleDirectory / "Contents/Resources/BrowserRuntimeAssets");
  // A candidate that fails validation does not end the search; the next one is still tried.
  for (const auto& candidate : candidates)
    if (auto runtime = load(candidate)) return runtime;
  return std::nullopt;
}

std::optional<BrowserBundledRuntime> BrowserBundledRuntime::load(const fs::path& candidate) {
  auto text = readFileText(candidate / "manifest.json");
  if (!text) return std::nullopt;
  BrowserBundledRuntime runtime;
  try {
    runtime.manifest = decodeJson<BrowserBundledRuntimeManifest>(*text);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
  // Must be set before the validation below, because contentsDirectory() works from `root`.
  runtime.root = candidate;
  if (!validates(runtime.manifest, candidate, runtime.contentsDirectory())) return std::nullopt;
  return runtime;
}

// For "/A.app/Contents/Resources/BrowserRuntimeAssets/" the trailing slash goes first, then two
// components, leaving "/A.app/Contents". Without the first step the slash would use up one of the
// two, giving "/A.app/Contents/Resources".
fs::path BrowserBundledRuntime::contentsDirectory() const {
  fs::path folder = root;
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing "/"
  return folder.parent_path().parent_path();
}

std::string BrowserBundledRuntime::installIdentifier() const {
  const auto& m = manifest;
  if (m.schemaVersion < 2) return m.runtimeVersion;
  const fs::path contents = contentsDirectory();
  Sha256 digest;
  // The digest runs over this file first and then each bundle's files in array order; changing
  // that order would change the name for identical content.
  if (!m.nativeFingerprintRelativePath || !digestFile(digest, contents / *m.nativeFingerprintRelativePath))
    return m.runtimeVersion + "-missing-native";
  // Schema 2 has no bundles, so the loop is empty and only the fingerprint file counts.
  for (const auto& bundle : m.nativeBundles.value_or(std::vector<BrowserBundledNativeFile>{}))
    for (auto file : fingerprintedAppFiles)
      if (!digestFile(digest, contents / bundle.bundleRelativePath / file)) return m.runtimeVersion + "-missing-bundle";
  // Sixteen hex digits keep 64 bits of the hash. A manifest digest shorter than 16 characters is
  // used whole below, since substr clamps the length.
  const std::string hex = digest.hexDigest().substr(0, 16);
  return m.runtimeVersion + "-schema" + std::to_string(m.schemaVersion) + "-" + m.archiveSHA256.substr(0, 16) + "-" +
         hex;
}

}  // namespace tolvanic
