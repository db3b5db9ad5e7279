#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_environment.h"
#include "async/clock.h"
#include "mailengine/postline_client_factory.h"
#include "proxy/public_ip_address_service.h"

namespace tolvanic {

struct CompositionInputs {
  std::filesystem::path dataFolder;
  std::string keychainService;
  std::vector<std::string> mihomoSearchPaths;
  // Where the program's shipped files are (the launcher script, the offline browser runtime), if anywhere.
  std::optional<std::filesystem::path> resourceDirectory;
  std::filesystem::path programDirectory;
};

// What tests change about a composition: the credential store (the live one is the desktop's Secret Service), a
// witness of each service as it is built, an authority the mail clients trust besides the system store, the
// accounts' loopback ports and the exit-address echo service.
struct CompositionOptions {
  std::function<std::shared_ptr<CredentialSaving>(const std::string& service)> makeCredentialStore;
  std::function<void(std::string_view built)> onBuilt;
  std::optional<std::filesystem::path> extraMailCaFile;
  // The first port of the accounts' loopback listeners, in place of the fixed one (tests run side by side).
  std::optional<std::int64_t> loopbackBasePort;
  // Where the exit addresses are asked, in place of the public echo service.
  std::optional<PublicIPAddressServiceSettings> publicIPService;
  // Times the mail clients' connects, replies and commands in place of the steady clock (tests let a connect to a
  // node that never answers run out without waiting); must outlive the environment.
  Sleeper* mailClientClock = nullptr;
  // The mail clients' connect time-out and INBOX watch round trip in place of their own (tests shorten them).
  MailClientTimeouts mailClientTimeouts;
};

// Builds every service once, in a fixed order, and returns them. Creates the data folder (owner-only), opens and
// migrates the database, sweeps the runtime folder's leftover files and starts the one background task: stopping
// proxy engine processes an earlier run left behind. Throws when the data folder cannot be created or the database
// cannot be opened; nothing later can fail. Installs logDetachedError() as the reporter of detached tasks' errors. Blocking: runs once at start, before any window.
AppEnvironment makeLiveEnvironment(const CompositionInputs& inputs, CompositionOptions options = {});

// The detached-error reporter makeLiveEnvironment() installs: one error line, "detached task \"<label>\" failed:
// <description>", on the proxy logger for a label that begins "proxy: ", the sync logger for "sync: ", else the app
// logger.
void logDetachedError(std::string_view label, std::exception_ptr error);

}  // namespace tolvanic
