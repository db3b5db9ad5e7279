#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "async/async_queue.h"
#include "async/subscriber_stream.h"
#include "browser/browser_runtime_manifest.h"
#include "domain/enum_text.h"

namespace tolvanic {

enum class BrowserInstallPhase {
  locatingPython,
  installingPython,
  creatingVenv,
  installingPackages,
  fetchingBrowser,
  writingManifest
};
template <>
struct EnumTexts<BrowserInstallPhase> {
  static constexpr std::string_view name = "BrowserInstallPhase";
  static constexpr std::array<std::string_view, 6> texts{"locatingPython",     "installingPython", "creatingVenv",
                                                         "installingPackages", "fetchingBrowser",  "writingManifest"};
};
TOLVANIC_ENUM_JSON(BrowserInstallPhase)

// One report of a running installation.
struct BrowserInstallProgress {
  struct Phase {
    BrowserInstallPhase phase;
    friend bool operator==(const Phase&, const Phase&) = default;
  };
  // A line of a tool's output, or a step of the installer's own as an interface text in its plain-string form:
  // shown through DeferredLocalizedText::fromSerializedString, which keeps tool output as it is.
  struct Log {
    std::string text;
    friend bool operator==(const Log&, const Log&) = default;
  };
  struct Completed {
    BrowserRuntimeManifest manifest;
    friend bool operator==(const Completed&, const Completed&) = default;
  };
  struct Failed {
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Phase, Log, Completed, Failed> value;
  friend bool operator==(const BrowserInstallProgress&, const BrowserInstallProgress&) = default;
};

// The installer's own failures; what() is the user-visible description.
class BrowserRuntimeInstallerError : public std::runtime_error {
 public:
  enum class Kind {
    installFailed,
    bundledRuntimeInvalid,
    alreadyInProgress,
    launcherScriptMissing,
    bundledRuntimeMissing
  };

  // "Browser runtime install failed at <phase>: <underlying>"
  static BrowserRuntimeInstallerError installFailed(BrowserInstallPhase phase, const std::string& underlying);
  // "The bundled browser runtime is invalid: <reason>"
  static BrowserRuntimeInstallerError bundledRuntimeInvalid(const std::string& reason);
  static BrowserRuntimeInstallerError alreadyInProgress();
  static BrowserRuntimeInstallerError launcherScriptMissing();
  static BrowserRuntimeInstallerError bundledRuntimeMissing();

  Kind kind;
  std::optional<BrowserInstallPhase> phase;
  // The underlying description or the reason.
  std::string detail;

  friend bool operator==(const BrowserRuntimeInstallerError& a, const BrowserRuntimeInstallerError& b) {
    return a.kind == b.kind && a.phase == b.phase && a.detail == b.detail;
  }

 private:
  BrowserRuntimeInstallerError(Kind kind, std::optional<BrowserInstallPhase> phase, std::string detail,
                               const std::string& description);
};

// One subscriber's reports: the newest 256 undelivered are kept, nothing published earlier is replayed.
// Dropping the stream unsubscribes.
inline constexpr std::size_t kBufferedInstallReports = 256;
using BrowserInstallProgressStream = SubscriberStream<BrowserInstallProgress>;

}  // namespace tolvanic
