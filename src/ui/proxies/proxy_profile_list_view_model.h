#pragma once
// The stored proxy profiles as the Settings window shows and changes them: the list, the text of the last failure
// or notice, and a busy flag for downloads. Every change goes through the coordinator's face and is followed by a
// reload of the whole list, so the list always shows what is stored.
//
// Contract:
// - Lives on the GUI thread; its operations are coroutines run there (launch() starts one as a detached GUI task).
//   Operations are not serialised: two may overlap, and the last reload to finish decides the list.
// - A setter stores an equal value without a signal. Only the password helpers report failure to their caller;
//   every other failure lands in errorMessage, as a localised text.
// - A typed password is its own argument, never part of a profile: it is stored in the credential store under a
//   fresh "proxy-profile:<UUID>" reference before the profile is saved, removed again when the save fails, and the
//   reference it replaces is removed only after the save succeeded. A reference that does not start with that
//   prefix is never sent to the credential store.
// - Every operation on a profile reads the profile as stored now, whatever copy its caller holds: edits are merged
//   onto it (a schedule, active node or password stored meanwhile is kept), a refresh downloads the address stored
//   now, a reload reads the file stored now, and a latency test sends the node list stored now.
// - Continuations after the model is gone do nothing.

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "async/clock.h"
#include "common/uuid.h"
#include "coordinator_faces/prototype_coordinating.h"
#include "coordinator_faces/proxy_source_access.h"
#include "domain/node_ping_result.h"
#include "domain/proxy_profile.h"
#include "ui/support/gui_executor.h"

namespace tolvanic {

inline constexpr std::string_view proxyCredentialReferencePrefix = "proxy-profile:";

/// "proxy-profile:" followed by a fresh random UUID in upper case (50 characters).
std::string makeProxyCredentialReference();
bool isProxyCredentialReference(const std::optional<std::string>& text);

class ProxyProfileListViewModel : public QObject {
  Q_OBJECT

 public:
  ProxyProfileListViewModel(std::shared_ptr<PrototypeCoordinating> coordinator,
                            std::shared_ptr<ProxySourceAccess> sources, NowFunction now, GuiExecutor gui,
                            QObject* parent = nullptr);
  ~ProxyProfileListViewModel() override;

  const std::vector<ProxyProfile>& profiles() const { return profiles_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  bool isDownloading() const { return isDownloading_; }
  /// The window writes it too: the file chooser's failure, and none when its alert closes.
  void setErrorMessage(std::optional<std::string> message);

  /// The first listed profile with that id.
  std::optional<ProxyProfile> profile(const Uuid& id) const;

  /// Starts `operation(*this)` as a GUI task that outlives its caller.
  void launch(std::function<asio::awaitable<void>(ProxyProfileListViewModel&)> operation);

  asio::awaitable<void> loadProfiles();
  /// The new profile's id (also when its download failed and it was saved with no nodes), none when nothing was
  /// added.
  asio::awaitable<std::optional<Uuid>> addSubscription(std::string name, std::string urlText);
  /// The new profile's id, none when nothing was added.
  asio::awaitable<std::optional<Uuid>> importClashFile(std::string name, std::filesystem::path file);
  /// The new node's id, none when nothing was added.
  asio::awaitable<std::optional<Uuid>> addManualNode(std::string name, std::string host, std::int64_t port,
                                                     std::optional<std::string> username,
                                                     std::optional<std::string> password);
  asio::awaitable<void> refreshSubscription(ProxyProfile profile);
  asio::awaitable<void> reloadClashFile(ProxyProfile profile);
  /// `typedPassword`, when not empty, replaces a manual node's stored password; otherwise the node keeps the one
  /// stored now, whatever reference `profile` carries.
  asio::awaitable<void> updateProfile(ProxyProfile profile, std::optional<std::string> typedPassword);
  asio::awaitable<void> deleteProfile(Uuid id);
  /// Measures one node of the profile as stored now; fails when the profile is gone or the measurement fails.
  asio::awaitable<NodePingResult> measureNodeLatency(Uuid profileID, std::string nodeName);

  /// A new reference under which `password` is now stored; fails with the credential store's error.
  asio::awaitable<std::string> storeNodePassword(std::string password);
  /// Removes a stored password; an absent value or one without the prefix is left alone. Never fails.
  asio::awaitable<void> deleteNodePassword(std::optional<std::string> reference);

 signals:
  void profilesChanged();
  void errorMessageChanged();
  void isDownloadingChanged();

 private:
  void setProfiles(std::vector<ProxyProfile> profiles);
  void setIsDownloading(bool downloading);
  void setError(std::string_view key);
  // The latest stored copy of a profile; none when it is gone. Fails when the store cannot be read.
  asio::awaitable<std::optional<ProxyProfile>> latestCopy(Uuid id);

  std::shared_ptr<PrototypeCoordinating> coordinator_;
  std::shared_ptr<ProxySourceAccess> sources_;
  NowFunction now_;
  GuiExecutor gui_;
  std::vector<ProxyProfile> profiles_;
  std::optional<std::string> errorMessage_;
  bool isDownloading_ = false;
};

}  // namespace tolvanic
