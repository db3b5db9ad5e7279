// The browser runtime's files: "runtime.json" in the browser folder, the offline runtime's "manifest.json", and
// the relative paths and interpreter versions read from them. Reading gives a value or DecodingError (which the
// installer takes as "not installed"); a value read writes back to an equal one, file form included.
#include "browser/browser_bundled_runtime_manifest.h"
#include "browser/browser_runtime_files.h"
#include "browser/browser_runtime_manifest.h"
#include "fuzz_json.h"

#include <algorithm>
#include <array>

namespace tolvanic {
namespace {

void readRuntimeFile(std::string_view text) {
  fuzz::readWriteRead<BrowserRuntimeManifest>(text);
  try {
    const auto manifest = decodeRuntimeManifestFile(text);
    fuzz::check(decodeRuntimeManifestFile(encodeRuntimeManifestFile(manifest)) == manifest,
                "runtime.json reads back as written");
  } catch (const DecodingError&) {
  }
}

void readPath(std::string_view text) {
  const auto components = pathComponents(text);
  if (isSafeRelativePath(text))
    fuzz::check(!components.empty() && std::none_of(components.begin(), components.end(),
                                                    [](std::string_view part) { return part == ".."; }),
                "a safe relative path has no parent step");
  (void)parsePythonVersion(text);
}

constexpr std::array<fuzz::Reader, 3> readers = {
    readRuntimeFile,
    fuzz::readWriteRead<BrowserBundledRuntimeManifest>,
    readPath,
};

}  // namespace
}  // namespace tolvanic

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tolvanic::fuzz::readWithPickedReader(tolvanic::readers, data, size);
  return 0;
}
