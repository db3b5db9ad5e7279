#pragma once
// Names (README): `Camoufox…` is the account browser, which runs Debian's Chromium.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QPointer>
#include <asio/any_io_executor.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "async/task.h"
#include "browser/browser_install_progress.h"
#include "browser/browser_runtime_installer.h"
#include "browser/browser_session_controlling.h"
#include "common/uuid.h"
#include "ui/support/gui_executor.h"

// The state of one account's browser window, on the GUI thread.
//
// Contract:
// - The model never starts a browser: open() without an address only subscribes to the account's events and catches
//   up from the manager's snapshot; open() with an address asks the manager to open it (which may launch).
// - open() and watchInstallProgress() act once until close(); close() cancels the model's tasks and closes the
//   account's session, and leaves the shown state as it was.
// - Page pictures are decoded (and scaled for the canvas) off the GUI thread on `decoder`, and each comes back in one
//   queued delivery; while one is being decoded only the newest frame that arrived meanwhile waits, older ones are
//   skipped. A picture decoded after the page was cleared (exit, a new start-up, close) is dropped. Pictures the
//   model lets go of are freed on `decoder` too.
// - Every property setter compares first and emits its signal only for a different value (a new page picture always
//   counts as different).
// - Commands go to the manager one task each, in the order they were given; the caller never waits.
namespace tolvanic {

class BrowserSessionViewModel : public QObject {
  Q_OBJECT
 public:
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Installing {
    BrowserInstallPhase phase = BrowserInstallPhase::locatingPython;
    std::vector<std::string> logTail;
    friend bool operator==(const Installing&, const Installing&) = default;
  };
  struct Launching {
    friend bool operator==(const Launching&, const Launching&) = default;
  };
  struct Ready {
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Exited {
    std::int32_t code = 0;
    friend bool operator==(const Exited&, const Exited&) = default;
  };
  using Phase = std::variant<Idle, Installing, Launching, Ready, Failed, Exited>;

  struct PendingDialog {
    Uuid id;
    BrowserDialogKind kind = BrowserDialogKind::alert;
    std::string message;
    std::string defaultText;
    friend bool operator==(const PendingDialog&, const PendingDialog&) = default;
  };

  static constexpr std::size_t kInstallLogLines = 12;

  // `decoder` runs the JPEG decoding (a worker pool; never the GUI thread).
  BrowserSessionViewModel(std::shared_ptr<BrowserSessionControlling> manager, GuiExecutor gui,
                          asio::any_io_executor decoder, QObject* parent = nullptr);
  ~BrowserSessionViewModel() override;

  const Phase& phase() const { return phase_; }
  BrowserStartupStage startupStage() const { return startupStage_; }
  // Null when there is no picture.
  const QImage& frame() const { return frame_; }
  // The picture already scaled to fit the canvas (see setFrameDisplaySize); null when none was asked for.
  const QImage& displayFrame() const { return displayFrame_; }
  const std::optional<BrowserViewport>& viewport() const { return viewport_; }
  const std::vector<BrowserPageInfo>& pages() const { return pages_; }
  std::int64_t activeIndex() const { return activeIndex_; }
  // The active tab is loading; never while the browser starts or after it ended.
  bool isLoading() const { return isLoading_; }
  bool isDirect() const { return isDirect_; }
  const std::optional<std::string>& proxyServer() const { return proxyServer_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  // The session, while ready, reported that something it was asked to do failed: the user may try it again. A page
  // picture that could not be taken is not such a failure (the next one follows by itself). Cleared when a page
  // starts loading and whenever the session is no longer ready.
  bool lastActionFailed() const { return lastActionFailed_; }
  const std::optional<PendingDialog>& pendingDialog() const { return pendingDialog_; }
  const std::string& addressDraft() const { return addressDraft_; }
  const std::vector<std::string>& installLogTail() const { return installLogTail_; }
  bool isEditingAddress() const { return isEditingAddress_; }
  const std::string& currentPageURL() const { return currentPageURL_; }
  bool hasEventTask() const { return eventTask_.valid(); }
  bool hasOpenTask() const { return openTask_.valid(); }
  bool hasInstallProgressTask() const { return installProgressTask_.valid(); }

  // The canvas's size in device pixels and its pixel ratio: pictures are also scaled to fit it off the GUI thread, so
  // that painting one is a copy; the picture shown is scaled again for a new size. An empty size asks for no scaled
  // picture.
  void setFrameDisplaySize(QSize size, qreal ratio = 1.0);
  void setAddressDraft(std::string value);
  void setIsEditingAddress(bool value);

  void open(Uuid accountID, std::optional<std::string> url = std::nullopt);
  void watchInstallProgress(std::shared_ptr<BrowserRuntimeProviding> runtime);
  void close(Uuid accountID);
  void send(BrowserCommand command, Uuid accountID);
  void submitAddress(Uuid accountID);
  void cancelAddressEditing();
  void respondToDialog(bool accept, const std::string& text, Uuid accountID);

  // The steps of the event, snapshot and install streams, applied in the order they come (public for the tests).
  void apply(const BrowserEvent& event);
  // The same, taking a frame's bytes over instead of copying them.
  void apply(BrowserEvent&& event);
  void apply(const BrowserSessionSnapshot& snapshot);
  void apply(const BrowserInstallProgress& progress);

  // Trims `text`; keeps it when it starts with "http://", "https://" or "about:" or holds "://", else puts
  // "https://" in front.
  static std::string normalizedAddress(const std::string& text);

 signals:
  void phaseChanged();
  void startupStageChanged();
  void frameChanged();
  void viewportChanged();
  void pagesChanged();
  void activeIndexChanged();
  void isLoadingChanged();
  void routeChanged();  // isDirect or proxyServer
  void lastErrorChanged();
  void lastActionFailedChanged();
  void pendingDialogChanged();
  void addressDraftChanged();
  void installLogTailChanged();
  void isEditingAddressChanged();
  void currentPageURLChanged();
  // A picture finished decoding (or scaling for a new canvas size) and was applied, or dropped as stale; for the
  // benchmark and tests.
  void frameDecoded();

 public:
  // A decoded picture and its copy scaled for the canvas (null when no canvas size is known).
  struct DecodedFrame {
    QImage image;
    QImage display;
  };

 private:
  // What the GUI thread needs back with a decoded picture.
  struct FrameTicket {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint64_t generation = 0;
    // The canvas size and ratio the picture was scaled for.
    QSize bounds;
    qreal ratio = 1.0;
  };
  struct PendingFrame {
    std::vector<std::uint8_t> bytes;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint64_t generation = 0;
  };

  void setPhase(Phase value);
  void setStartupStage(BrowserStartupStage value);
  void setFrame(QImage value, QImage display = {});
  void setViewport(std::optional<BrowserViewport> value);
  void setPages(std::vector<BrowserPageInfo> value);
  void setActiveIndex(std::int64_t value);
  void setIsLoading(bool value);
  void setRoute(bool isDirect, std::optional<std::string> proxyServer);
  void setLastError(std::optional<std::string> value);
  void setLastActionFailed(bool value);
  void setPendingDialog(std::optional<PendingDialog> value);
  void setInstallLogTail(std::vector<std::string> value);
  void setCurrentPageURL(std::string value);
  void showPageURL(const std::string& url);
  // Drops the picture and any decoding in flight.
  void clearFrame();
  void queueFrame(std::vector<std::uint8_t> bytes, std::int64_t width, std::int64_t height);
  void decode(PendingFrame frame);
  // Scales the picture shown again when its scaled copy does not fit the canvas (nothing while one is decoding).
  void rescaleIfStale();
  // Runs `make` (which returns a DecodedFrame) on the decoder and delivers its result back once.
  template <typename Make>
  void prepareFrame(const FrameTicket& ticket, Make make);
  void deliverDecodedFrame(DecodedFrame decoded, const FrameTicket& ticket);

  static asio::awaitable<void> followEvents(QPointer<BrowserSessionViewModel> model,
                                            std::shared_ptr<BrowserSessionControlling> manager, Uuid accountID,
                                            CancellationToken token);
  static asio::awaitable<void> attach(QPointer<BrowserSessionViewModel> model,
                                      std::shared_ptr<BrowserSessionControlling> manager, Uuid accountID,
                                      std::optional<std::string> url);
  static asio::awaitable<void> followInstallation(QPointer<BrowserSessionViewModel> model,
                                                  std::shared_ptr<BrowserRuntimeProviding> runtime,
                                                  CancellationToken token);

  std::shared_ptr<BrowserSessionControlling> manager_;
  GuiExecutor gui_;
  asio::any_io_executor decoder_;

  Phase phase_ = Idle{};
  BrowserStartupStage startupStage_ = BrowserStartupStage::preparingSession;
  QImage frame_;
  QImage displayFrame_;
  QSize displaySize_;
  qreal displayRatio_ = 1.0;
  // What the picture shown was scaled for.
  QSize shownBounds_;
  qreal shownRatio_ = 1.0;
  std::optional<BrowserViewport> viewport_;
  std::vector<BrowserPageInfo> pages_;
  std::int64_t activeIndex_ = 0;
  bool isLoading_ = false;
  bool isDirect_ = false;
  std::optional<std::string> proxyServer_;
  std::optional<std::string> lastError_;
  bool lastActionFailed_ = false;
  std::optional<PendingDialog> pendingDialog_;
  std::string addressDraft_;
  Task<void> eventTask_;
  Task<void> openTask_;
  Task<void> installProgressTask_;
  std::vector<std::string> installLogTail_;
  bool isEditingAddress_ = false;
  std::string currentPageURL_;

  // The frame path: the newest undecoded frame, whether a decoder task runs, and the generation that clearing the
  // picture advances so that a late picture is not shown.
  std::optional<PendingFrame> pendingFrame_;
  bool decoding_ = false;
  std::uint64_t frameGeneration_ = 0;
};

}  // namespace tolvanic
