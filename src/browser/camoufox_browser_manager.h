#pragma once
// Names (README): `Camoufox…` is the account browser, which runs Debian's Chromium.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "async/actor.h"
#include "async/async_event.h"
#include "async/async_queue.h"
#include "async/clock.h"
#include "async/task.h"
#include "browser/browser_manager_error.h"
#include "browser/browser_process_controller.h"
#include "browser/browser_runtime_directory.h"
#include "browser/browser_runtime_installer.h"
#include "browser/browser_session_controlling.h"

namespace tolvanic {

// Owns every account's browser: at most one launcher per account, its snapshot, its subscribers and
// its pending app-password reads.
//
// Ordering: a launcher's events and its end reach the manager through one queue per session, so the
// end is handled after every event the launcher wrote before it, and a `ready` that comes after the
// end never makes an ended browser look ready. A stale launcher's end never touches a later session.
// Every app-password read ends exactly once: whoever removes its request resumes it.
class CamoufoxBrowserManager final : public Actor,
                                     public BrowserSessionControlling,
                                     public std::enable_shared_from_this<CamoufoxBrowserManager> {
 public:
  // Gives the account's current route; throws BrowserManagerError (egressResolution) for a refusal.
  using EgressResolver = std::function<asio::awaitable<BrowserEgress>(Uuid)>;

  struct Settings {
    std::chrono::nanoseconds readyTimeout = std::chrono::seconds(90);
    std::chrono::nanoseconds appPasswordImportTimeout = std::chrono::seconds(10);
    // What the app-password time-out sleeps on (absent: `sleeper`); the running application passes one that keeps
    // counting while the machine is suspended. Must outlive the manager.
    Sleeper* appPasswordSleeper = nullptr;
  };

  // `sleeper` must outlive the manager; the ready time-out and the waits for a change sleep on it.
  static std::shared_ptr<CamoufoxBrowserManager> make(const asio::any_io_executor& executor,
                                                      BrowserRuntimeDirectory layout,
                                                      std::shared_ptr<BrowserRuntimeManaging> installer,
                                                      std::shared_ptr<BrowserProcessControlling> controller,
                                                      EgressResolver egressResolver, Settings settings,
                                                      Sleeper& sleeper);

  asio::awaitable<BrowserEgress> resolveEgress(Uuid accountID) override;
  asio::awaitable<void> openSession(std::string url, Uuid accountID) override;
  asio::awaitable<void> reloadEgress(Uuid accountID) override;
  asio::awaitable<std::optional<BrowserSessionSnapshot>> snapshot(Uuid accountID) override;
  asio::awaitable<BrowserEventStream> events(Uuid accountID) override;
  asio::awaitable<void> send(BrowserCommand command, Uuid accountID) override;
  asio::awaitable<void> closeSession(Uuid accountID) override;
  asio::awaitable<void> deleteBrowserData(Uuid accountID) override;
  asio::awaitable<std::string> readSelectedGoogleAppPassword(Uuid accountID, CancellationToken token) override;

  // The accounts with a session, in the order of their upper-case UUID text.
  asio::awaitable<std::vector<Uuid>> sessionAccountIDs();
  // Closes every session at once (not one after another), so shutdown takes one stop's bound, not one
  // per session. Launches still without a session are left alone.
  asio::awaitable<void> closeAllSessions();
  // The number of current subscribers of the account.
  asio::awaitable<std::size_t> subscriberCount(Uuid accountID);

 private:
  struct ProcessEnd {
    std::int32_t processIdentifier = 0;
    std::int32_t status = 0;
  };
  using SessionItem = std::variant<BrowserEvent, ProcessEnd>;
  using SessionQueue = AsyncQueue<SessionItem>;

  struct ManagedSession {
    BrowserSessionProcess process;
    BrowserSessionSnapshot snapshot;
    std::shared_ptr<SessionQueue> eventContinuation;
    Task<void> eventConsumer;
    bool terminating = false;
    // The route the browser goes through stays in use until its process ends.
    std::shared_ptr<const void> routeHold;
  };

  // The password, or the failure that ends the read.
  using AppPasswordOutcome = std::variant<std::string, std::exception_ptr>;
  struct AppPasswordRequest {
    Uuid accountID;
    std::shared_ptr<AsyncQueue<AppPasswordOutcome>> continuation;
    Task<void> timeout;
  };

  CamoufoxBrowserManager(const asio::any_io_executor& executor, BrowserRuntimeDirectory layout,
                         std::shared_ptr<BrowserRuntimeManaging> installer,
                         std::shared_ptr<BrowserProcessControlling> controller, EgressResolver egressResolver,
                         Settings settings, Sleeper& sleeper);

  friend asio::awaitable<void> consumeSessionItems(std::weak_ptr<CamoufoxBrowserManager> weak,
                                                   std::shared_ptr<SessionQueue> queue, Uuid accountID,
                                                   std::int32_t processIdentifier, CancellationToken token);
  friend asio::awaitable<void> expireAppPasswordRequest(std::weak_ptr<CamoufoxBrowserManager> weak, Uuid requestID,
                                                        std::chrono::nanoseconds limit, Sleeper* sleeper,
                                                        CancellationToken token);

  // Everything below runs on the strand.
  asio::awaitable<void> ensureRuntimeInstalled();
  asio::awaitable<void> openSessionOnStrand(std::string url, Uuid accountID);
  // Installs the runtime when missing, then starts the account's browser or opens the page in a tab of the running one.
  asio::awaitable<void> openOrReuseSession(std::string url, Uuid accountID);
  asio::awaitable<void> startSession(std::string url, Uuid accountID);
  asio::awaitable<void> launchSession(std::string url, Uuid accountID);
  asio::awaitable<void> reloadEgressOnStrand(Uuid accountID);
  asio::awaitable<void> waitUntilReady(Uuid accountID);
  // Ends when the session is ready; throws what its start came to otherwise. Waits for changes on `token`.
  asio::awaitable<void> watchUntilReady(Uuid accountID, CancellationToken token);
  // Until the next change of any session or launch, or until `deadline`.
  asio::awaitable<void> waitForChange(std::chrono::nanoseconds limit);
  void noteChange();

  asio::awaitable<void> handleItem(SessionItem item, Uuid accountID, std::int32_t processIdentifier);
  void handleEvent(BrowserEvent event, Uuid accountID, std::int32_t processIdentifier);
  void handleProcessExit(std::int32_t processIdentifier, std::int32_t status);
  void publishEvent(const BrowserEvent& event, const Uuid& accountID);
  void publishError(const std::string& prefix, const std::exception_ptr& error, const Uuid& accountID);
  void discardSession(Uuid accountID);
  asio::awaitable<void> terminateSession(Uuid accountID);
  void abandonSessionForRelaunch(Uuid accountID);
  // Drops the record and stops its event consumer; the session's process identifier, if any.
  std::optional<std::int32_t> dropSession(const Uuid& accountID);
  void removeSubscriber(Uuid accountID, Uuid subscriberID);
  asio::awaitable<void> sendOnStrand(BrowserCommand command, Uuid accountID);
  asio::awaitable<void> closeSessionOnStrand(Uuid accountID);
  asio::awaitable<std::string> readAppPasswordOnStrand(Uuid accountID, CancellationToken token);
  asio::awaitable<void> expireRequest(Uuid requestID);
  void completeAppPasswordRequest(const BrowserEvent::GoogleAppPassword& answer, const Uuid& accountID);
  void failAppPasswordRequests(const Uuid& accountID);
  // Removes the request and resumes its caller with `outcome`; false when it had already ended.
  bool finishAppPasswordRequest(const Uuid& requestID, AppPasswordOutcome outcome);

  const BrowserRuntimeDirectory layout_;
  const std::shared_ptr<BrowserRuntimeManaging> installer_;
  const std::shared_ptr<BrowserProcessControlling> controller_;
  const EgressResolver egressResolver_;
  const Settings settings_;
  Sleeper& sleeper_;

  std::map<Uuid, ManagedSession> sessions_;
  std::map<std::int32_t, Uuid> accountIDByPID_;
  std::set<Uuid> inFlightLaunches_;
  std::set<Uuid> pendingShutdownAccountIDs_;
  std::map<Uuid, std::map<Uuid, std::shared_ptr<AsyncQueue<BrowserEvent>>>> subscribersByAccount_;
  std::map<Uuid, AppPasswordRequest> appPasswordRequests_;
  // Set and replaced on every change that a wait for readiness may be waiting for.
  std::shared_ptr<AsyncEvent> changed_ = std::make_shared<AsyncEvent>();
};

}  // namespace tolvanic
