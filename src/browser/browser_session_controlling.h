#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "async/subscriber_stream.h"
#include "browser/browser_command.h"
#include "browser/browser_egress.h"
#include "browser/browser_event.h"
#include "common/uuid.h"

namespace tolvanic {

// What the manager knows of one account's browser at a moment.
struct BrowserSessionSnapshot {
  BrowserStartupStage startupStage = BrowserStartupStage::preparingSession;
  bool ready = false;
  std::vector<BrowserPageInfo> pages;
  std::int64_t activeIndex = 0;  // the index value of the active tab, not a position in `pages`
  std::optional<std::string> currentURL;
  std::optional<std::string> currentTitle;
  bool isLoading = false;
  std::optional<std::vector<std::uint8_t>> latestFrame;  // JPEG bytes
  std::optional<BrowserViewport> frameViewport;
  BrowserEgress egress = BrowserEgress::direct();
  std::optional<std::string> lastError;
  std::optional<std::int32_t> exitCode;
  friend bool operator==(const BrowserSessionSnapshot&, const BrowserSessionSnapshot&) = default;
};

// One subscriber's events: the newest 64 undelivered are kept; nothing published earlier is replayed.
inline constexpr std::size_t kBufferedBrowserEvents = 64;
using BrowserEventStream = SubscriberStream<BrowserEvent>;

// How the windows and the account editor reach the account browsers.
class BrowserSessionControlling {
 public:
  virtual ~BrowserSessionControlling() = default;
  virtual asio::awaitable<BrowserEgress> resolveEgress(Uuid accountID) = 0;
  // Shows `url` (an absolute URL) in the account's browser, starting it when needed.
  virtual asio::awaitable<void> openSession(std::string url, Uuid accountID) = 0;
  // Relaunches a running browser so that it follows the account's current proxy route.
  virtual asio::awaitable<void> reloadEgress(Uuid accountID) = 0;
  // Absent when the account has no session.
  virtual asio::awaitable<std::optional<BrowserSessionSnapshot>> snapshot(Uuid accountID) = 0;
  virtual asio::awaitable<BrowserEventStream> events(Uuid accountID) = 0;
  // Never fails: a write failure shows as lastError and an error event.
  virtual asio::awaitable<void> send(BrowserCommand command, Uuid accountID) = 0;
  virtual asio::awaitable<void> closeSession(Uuid accountID) = 0;
  virtual asio::awaitable<void> deleteBrowserData(Uuid accountID) = 0;
  // The app password selected in the account's page: 16 ASCII letters or digits. Throws
  // BrowserAppPasswordImportError, or CancellationError when `token` fires.
  virtual asio::awaitable<std::string> readSelectedGoogleAppPassword(Uuid accountID, CancellationToken token) = 0;
};

// An app-password read that did not give a password.
class BrowserAppPasswordImportFailure : public std::runtime_error {
 public:
  explicit BrowserAppPasswordImportFailure(BrowserAppPasswordImportError reason)
      : std::runtime_error(std::string(rawText(reason))), reason(reason) {}
  BrowserAppPasswordImportError reason;
};

}  // namespace tolvanic
