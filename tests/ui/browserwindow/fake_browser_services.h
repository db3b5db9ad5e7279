/*
 * Feeds the window through queues: each subscription creates its own buffered queue, which the
 * fake keeps while the window reads the stream made from it. A push reaches the subscriptions that
 * exist at that moment, so a test opens the window first and pushes afterwards.
 */
#pragma once
// In-process stand-ins for the browser manager and the runtime installer, for the window's tests: events and
// install reports are pushed by the test, the snapshot and the opening outcome are set by it, and every command
// and close is recorded. Everything runs on the executor that calls it (the GUI thread in these tests).

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/browser_runtime_installer.h"
#include "browser/browser_session_controlling.h"

namespace tolvanic::testing {

class FakeBrowserManager final : public BrowserSessionControlling {
 public:
  int subscriptions = 0;
  std::optional<BrowserSessionSnapshot> currentSnapshot;
  std::optional<std::string> openFailure;
  std::vector<std::string> openedURLs;
  std::vector<BrowserCommand> sent;
  std::vector<Uuid> closed;

  // Each queue gets its own copy of the event. Without a subscription the loop does nothing and
  // the event is lost.
  void push(BrowserEvent event) {
    for (auto& queue : queues_) queue->push(event);
  }
  // Lets a test pass a bare case such as an Exit. The call inside picks the plain overload,
  // because a non-template wins an equal match, so it does not call itself.
  template <typename Case>
  void push(Case value) {
    push(BrowserEvent{std::move(value)});
  }

  asio::awaitable<BrowserEgress> resolveEgress(Uuid) override { co_return BrowserEgress::direct(); }
  asio::awaitable<void> openSession(std::string url, Uuid) override {
    // Recorded before the failure is thrown, so a refused opening counts as an attempt too.
    openedURLs.push_back(url);
    if (openFailure) throw std::runtime_error(*openFailure);
    co_return;
  }
  asio::awaitable<void> reloadEgress(Uuid) override { co_return; }
  asio::awaitable<std::optional<BrowserSessionSnapshot>> snapshot(Uuid) override { co_return currentSnapshot; }
  asio::awaitable<BrowserEventStream> events(Uuid) override {
    ++subscriptions;
    auto queue = std::make_shared<AsyncQueue<BrowserEvent>>(kBufferedBrowserEvents);
    // Registered before the stream is handed out, so nothing pushed in between is missed.
    queues_.push_back(queue);
    co_return BrowserEventStream(queue, [] {});
  }
  asio::awaitable<void> send(BrowserCommand command, Uuid) override {
    sent.push_back(std::move(command));
    co_return;
  }
  asio::awaitable<void> closeSession(Uuid accountID) override {
    closed.push_back(accountID);
    co_return;
  }
  asio::awaitable<void> deleteBrowserData(Uuid) override { co_return; }
  // Without co_return this is no coroutine: the exception leaves the call itself, before there is
  // anything to await.
  asio::awaitable<std::string> readSelectedGoogleAppPassword(Uuid, CancellationToken) override {
    throw BrowserAppPasswordImportFailure(BrowserAppPasswordImportError::unavailable);
  }

 private:
  std::vector<std::shared_ptr<AsyncQueue<BrowserEvent>>> queues_;
};

class FakeBrowserRuntime final : public BrowserRuntimeProviding {
 public:
  // Read when the window asks, so a test sets it before opening the window.
  bool installed = true;
  int progressSubscriptions = 0;

  void push(BrowserInstallProgress progress) {
    for (auto& queue : queues_) queue->push(progress);
  }
  asio::awaitable<bool> isRuntimeInstalled() override { co_return installed; }
  asio::awaitable<std::optional<BrowserRuntimeManifest>> installedManifest() override { co_return std::nullopt; }
  asio::awaitable<BrowserInstallProgressStream> installProgress() override {
    ++progressSubscriptions;
    auto queue = std::make_shared<AsyncQueue<BrowserInstallProgress>>(kBufferedInstallReports);
    queues_.push_back(queue);
    co_return BrowserInstallProgressStream(queue, [] {});
  }

 private:
  std::vector<std::shared_ptr<AsyncQueue<BrowserInstallProgress>>> queues_;
};

// A real JPEG of one colour.
inline std::vector<std::uint8_t> jpegOf(QColor color, int width = 64, int height = 36) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The image can only be written into a buffer that is already open.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 95);
  return {bytes.begin(), bytes.end()};
}

}  // namespace tolvanic::testing
