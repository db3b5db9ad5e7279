#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "common/timestamp.h"

namespace tolvanic {

// "runtime.json": the runtime installed in the browser folder. `runtimeVersion` is the identifier of
// an unpacked offline runtime and absent after a network installation.
struct BrowserRuntimeManifest {
  std::string pythonVersion;
  std::string camoufoxSource;
  Timestamp installedAt;
  std::string venvPath;
  std::optional<std::string> runtimeVersion;

  friend bool operator==(const BrowserRuntimeManifest&, const BrowserRuntimeManifest&) = default;
};

// Keys as the field names; `installedAt` as an internet date-time in whole seconds ("...Z"); a date
// with a fraction or without its zone fails to read. A null `runtimeVersion` reads as absent.
void to_json(Json& json, const BrowserRuntimeManifest& manifest);
void from_json(const Json& json, BrowserRuntimeManifest& manifest);

// The file's text: pretty-printed with the keys sorted, so the same value always gives the same bytes.
std::string encodeRuntimeManifestFile(const BrowserRuntimeManifest& manifest);
// Throws DecodingError.
BrowserRuntimeManifest decodeRuntimeManifestFile(std::string_view text);

}  // namespace tolvanic
