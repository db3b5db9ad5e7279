#include "browser/camoufox_browser_manager.h"

#include <asio/post.hpp>

#include <filesystem>
#include <system_error>

#include "async/attempt.h"
#include "async/timeout.h"
#include "domain/gmail_app_password.h"
#include "proxy/private_files.h"

namespace tolvanic {
namespace {

constexpr std::size_t kLogTailBytes = 4096;
constexpr std::int64_t kFramesPerSecond = 12;

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown error";
  }
}

std::exception_ptr importFailure(BrowserAppPasswordImportError reason) {
  return std::make_exception_ptr(BrowserAppPasswordImportFailure(reason));
}

// The page a relaunch reopens: the current address, else the active tab's, else a blank page.
std::string pageToReopen(const BrowserSessionSnapshot& snapshot) {
  std::string page;
  if (snapshot.currentURL) {
    page = *snapshot.currentURL;
  } else {
    for (const auto& tab : snapshot.pages) {
      if (tab.index == snapshot.activeIndex) {
        page = tab.url;
        break;
      }
    }
  }
  const auto colon = page.find(':');
  if (page.empty() || colon == 0 || colon == std::string::npos) return "about:blank";
  return page;
}

}  // namespace

asio::awaitable<void> consumeSessionItems(std::weak_ptr<CamoufoxBrowserManager> weak,
                                          std::shared_ptr<CamoufoxBrowserManager::SessionQueue> queue, Uuid accountID,
                                          std::int32_t processIdentifier, CancellationToken token) {
  for (;;) {
    auto item = co_await queue->pop(token);
    if (!item) co_return;
    auto manager = weak.lock();
    if (!manager) co_return;
    co_await manager->runOnStrand(&CamoufoxBrowserManager::handleItem, std::move(*item), accountID, processIdentifier);
  }
}

asio::awaitable<void> expireAppPasswordRequest(std::weak_ptr<CamoufoxBrowserManager> weak, Uuid requestID,
                                               std::chrono::nanoseconds limit, Sleeper* sleeper,
                                               CancellationToken token) {
  co_await sleeper->sleep(limit, token);
  auto manager = weak.lock();
  if (!manager) co_return;
  co_await manager->runOnStrand(&CamoufoxBrowserManager::expireRequest, requestID);
}

CamoufoxBrowserManager::CamoufoxBrowserManager(const asio::any_io_executor& executor, BrowserRuntimeDirectory layout,
                                               std::shared_ptr<BrowserRuntimeManaging> installer,
                                               std::shared_ptr<BrowserProcessControlling> controller,
                                               EgressResolver egressResolver, Settings settings, Sleeper& sleeper)
    : Actor(executor),
      layout_(std::move(layout)),
      installer_(std::move(installer)),
      controller_(std::move(controller)),
      egressResolver_(std::move(egressResolver)),
      settings_(settings),
      sleeper_(sleeper) {}

std::shared_ptr<CamoufoxBrowserManager> CamoufoxBrowserManager::make(
    const asio::any_io_executor& executor, BrowserRuntimeDirectory layout,
    std::shared_ptr<BrowserRuntimeManaging> installer, std::shared_ptr<BrowserProcessControlling> controller,
    EgressResolver egressResolver, Settings settings, Sleeper& sleeper) {
  return std::shared_ptr<CamoufoxBrowserManager>(
      new CamoufoxBrowserManager(executor, std::move(layout), std::move(installer), std::move(controller),
                                 std::move(egressResolver), settings, sleeper));
}

// ---- public faces: each hops onto the strand ----

asio::awaitable<BrowserEgress> CamoufoxBrowserManager::resolveEgress(Uuid accountID) {
  auto self = shared_from_this();
  co_return co_await egressResolver_(accountID);
}

asio::awaitable<void> CamoufoxBrowserManager::openSession(std::string url, Uuid accountID) {
  return runOnStrand(&CamoufoxBrowserManager::openSessionOnStrand, std::move(url), accountID);
}

asio::awaitable<void> CamoufoxBrowserManager::reloadEgress(Uuid accountID) {
  return runOnStrand(&CamoufoxBrowserManager::reloadEgressOnStrand, accountID);
}

asio::awaitable<std::optional<BrowserSessionSnapshot>> CamoufoxBrowserManager::snapshot(Uuid accountID) {
  auto self = shared_from_this();
  return callOnStrand([self, accountID]() -> std::optional<BrowserSessionSnapshot> {
    auto found = self->sessions_.find(accountID);
    if (found == self->sessions_.end()) return std::nullopt;
    return found->second.snapshot;
  });
}

asio::awaitable<std::vector<Uuid>> CamoufoxBrowserManager::sessionAccountIDs() {
  auto self = shared_from_this();
  return callOnStrand([self] {
    // Uuid orders like its upper-case text.
    std::vector<Uuid> ids;
    for (const auto& [id, session] : self->sessions_) ids.push_back(id);
    return ids;
  });
}

asio::awaitable<std::size_t> CamoufoxBrowserManager::subscriberCount(Uuid accountID) {
  auto self = shared_from_this();
  return callOnStrand([self, accountID]() -> std::size_t {
    auto found = self->subscribersByAccount_.find(accountID);
    return found == self->subscribersByAccount_.end() ? 0 : found->second.size();
  });
}

asio::awaitable<BrowserEventStream> CamoufoxBrowserManager::events(Uuid accountID) {
  auto self = shared_from_this();
  return callOnStrand([self, accountID] {
    const Uuid subscriberID = Uuid::random();
    auto queue = std::make_shared<AsyncQueue<BrowserEvent>>(kBufferedBrowserEvents);
    self->subscribersByAccount_[accountID][subscriberID] = queue;
    std::weak_ptr<CamoufoxBrowserManager> weak = self;
    auto onEnd = [weak, accountID, subscriberID] {
      if (auto manager = weak.lock())
        asio::post(manager->strand(),
                   [manager, accountID, subscriberID] { manager->removeSubscriber(accountID, subscriberID); });
    };
    return BrowserEventStream(std::move(queue), std::move(onEnd));
  });
}

asio::awaitable<void> CamoufoxBrowserManager::send(BrowserCommand command, Uuid accountID) {
  return runOnStrand(&CamoufoxBrowserManager::sendOnStrand, std::move(command), accountID);
}

asio::awaitable<void> CamoufoxBrowserManager::closeSession(Uuid accountID) {
  return runOnStrand(&CamoufoxBrowserManager::closeSessionOnStrand, accountID);
}

asio::awaitable<void> CamoufoxBrowserManager::closeAllSessions() {
  auto self = shared_from_this();
  auto ids = co_await sessionAccountIDs();
  const CancellationToken never;
  std::vector<Task<void>> closing;
  for (const auto& id : ids) {
    auto close = [self, id]() { return self->closeSession(id); };
    closing.push_back(spawn(strand().get_inner_executor(), never, std::move(close)));
  }
  for (auto& task : closing) co_await task.result();
}

asio::awaitable<void> CamoufoxBrowserManager::deleteBrowserData(Uuid accountID) {
  auto self = shared_from_this();
  co_await closeSession(accountID);
  std::error_code ignored;
  std::filesystem::remove_all(layout_.profileDirectory(accountID), ignored);
  std::filesystem::remove(layout_.fingerprintFile(accountID), ignored);
  std::filesystem::remove(layout_.logFile(accountID), ignored);
}

asio::awaitable<std::string> CamoufoxBrowserManager::readSelectedGoogleAppPassword(Uuid accountID,
                                                                                   CancellationToken token) {
  return runOnStrand(&CamoufoxBrowserManager::readAppPasswordOnStrand, accountID, std::move(token));
}

// ---- launch ----

asio::awaitable<void> CamoufoxBrowserManager::ensureRuntimeInstalled() {
  if (co_await installer_->isRuntimeInstalled()) co_return;
  std::optional<BrowserRuntimeInstallerError> failure;
  try {
    co_await installer_->installRuntime(false);
  } catch (const BrowserRuntimeInstallerError& error) {
    failure = error;
  }
  if (failure) throw BrowserManagerError::runtimeInstallFailed(failure->what());
}

asio::awaitable<void> CamoufoxBrowserManager::openSessionOnStrand(std::string url, Uuid accountID) {
  auto open = openOrReuseSession(url, accountID);
  const auto opened = co_await attempt(std::move(open));
  const auto& failure = opened.error;
  if (failure) {
    publishError("openLink failed: ", failure, accountID);
    std::rethrow_exception(failure);
  }
}

asio::awaitable<void> CamoufoxBrowserManager::openOrReuseSession(std::string url, Uuid accountID) {
  co_await ensureRuntimeInstalled();
  auto found = sessions_.find(accountID);
  if (found == sessions_.end()) {
    co_await startSession(url, accountID);
  } else if (found->second.snapshot.exitCode) {
    abandonSessionForRelaunch(accountID);
    co_await startSession(url, accountID);
  } else {
    co_await waitUntilReady(accountID);
    if (auto live = sessions_.find(accountID); live != sessions_.end()) live->second.snapshot.currentURL = url;
    BrowserCommand openInNewTab{BrowserCommand::Open{url, true}};  // named (g++ 12 rule)
    co_await sendOnStrand(std::move(openInNewTab), accountID);
  }
}

asio::awaitable<void> CamoufoxBrowserManager::startSession(std::string url, Uuid accountID) {
  if (inFlightLaunches_.contains(accountID)) {
    // Another caller is starting this browser: open the page in a new tab of it.
    co_await waitUntilReady(accountID);
    BrowserCommand openInNewTab{BrowserCommand::Open{url, true}};  // named (g++ 12 rule)
    co_await sendOnStrand(std::move(openInNewTab), accountID);
    co_return;
  }
  inFlightLaunches_.insert(accountID);
  auto launch = launchSession(url, accountID);
  const auto launched = co_await attempt(std::move(launch));
  const auto& failure = launched.error;
  inFlightLaunches_.erase(accountID);
  pendingShutdownAccountIDs_.erase(accountID);  // a close the launch did not see any more is spent
  noteChange();
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> CamoufoxBrowserManager::launchSession(std::string url, Uuid accountID) {
  if (pendingShutdownAccountIDs_.erase(accountID)) throw BrowserManagerError::cancelled(accountID);
  BrowserEgress egress = co_await egressResolver_(accountID);
  if (pendingShutdownAccountIDs_.erase(accountID)) throw BrowserManagerError::cancelled(accountID);
  // Held by the session alone; a launch that fails gives it back.
  auto routeHold = std::move(egress.routeHold);
  egress.routeHold = nullptr;

  const auto profile = layout_.profileDirectory(accountID);
  const auto fingerprint = layout_.fingerprintFile(accountID);
  for (const auto& folder : {profile, fingerprint.parent_path()}) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw BrowserManagerError::launchFailed("profile directory creation failed: " + error.message());
  }
  BrowserSessionDescriptor descriptor{accountID, profile.string(), fingerprint.string(), egress, kFramesPerSecond};

  auto queue = std::make_shared<SessionQueue>();
  BrowserEventCallback onEvent = [queue](BrowserEvent event) { queue->push(SessionItem{std::move(event)}); };
  // The end goes through the same queue as the events, after them. Once the session is gone the queue is
  // closed and the end is dropped.
  BrowserExitCallback onExit = [queue](BrowserSessionProcess process, std::int32_t status) {
    queue->push(SessionItem{ProcessEnd{process.processIdentifier, status}});
  };
  std::optional<BrowserSessionProcess> process;
  std::optional<std::string> controllerFailure;
  try {
    process = co_await controller_->launch(descriptor, url, std::move(onEvent), std::move(onExit));
  } catch (const BrowserProcessControllerError& error) {
    controllerFailure = error.what();
  }
  if (controllerFailure) {
    queue->close();
    throw BrowserManagerError::launchFailed(*controllerFailure);
  }

  const auto pid = process->processIdentifier;
  BrowserSessionSnapshot snapshot;
  snapshot.egress = egress;
  ManagedSession session{std::move(*process), std::move(snapshot), queue, Task<void>{}, false, std::move(routeHold)};
  std::weak_ptr<CamoufoxBrowserManager> weak = shared_from_this();
  auto consume = [weak, queue, accountID, pid](CancellationToken token) {
    return consumeSessionItems(weak, queue, accountID, pid, std::move(token));
  };
  const CancellationToken never;
  session.eventConsumer = spawn(strand().get_inner_executor(), never, std::move(consume));
  sessions_.insert_or_assign(accountID, std::move(session));
  accountIDByPID_[pid] = accountID;
  noteChange();

  if (pendingShutdownAccountIDs_.erase(accountID)) {
    co_await terminateSession(accountID);
    throw BrowserManagerError::cancelled(accountID);
  }
  auto readiness = waitUntilReady(accountID);
  const auto ready = co_await attempt(std::move(readiness));
  if (const auto& notReady = ready.error) {
    co_await controller_->terminate(pid);
    if (auto current = sessions_.find(accountID);
        current != sessions_.end() && current->second.process.processIdentifier == pid)
      discardSession(accountID);
    std::rethrow_exception(notReady);
  }
}

asio::awaitable<void> CamoufoxBrowserManager::waitUntilReady(Uuid accountID) {
  auto untilReady = [this, accountID](CancellationToken token) { return watchUntilReady(accountID, token); };
  auto bounded = withTimeout(std::move(untilReady), settings_.readyTimeout, sleeper_);  // named (g++ 12 rule)
  try {
    co_await std::move(bounded);
  } catch (const TimeoutError&) {
    throw BrowserManagerError::launchTimeout(accountID);
  }
}

asio::awaitable<void> CamoufoxBrowserManager::watchUntilReady(Uuid accountID, CancellationToken token) {
  for (;;) {
    if (auto found = sessions_.find(accountID); found != sessions_.end()) {
      const auto& snapshot = found->second.snapshot;
      if (snapshot.ready) co_return;
      if (snapshot.exitCode) {
        auto tail =
            snapshot.lastError ? *snapshot.lastError : readFileTail(found->second.process.logPath, kLogTailBytes);
        throw BrowserManagerError::processExitedDuringStartup(accountID, *snapshot.exitCode, tail);
      }
    } else if (!inFlightLaunches_.contains(accountID)) {
      throw BrowserManagerError::launchFailed("session disappeared before becoming ready");
    } else if (pendingShutdownAccountIDs_.erase(accountID)) {
      // Closed while starting: give up now rather than wait out the time-out for a browser that is gone.
      throw BrowserManagerError::cancelled(accountID);
    }
    auto changed = changed_;
    co_await changed->wait(token);
  }
}

asio::awaitable<void> CamoufoxBrowserManager::waitForChange(std::chrono::nanoseconds limit) {
  auto changed = changed_;
  auto wait = [changed](CancellationToken token) { return changed->wait(std::move(token)); };
  try {
    co_await withTimeout(std::move(wait), limit, sleeper_);
  } catch (const TimeoutError&) {
  }
}

void CamoufoxBrowserManager::noteChange() {
  auto changed = std::exchange(changed_, std::make_shared<AsyncEvent>());
  changed->set();
}

asio::awaitable<void> CamoufoxBrowserManager::reloadEgressOnStrand(Uuid accountID) {
  if (inFlightLaunches_.contains(accountID)) {
    co_await waitUntilReady(accountID);
    while (inFlightLaunches_.contains(accountID)) co_await waitForChange(settings_.readyTimeout);
  }
  auto found = sessions_.find(accountID);
  if (found == sessions_.end() || found->second.snapshot.exitCode) co_return;
  const std::string page = pageToReopen(found->second.snapshot);

  inFlightLaunches_.insert(accountID);
  BrowserCommand shutdown{BrowserCommand::Shutdown{}};  // named (g++ 12 rule)
  co_await sendOnStrand(std::move(shutdown), accountID);
  co_await terminateSession(accountID);
  auto relaunch = launchSession(page, accountID);
  const auto relaunched = co_await attempt(std::move(relaunch));
  if (relaunched.error) publishError("egress reload failed: ", relaunched.error, accountID);
  inFlightLaunches_.erase(accountID);
  pendingShutdownAccountIDs_.erase(accountID);
  noteChange();
  if (relaunched.error) std::rethrow_exception(relaunched.error);
}

// ---- events ----

asio::awaitable<void> CamoufoxBrowserManager::handleItem(SessionItem item, Uuid accountID,
                                                         std::int32_t processIdentifier) {
  if (auto* event = std::get_if<BrowserEvent>(&item)) {
    handleEvent(std::move(*event), accountID, processIdentifier);
  } else {
    const auto& end = std::get<ProcessEnd>(item);
    handleProcessExit(end.processIdentifier, end.status);
  }
  co_return;
}

void CamoufoxBrowserManager::handleEvent(BrowserEvent event, Uuid accountID, std::int32_t processIdentifier) {
  auto found = sessions_.find(accountID);
  if (found == sessions_.end() || found->second.process.processIdentifier != processIdentifier) return;
  if (const auto* answer = std::get_if<BrowserEvent::GoogleAppPassword>(&event.value)) {
    completeAppPasswordRequest(*answer, accountID);
    return;
  }
  if (std::holds_alternative<BrowserEvent::Exit>(event.value)) failAppPasswordRequests(accountID);
  // Looked up again: failing the requests resumed their callers, which may not run before we return but
  // keep the rule of never holding a reference across a call that may change the map.
  found = sessions_.find(accountID);
  auto& snapshot = found->second.snapshot;
  struct Apply {
    BrowserSessionSnapshot& s;
    bool operator()(const BrowserEvent::Startup& e) const {
      s.startupStage = e.stage;
      s.ready = false;
      if (e.stage == BrowserStartupStage::loadingFingerprint) {
        s.latestFrame.reset();
        s.frameViewport.reset();
      }
      return true;
    }
    bool operator()(const BrowserEvent::Ready&) const {
      // An ended launcher is never reported ready, whatever it wrote last.
      if (s.exitCode) return false;
      s.startupStage = BrowserStartupStage::renderingPage;
      s.ready = true;
      return true;
    }
    bool operator()(const BrowserEvent::Frame& e) const {
      s.latestFrame = e.imageData;
      s.frameViewport = BrowserViewport{e.width, e.height};
      return true;
    }
    bool operator()(const BrowserEvent::Url& e) const {
      if (e.index == s.activeIndex) s.currentURL = e.url;
      return true;
    }
    bool operator()(const BrowserEvent::Title& e) const {
      if (e.index == s.activeIndex) s.currentTitle = e.title;
      return true;
    }
    bool operator()(const BrowserEvent::LoadState& e) const {
      if (e.index == s.activeIndex) s.isLoading = e.loading;
      return true;
    }
    bool operator()(const BrowserEvent::Pages& e) const {
      s.pages = e.pages;
      s.activeIndex = e.active;
      for (const auto& page : e.pages) {
        if (page.index == e.active) {
          s.currentURL = page.url;
          s.currentTitle = page.title;
          break;
        }
      }
      return true;
    }
    bool operator()(const BrowserEvent::Dialog&) const { return true; }
    bool operator()(const BrowserEvent::GoogleAppPassword&) const { return false; }
    bool operator()(const BrowserEvent::Error& e) const {
      s.lastError = e.message;
      return true;
    }
    bool operator()(const BrowserEvent::Exit& e) const {
      if (!s.exitCode) {
        s.exitCode = e.code;
        s.ready = false;
      }
      return true;
    }
  };
  if (!std::visit(Apply{snapshot}, event.value)) return;
  publishEvent(event, accountID);
  noteChange();
}

void CamoufoxBrowserManager::handleProcessExit(std::int32_t processIdentifier, std::int32_t status) {
  auto owner = accountIDByPID_.find(processIdentifier);
  if (owner == accountIDByPID_.end()) return;
  const Uuid accountID = owner->second;
  accountIDByPID_.erase(owner);
  auto found = sessions_.find(accountID);
  if (found == sessions_.end() || found->second.process.processIdentifier != processIdentifier) return;
  failAppPasswordRequests(accountID);
  found = sessions_.find(accountID);
  auto& snapshot = found->second.snapshot;
  if (!snapshot.exitCode) {
    snapshot.exitCode = status;
    snapshot.ready = false;
  }
  const std::int32_t code = *snapshot.exitCode;
  const bool terminating = found->second.terminating;
  found->second.routeHold.reset();  // an ended browser no longer uses its route
  publishEvent(BrowserEvent{BrowserEvent::Exit{code}}, accountID);
  if (terminating) discardSession(accountID);
  noteChange();
}

void CamoufoxBrowserManager::publishEvent(const BrowserEvent& event, const Uuid& accountID) {
  auto found = subscribersByAccount_.find(accountID);
  if (found == subscribersByAccount_.end()) return;
  for (const auto& [id, queue] : found->second) queue->push(event);
}

void CamoufoxBrowserManager::publishError(const std::string& prefix, const std::exception_ptr& error,
                                          const Uuid& accountID) {
  publishEvent(BrowserEvent{BrowserEvent::Error{prefix + describe(error)}}, accountID);
}

void CamoufoxBrowserManager::removeSubscriber(Uuid accountID, Uuid subscriberID) {
  auto found = subscribersByAccount_.find(accountID);
  if (found == subscribersByAccount_.end()) return;
  found->second.erase(subscriberID);
  if (found->second.empty()) subscribersByAccount_.erase(found);
}

// ---- dropping sessions ----

std::optional<std::int32_t> CamoufoxBrowserManager::dropSession(const Uuid& accountID) {
  auto found = sessions_.find(accountID);
  if (found == sessions_.end()) return std::nullopt;
  auto session = std::move(found->second);
  sessions_.erase(found);
  const auto pid = session.process.processIdentifier;
  // A dropped session's launcher is no one's any more: its end, should it still come, changes nothing.
  if (auto owner = accountIDByPID_.find(pid); owner != accountIDByPID_.end() && owner->second == accountID)
    accountIDByPID_.erase(owner);
  session.eventConsumer.cancel();
  if (session.eventContinuation) session.eventContinuation->close();
  noteChange();
  return pid;
}

void CamoufoxBrowserManager::discardSession(Uuid accountID) {
  failAppPasswordRequests(accountID);
  dropSession(accountID);
}

asio::awaitable<void> CamoufoxBrowserManager::terminateSession(Uuid accountID) {
  failAppPasswordRequests(accountID);
  if (auto pid = dropSession(accountID)) co_await controller_->terminate(*pid);
}

void CamoufoxBrowserManager::abandonSessionForRelaunch(Uuid accountID) { dropSession(accountID); }

// ---- commands and closing ----

asio::awaitable<void> CamoufoxBrowserManager::sendOnStrand(BrowserCommand command, Uuid accountID) {
  auto found = sessions_.find(accountID);
  if (found == sessions_.end() || found->second.snapshot.exitCode) co_return;
  auto sender = found->second.process.sendCommand;
  const auto pid = found->second.process.processIdentifier;
  auto send = sender(std::move(command));
  const auto sent = co_await attempt(std::move(send));
  const auto& failure = sent.error;
  if (!failure) co_return;
  const std::string message = "command failed: " + describe(failure);
  if (auto current = sessions_.find(accountID);
      current != sessions_.end() && current->second.process.processIdentifier == pid)
    current->second.snapshot.lastError = message;
  publishEvent(BrowserEvent{BrowserEvent::Error{message}}, accountID);
}

asio::awaitable<void> CamoufoxBrowserManager::closeSessionOnStrand(Uuid accountID) {
  failAppPasswordRequests(accountID);
  auto found = sessions_.find(accountID);
  if (found == sessions_.end()) {
    if (inFlightLaunches_.contains(accountID)) pendingShutdownAccountIDs_.insert(accountID);
    co_return;
  }
  found->second.terminating = true;
  // A launch still waiting for this browser to get ready learns of the close when the record goes.
  if (inFlightLaunches_.contains(accountID) && !found->second.snapshot.ready)
    pendingShutdownAccountIDs_.insert(accountID);
  const auto pid = found->second.process.processIdentifier;
  BrowserCommand shutdown{BrowserCommand::Shutdown{}};  // named (g++ 12 rule)
  co_await sendOnStrand(std::move(shutdown), accountID);
  co_await controller_->terminate(pid);
}

// ---- app passwords ----

asio::awaitable<std::string> CamoufoxBrowserManager::readAppPasswordOnStrand(Uuid accountID, CancellationToken token) {
  token.throwIfCancelled();
  auto found = sessions_.find(accountID);
  if (found == sessions_.end() || !found->second.snapshot.ready || found->second.snapshot.exitCode ||
      found->second.terminating)
    throw BrowserAppPasswordImportFailure(BrowserAppPasswordImportError::unavailable);
  auto sender = found->second.process.sendCommand;

  const Uuid requestID = Uuid::random();
  auto continuation = std::make_shared<AsyncQueue<AppPasswordOutcome>>();
  std::weak_ptr<CamoufoxBrowserManager> weak = shared_from_this();
  auto expire = [weak, requestID, limit = settings_.appPasswordImportTimeout,
                 sleeper = settings_.appPasswordSleeper ? settings_.appPasswordSleeper
                                                        : &sleeper_](CancellationToken timeoutToken) {
    return expireAppPasswordRequest(weak, requestID, limit, sleeper, std::move(timeoutToken));
  };
  const CancellationToken never;
  appPasswordRequests_.emplace(
      requestID, AppPasswordRequest{accountID, continuation, spawn(strand().get_inner_executor(), never, expire)});

  bool written = true;
  try {
    BrowserCommand read{BrowserCommand::ReadGoogleAppPassword{requestID}};  // named (g++ 12 rule)
    co_await sender(std::move(read));
  } catch (...) {
    written = false;
  }
  if (!written) finishAppPasswordRequest(requestID, importFailure(BrowserAppPasswordImportError::unavailable));

  std::optional<AppPasswordOutcome> outcome;
  bool cancelled = false;
  try {
    outcome = co_await continuation->pop(token);
  } catch (const CancellationError&) {
    cancelled = true;
  }
  if (cancelled) {
    finishAppPasswordRequest(requestID, std::make_exception_ptr(CancellationError()));
    throw CancellationError();
  }
  if (auto* password = std::get_if<std::string>(&*outcome)) co_return std::move(*password);
  std::rethrow_exception(std::get<std::exception_ptr>(*outcome));
}

asio::awaitable<void> CamoufoxBrowserManager::expireRequest(Uuid requestID) {
  finishAppPasswordRequest(requestID, importFailure(BrowserAppPasswordImportError::timedOut));
  co_return;
}

void CamoufoxBrowserManager::completeAppPasswordRequest(const BrowserEvent::GoogleAppPassword& answer,
                                                        const Uuid& accountID) {
  auto found = appPasswordRequests_.find(answer.requestID);
  if (found == appPasswordRequests_.end() || found->second.accountID != accountID) return;
  AppPasswordOutcome outcome;
  if (answer.error) {
    outcome = importFailure(*answer.error);
  } else if (!answer.password || !GmailAppPassword::isValid(*answer.password)) {
    outcome = importFailure(BrowserAppPasswordImportError::invalidSelection);
  } else {
    outcome = GmailAppPassword::normalized(*answer.password);
  }
  finishAppPasswordRequest(answer.requestID, std::move(outcome));
}

void CamoufoxBrowserManager::failAppPasswordRequests(const Uuid& accountID) {
  std::vector<Uuid> ids;
  for (const auto& [id, request] : appPasswordRequests_)
    if (request.accountID == accountID) ids.push_back(id);
  for (const auto& id : ids) finishAppPasswordRequest(id, importFailure(BrowserAppPasswordImportError::unavailable));
}

bool CamoufoxBrowserManager::finishAppPasswordRequest(const Uuid& requestID, AppPasswordOutcome outcome) {
  auto found = appPasswordRequests_.find(requestID);
  if (found == appPasswordRequests_.end()) return false;
  auto request = std::move(found->second);
  appPasswordRequests_.erase(found);
  request.timeout.cancel();
  request.continuation->push(std::move(outcome));
  return true;
}

}  // namespace tolvanic
