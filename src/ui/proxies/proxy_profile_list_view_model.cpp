/*
 * Runs the changes to the proxy profiles as coroutines and publishes the resulting list, error
 * text and download flag through signals. Profiles are read and saved through coordinator_; nodes,
 * file copies and passwords go through sources_; loadProfiles() then brings the shown list up to
 * date. The model can be destroyed while a coroutine is suspended, so a QPointer is tested before
 * members are touched again, and cleanup works on a shared copy of sources_. Passwords and file
 * copies are stored before the profile that names them and removed again when saving it fails.
 */
#include "ui/proxies/proxy_profile_list_view_model.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "async/task.h"
#include "ui/proxies/gui_operation.h"
#include "common/error_description.h"
#include "common/timestamp.h"
#include "ui/support/l10n.h"

namespace tolvanic {

namespace {

// Null for any other kind of source. The result points into the profile, so it must not outlive it
// or a change of its source.
const std::string* subscriptionAddress(const ProxyProfile& profile) {
  const auto* subscription = std::get_if<ProxySource::ClashSubscription>(&profile.source.value);
  return subscription ? &subscription->urlString : nullptr;
}

// Removes a stored password; an absent value or one without the prefix is left alone. Never fails. Free of the
// model, so that it still runs when the model went while its caller was suspended.
asio::awaitable<void> removeNodePassword(std::shared_ptr<ProxySourceAccess> sources,
                                         std::optional<std::string> reference) {
  // Also covers nullopt, so the dereference below is valid. Both parameters are taken by value and
  // so live in the coroutine frame until the deletion ends.
  if (!isProxyCredentialReference(reference)) co_return;
  try {
    co_await sources->deleteNodePassword(*reference);
  } catch (...) {
    // A leftover secret under a reference nothing names any more is harmless.
  }
}

// Shared by adding and refreshing, which each combine it with a sentence of their own. The cast
// gives the 64-bit value that %lld stands for.
std::string subscriptionNodeLimitText() {
  return L10n::localized("The subscription lists more than %lld proxy nodes, more than one profile can hold.",
                         {static_cast<std::int64_t>(kMaxProxyNodesPerProfile)});
}

// What a failed read of a Clash file says: its own description, but the node cap in the interface's language.
std::string proxySourceFailureText(std::exception_ptr error) {
  // Rethrowing is how the type behind an exception_ptr is found out. The pointer must not be null,
  // and the node cap has to be caught before the catch-all.
  try {
    std::rethrow_exception(error);
  } catch (const ProxyNodeLimitError&) {
    return L10n::localized("The configuration file lists more than %lld proxy nodes, more than one profile can hold.",
                           {static_cast<std::int64_t>(kMaxProxyNodesPerProfile)});
  } catch (...) {
    return errorDescription(error);
  }
}

}  // namespace

// Each call gives a new reference, so storing a password does not overwrite an earlier one. The
// prefix is what isProxyCredentialReference() recognises; both must use the same constant.
std::string makeProxyCredentialReference() {
  return std::string(proxyCredentialReferencePrefix) + Uuid::random().text();
}

// Looks at the prefix alone, not at what follows it; no text at all gives false.
bool isProxyCredentialReference(const std::optional<std::string>& text) {
  return text && text->starts_with(proxyCredentialReferencePrefix);
}

// Loads nothing by itself: the stored profiles appear once loadProfiles() has run.
ProxyProfileListViewModel::ProxyProfileListViewModel(std::shared_ptr<PrototypeCoordinating> coordinator,
                                                     std::shared_ptr<ProxySourceAccess> sources, NowFunction now,
                                                     GuiExecutor gui, QObject* parent)
    : QObject(parent),
      coordinator_(std::move(coordinator)),
      sources_(std::move(sources)),
      now_(std::move(now)),
      gui_(gui) {}

ProxyProfileListViewModel::~ProxyProfileListViewModel() = default;

// An equal list sends no signal, so a reload that finds nothing new does not disturb the
// listeners. The member is set before the signal, so a slot reading it sees the new list.
void ProxyProfileListViewModel::setProfiles(std::vector<ProxyProfile> profiles) {
  if (profiles == profiles_) return;
  profiles_ = std::move(profiles);
  emit profilesChanged();
}

void ProxyProfileListViewModel::setErrorMessage(std::optional<std::string> message) {
  if (message == errorMessage_) return;
  errorMessage_ = std::move(message);
  emit errorMessageChanged();
}

void ProxyProfileListViewModel::setError(std::string_view key) { setErrorMessage(L10n::localized(key)); }

void ProxyProfileListViewModel::setIsDownloading(bool downloading) {
  if (downloading == isDownloading_) return;
  isDownloading_ = downloading;
  emit isDownloadingChanged();
}

// Searches the list as shown, not the store, for which there is latestCopy(). The caller gets a
// copy that stays valid when the list is replaced.
std::optional<ProxyProfile> ProxyProfileListViewModel::profile(const Uuid& id) const {
  auto found = std::find_if(profiles_.begin(), profiles_.end(), [&](const auto& p) { return p.id == id; });
  if (found == profiles_.end()) return std::nullopt;
  return *found;
}

// The operation is skipped if the model is gone before it starts. Once running, it has to test for
// the model itself after each suspension.
void ProxyProfileListViewModel::launch(std::function<asio::awaitable<void>(ProxyProfileListViewModel&)> operation) {
  launchGuiOperation(gui_, this, std::move(operation), "proxy profile operation");
}

// Reads the store afresh; nullopt means that the profile is no longer there, while a failed read
// throws to the caller. No member is used after the await.
asio::awaitable<std::optional<ProxyProfile>> ProxyProfileListViewModel::latestCopy(Uuid id) {
  auto stored = co_await coordinator_->loadProxyProfiles();
  auto found = std::find_if(stored.begin(), stored.end(), [&](const auto& p) { return p.id == id; });
  if (found == stored.end()) co_return std::nullopt;
  co_return std::move(*found);
}

// A failed read leaves the shown list as it was. Success clears the error text, so a caller with
// something to report must set it after this returns.
asio::awaitable<void> ProxyProfileListViewModel::loadProfiles() {
  QPointer self(this);
  std::vector<ProxyProfile> loaded;
  try {
    loaded = co_await coordinator_->loadProxyProfiles();
  } catch (...) {
    if (self) setError("Failed to load proxy profiles.");
    co_return;
  }
  if (!self) co_return;
  setProfiles(std::move(loaded));
  setErrorMessage(std::nullopt);
}

// The profile is saved even when the download fails, and then has no nodes. An address that
// sources_ does not accept is saved without trying a download. The id comes back only after a
// successful save.
asio::awaitable<std::optional<Uuid>> ProxyProfileListViewModel::addSubscription(std::string name, std::string urlText) {
  QPointer self(this);
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = std::move(name);
  profile.source = ProxySource::clashSubscription(urlText);
  setIsDownloading(true);

  // Held back until the end, because loadProfiles() would wipe a message set now.
  std::optional<std::string> notice;
  if (sources_->formsSubscriptionAddress(urlText)) {
    try {
      profile.availableNodes = co_await sources_->downloadSubscriptionNodes(urlText);
      // Reached only when the download succeeded, so a failed one leaves no update time.
      profile.lastSubscriptionUpdatedAt = Timestamp::fromSystemClock(now_());
    } catch (const ProxyNodeLimitError&) {
      // Refreshing would only meet the same list again.
      notice = subscriptionNodeLimitText() + " " + L10n::localized("Saved with no nodes.");
    } catch (...) {
      notice = L10n::localized("Failed to download subscription. Saved with no nodes — use Refresh to retry.");
    }
    // Nothing has been stored up to here, so stopping leaves nothing behind.
    if (!self) co_return std::nullopt;
  }
  try {
    co_await coordinator_->saveProxyProfile(profile);
  } catch (...) {
    if (!self) co_return std::nullopt;
    setError("Failed to save profile.");
    setIsDownloading(false);
    co_return std::nullopt;
  }
  if (!self) co_return std::nullopt;
  co_await loadProfiles();
  if (!self) co_return std::nullopt;
  if (notice) setErrorMessage(*notice);
  // Each way out with the model still alive has to lower the flag, or the interface would go on
  // showing a download.
  setIsDownloading(false);
  co_return profile.id;
}

asio::awaitable<std::optional<Uuid>> ProxyProfileListViewModel::importClashFile(std::string name,
                                                                                std::filesystem::path file) {
  QPointer self(this);
  // Keeps the sources alive in the coroutine frame, so the file copy can still be removed after
  // the model is gone.
  const auto sources = sources_;
  // Drawn before the import because the file copy is made for the same id that the profile gets.
  const auto id = Uuid::random();
  ClashFileCopy imported;
  try {
    imported = co_await sources_->importClashFile(file, id);
  } catch (...) {
    if (self) setErrorMessage(proxySourceFailureText(std::current_exception()));
    co_return std::nullopt;
  }
  if (!self) {
    // No profile names the copy yet, so nothing else would lead to its removal.
    co_await sources->removeClashFileCopy(imported.path);
    co_return std::nullopt;
  }
  ProxyProfile profile;
  profile.id = id;
  profile.name = std::move(name);
  profile.source = ProxySource::clashFile(imported.path);
  profile.availableNodes = std::move(imported.nodes);
  // C++ allows no co_await inside a catch handler, so the failure is noted in a flag and the
  // cleanup waits until after the handler.
  bool saved = true;
  try {
    co_await coordinator_->saveProxyProfile(profile);
  } catch (...) {
    saved = false;
  }
  if (!saved) {
    // Comes before the test for the model, since the copy has to go in either case.
    co_await sources->removeClashFileCopy(imported.path);
    if (self) setError("Failed to save profile.");
    co_return std::nullopt;
  }
  if (!self) co_return std::nullopt;
  co_await loadProfiles();
  co_return id;
}

// The password is stored first and the profile carries only its reference. An empty username or
// password counts as none.
asio::awaitable<std::optional<Uuid>> ProxyProfileListViewModel::addManualNode(std::string name, std::string host,
                                                                              std::int64_t port,
                                                                              std::optional<std::string> username,
                                                                              std::optional<std::string> password) {
  QPointer self(this);
  const auto sources = sources_;
  ManualProxySettings settings;
  settings.host = std::move(host);
  settings.port = port;
  settings.transport = ProxyTransportKind::socks5;
  if (username && !username->empty()) settings.username = std::move(username);
  if (password && !password->empty()) {
    try {
      settings.passwordReference = co_await storeNodePassword(std::move(*password));
    } catch (...) {
      if (self) setError("Failed to store node credentials in Keychain.");
      co_return std::nullopt;
    }
    if (!self) co_return std::nullopt;
  }
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = std::move(name);
  // Passed as a copy: the path for a failed save still reads the reference from settings.
  profile.source = ProxySource::manual(settings);
  bool saved = true;
  try {
    co_await coordinator_->saveProxyProfile(profile);
  } catch (...) {
    saved = false;
  }
  if (!saved) {
    // Takes back the password stored above; for a node without one this does nothing.
    co_await removeNodePassword(sources, settings.passwordReference);
    if (self) setError("Failed to save profile.");
    co_return std::nullopt;
  }
  if (!self) co_return std::nullopt;
  co_await loadProfiles();
  co_return profile.id;
}

// Reads the store twice, before and after the download. If the address changes from A to B in
// between, the nodes of A are dropped, saved stays false and the user is told that the refresh
// failed.
asio::awaitable<void> ProxyProfileListViewModel::refreshSubscription(ProxyProfile profile) {
  QPointer self(this);
  if (!subscriptionAddress(profile)) co_return;
  // The address as stored now: the pane or menu that asked may hold a copy from before an edit.
  std::optional<ProxyProfile> stored;
  try {
    stored = co_await latestCopy(profile.id);
  } catch (...) {
    if (self) setError("Failed to refresh subscription.");
    co_return;
  }
  if (!self) co_return;
  const auto* address = stored ? subscriptionAddress(*stored) : nullptr;
  // A profile that is gone, has another kind of source or holds an unusable address ends here
  // quietly, before the download flag goes up.
  if (!address || !sources_->formsSubscriptionAddress(*address)) co_return;
  const std::string url = *address;
  setIsDownloading(true);

  // Declared outside the try block because the choice of message at the end still needs it.
  std::optional<ProxyProfile> latest;
  std::vector<ImportedProxyNode> nodes;
  bool saved = false;
  try {
    nodes = co_await sources_->downloadSubscriptionNodes(url);
    // The new nodes go into a copy read after the download, so a name edited meanwhile is not
    // overwritten by the older one.
    latest = co_await latestCopy(profile.id);
    // Deleted or re-pointed meanwhile: those changes win; nothing is stored.
    const auto* latestAddress = latest ? subscriptionAddress(*latest) : nullptr;
    if (latestAddress && *latestAddress == url) {
      latest->availableNodes = std::move(nodes);
      latest->lastSubscriptionUpdatedAt = Timestamp::fromSystemClock(now_());
      co_await coordinator_->saveProxyProfile(*latest);
      saved = true;
    }
  } catch (const ProxyNodeLimitError&) {
    if (!self) co_return;
    setErrorMessage(L10n::localized("Failed to refresh subscription.") + " " + subscriptionNodeLimitText());
    setIsDownloading(false);
    co_return;
  } catch (...) {
    if (!self) co_return;
    setError("Failed to refresh subscription.");
    setIsDownloading(false);
    co_return;
  }
  if (!self) co_return;
  co_await loadProfiles();
  if (!self) co_return;
  // Chosen after the reload, which sets or clears the message itself. saved is true only if latest
  // held a profile, so the next branch may dereference it.
  if (!saved) {
    setError("Failed to refresh subscription.");
  } else if (latest->availableNodes.empty()) {
    setError("No proxy nodes found in this subscription.");
  } else {
    setErrorMessage(std::nullopt);
  }
  setIsDownloading(false);
}

// Works like refreshSubscription(), but compares the whole source instead of an address. A profile
// deleted or changed meanwhile is no error here.
asio::awaitable<void> ProxyProfileListViewModel::reloadClashFile(ProxyProfile profile) {
  QPointer self(this);
  if (!std::holds_alternative<ProxySource::ClashFile>(profile.source.value)) co_return;
  setIsDownloading(true);
  // Uses the model's members, so it may be called only after self was tested.
  auto fail = [&](std::exception_ptr error) {
    setErrorMessage(L10n::localized("Failed to reload configuration file: %@", {proxySourceFailureText(error)}));
    setIsDownloading(false);
  };
  try {
    // The file as stored now; a copy that changed meanwhile is left to the change.
    const auto stored = co_await latestCopy(profile.id);
    const auto* file = stored ? std::get_if<ProxySource::ClashFile>(&stored->source.value) : nullptr;
    if (file) {
      const auto source = stored->source;
      // file points into stored, which stays in the coroutine frame and so outlives this wait.
      auto nodes = co_await sources_->loadClashFileNodes(file->path);
      auto latest = co_await latestCopy(profile.id);
      if (latest && latest->source == source) {
        latest->availableNodes = std::move(nodes);
        co_await coordinator_->saveProxyProfile(*latest);
      }
    }
  } catch (...) {
    if (self) fail(std::current_exception());
    co_return;
  }
  if (!self) co_return;
  co_await loadProfiles();
  if (!self) co_return;
  setErrorMessage(std::nullopt);
  setIsDownloading(false);
}

// The order protects the password in use. Say the stored profile names reference A and a typed
// password is stored under B: after a successful save A is removed, after a failed one B is, and
// the stored profile goes on naming A.
asio::awaitable<void> ProxyProfileListViewModel::updateProfile(ProxyProfile profile,
                                                               std::optional<std::string> typedPassword) {
  QPointer self(this);
  const auto sources = sources_;
  std::optional<std::string> typedReference;
  // A blank password means that the stored one stays, and other kinds of source have none.
  if (profile.source.isManual() && typedPassword && !typedPassword->empty()) {
    try {
      typedReference = co_await storeNodePassword(std::move(*typedPassword));
    } catch (...) {
      if (self) setError("Failed to store node credentials in Keychain.");
      co_return;
    }
    if (!self) co_return;
  }

  std::optional<std::string> removeOnSuccess;
  bool saved = true;
  try {
    // Merged onto the copy stored now: the nodes, schedule and active node stored meanwhile stay, a subscription
    // keeps its download time while its address stays the same, and a node keeps the password stored now.
    if (auto latest = co_await latestCopy(profile.id)) {
      // This and the stored reference are taken now, because latest is moved from just below.
      const bool sameSource = latest->source == profile.source;
      const auto* storedSettings = latest->source.manualSettings();
      const auto storedReference = storedSettings ? storedSettings->passwordReference : std::nullopt;
      auto merged = std::move(*latest);
      merged.name = profile.name;
      merged.source = profile.source;
      if (!sameSource) merged.lastSubscriptionUpdatedAt = profile.lastSubscriptionUpdatedAt;
      if (auto* settings = std::get_if<ManualProxySettings>(&merged.source.value)) {
        // The reference inside the given profile is passed over on purpose: it may date from
        // before another password change, while the stored one is current.
        settings->passwordReference = typedReference ? typedReference : storedReference;
        if (typedReference && isProxyCredentialReference(storedReference)) removeOnSuccess = storedReference;
      }
      profile = std::move(merged);
    } else if (auto* settings = std::get_if<ManualProxySettings>(&profile.source.value); settings && typedReference) {
      // No stored profile has this id, so the given one is saved as it stands, with the reference
      // of a typed password put in.
      settings->passwordReference = typedReference;
    }
    co_await coordinator_->saveProxyProfile(profile);
  } catch (...) {
    saved = false;
  }
  if (!saved) {
    // Does nothing when no password was typed, since there is no reference then.
    co_await removeNodePassword(sources, typedReference);
    if (self) setError("Failed to update profile.");
    co_return;
  }
  // Runs only once the profile naming the new password is stored, and before the test for the
  // model, so the replaced password goes even if the model has.
  co_await removeNodePassword(sources, removeOnSuccess);
  if (!self) co_return;
  co_await loadProfiles();
  if (!self) co_return;
  setErrorMessage(std::nullopt);
}

asio::awaitable<NodePingResult> ProxyProfileListViewModel::measureNodeLatency(Uuid profileID, std::string nodeName) {
  // The node list as stored now: a refresh may have added the node since the pane was built.
  auto latest = co_await latestCopy(profileID);
  // Failures reach the caller as exceptions; unlike the operations above, this one leaves the
  // model's error text alone.
  if (!latest) throw std::runtime_error(L10n::localized("Failed to load proxy profiles."));
  co_return co_await coordinator_->measureNodeLatency(std::move(*latest), std::move(nodeName));
}

asio::awaitable<void> ProxyProfileListViewModel::deleteProfile(Uuid id) {
  QPointer self(this);
  const auto sources = sources_;
  // Copied before the deletion, because afterwards nothing would tell which password or file
  // belonged to the profile. A profile that is not listed is still deleted, but without this
  // cleanup.
  const auto listed = profile(id);
  try {
    co_await coordinator_->deleteProxyProfile(id);
  } catch (...) {
    if (self) setError("Failed to delete profile.");
    co_return;
  }
  // Comes after the deletion, so a profile that could not be deleted keeps its password or file.
  if (listed) {
    if (const auto* settings = listed->source.manualSettings(); settings && settings->passwordReference) {
      co_await removeNodePassword(sources, settings->passwordReference);
    } else if (const auto* file = std::get_if<ProxySource::ClashFile>(&listed->source.value)) {
      co_await sources->removeClashFileCopy(file->path);
    }
  }
  if (!self) co_return;
  co_await loadProfiles();
  if (!self) co_return;
  setErrorMessage(std::nullopt);
}

// The reference is returned only once the password is saved; if saving throws, the caller receives
// none.
asio::awaitable<std::string> ProxyProfileListViewModel::storeNodePassword(std::string password) {
  auto reference = makeProxyCredentialReference();
  co_await sources_->saveNodePassword(std::move(password), reference);
  co_return reference;
}

// Not a coroutine itself: it returns the one made by removeNodePassword(), which holds its own
// share of the sources and does not need the model while it runs.
asio::awaitable<void> ProxyProfileListViewModel::deleteNodePassword(std::optional<std::string> reference) {
  return removeNodePassword(sources_, std::move(reference));
}

}  // namespace tolvanic
