/*
 * Holds the state a browser window shows and turns what the session reports into property changes.
 * Events, the catch-up snapshot and install progress arrive through coroutines on the GUI executor
 * and go through the apply() overloads into private setters, which signal the views. Page pictures
 * take a longer path: queueFrame() stamps them with a generation, prepareFrame() decodes and
 * scales them on the decoder, and deliverDecodedFrame() shows or drops the result and starts the
 * next job. Frame bookkeeping is touched on the GUI thread alone, so it needs no lock. User
 * actions leave as detached tasks through send().
 */
#include "ui/browserwindow/browser_session_view_model.h"

#include <QByteArray>
#include <algorithm>
#include <asio/post.hpp>
#include <utility>

#include "async/attempt.h"
#include "common/error_description.h"
#include "common/text.h"
#include "diagnostics/diagnostics_sanitizer.h"
#include "diagnostics/tolvanic_logger.h"
#include "ui/browserwindow/browser_frame_geometry.h"

namespace tolvanic {

namespace {

// Joins several lambdas into one callable, so std::visit picks the branch by the type of the
// alternative held. An alternative that no lambda accepts fails to compile, which is how a new
// event kind makes itself known here.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Deduces the base list from the lambdas themselves, whose types cannot be written out.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Returns a null image when the bytes are not a readable JPEG. The format is named, so Qt does not
// go by the content to try other decoders.
QImage decodeJpeg(const std::vector<std::uint8_t>& bytes) {
  QImage image;
  // fromRawData() copies nothing: `bytes` has to stay alive and unchanged until loadFromData()
  // returns. The image then owns its own pixels.
  const auto data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  if (!image.loadFromData(data, "JPG")) return {};
  return image;
}

// The picture, and a copy scaled once to fit `bounds` (device pixels) that paints as it stands: opaque 32-bit pixels,
// which the raster painter copies without converting, and the canvas's pixel ratio.
BrowserSessionViewModel::DecodedFrame scaledForCanvas(QImage image, QSize bounds, qreal ratio) {
  BrowserSessionViewModel::DecodedFrame decoded{std::move(image), QImage()};
  const QRectF fitted = browserFittedRect(QSizeF(decoded.image.size()), QSizeF(bounds));
  // With nothing to fit, `display` stays null and the picture travels alone.
  if (fitted.isEmpty()) return decoded;
  // Converted before scaling, so that an RGB32 picture skips the step and any other is brought to
  // opaque pixels once.
  const QImage opaque = decoded.image.format() == QImage::Format_RGB32
                            ? decoded.image
                            : decoded.image.convertToFormat(QImage::Format_RGB32);
  // The fitted rectangle already carries the proportions, so the scale goes to exactly its rounded
  // size: a fit of 1000 x 562.5 becomes 1000 x 563 pixels. Letting Qt keep the aspect ratio as
  // well could give a size one pixel off.
  decoded.display = opaque.scaled(fitted.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Smooth scaling may hand back another pixel format than it was given.
  if (decoded.display.format() != QImage::Format_RGB32) decoded.display.convertTo(QImage::Format_RGB32);
  // Set last, on the finished copy: at a ratio of 2.0, a copy 1000 pixels wide is drawn 500 units
  // wide.
  decoded.display.setDevicePixelRatio(ratio);
  return decoded;
}

}  // namespace

BrowserSessionViewModel::BrowserSessionViewModel(std::shared_ptr<BrowserSessionControlling> manager, GuiExecutor gui,
                                                 asio::any_io_executor decoder, QObject* parent)
    : QObject(parent), manager_(std::move(manager)), gui_(gui), decoder_(std::move(decoder)) {}

BrowserSessionViewModel::~BrowserSessionViewModel() = default;

// MARK: Properties

void BrowserSessionViewModel::setPhase(Phase value) {
  if (phase_ == value) return;
  phase_ = std::move(value);
  // The mark belongs to a ready session. It is cleared before phaseChanged goes out, so a listener
  // to that signal does not find it still set.
  if (!std::holds_alternative<Ready>(phase_)) setLastActionFailed(false);
  emit phaseChanged();
}

void BrowserSessionViewModel::setStartupStage(BrowserStartupStage value) {
  if (startupStage_ == value) return;
  startupStage_ = value;
  emit startupStageChanged();
}

void BrowserSessionViewModel::setFrame(QImage value, QImage display) {
  // Pictures are not compared by their pixels; only going from no picture to no picture is silent.
  // Clearing twice therefore signals once.
  if (frame_.isNull() && value.isNull()) return;
  frame_ = std::move(value);
  displayFrame_ = std::move(display);
  emit frameChanged();
}

void BrowserSessionViewModel::setViewport(std::optional<BrowserViewport> value) {
  if (viewport_ == value) return;
  viewport_ = value;
  emit viewportChanged();
}

namespace {

// The tab list with one tab's address or title as the browser reports it now: a tab keeps the address it was
// opened at only until it shows another page (an error page for the address asked among them).
std::vector<BrowserPageInfo> withPageText(std::vector<BrowserPageInfo> pages, std::int64_t index,
                                          std::string BrowserPageInfo::*field, const std::string& value) {
  // Matches the tab by its `index` field, not by its place in the vector. For an unknown index the
  // copy comes back unchanged, and setPages() then emits nothing.
  for (auto& page : pages) {
    if (page.index == index) page.*field = value;
  }
  return pages;
}

}  // namespace

void BrowserSessionViewModel::setPages(std::vector<BrowserPageInfo> value) {
  if (pages_ == value) return;
  pages_ = std::move(value);
  emit pagesChanged();
}

void BrowserSessionViewModel::setActiveIndex(std::int64_t value) {
  if (activeIndex_ == value) return;
  activeIndex_ = value;
  emit activeIndexChanged();
}

void BrowserSessionViewModel::setIsLoading(bool value) {
  if (isLoading_ == value) return;
  isLoading_ = value;
  emit isLoadingChanged();
}

void BrowserSessionViewModel::setRoute(bool isDirect, std::optional<std::string> proxyServer) {
  // Both halves of the route share one signal and are stored before it, so a listener never sees
  // the new flag with the old server.
  if (isDirect_ == isDirect && proxyServer_ == proxyServer) return;
  isDirect_ = isDirect;
  proxyServer_ = std::move(proxyServer);
  emit routeChanged();
}

void BrowserSessionViewModel::setLastError(std::optional<std::string> value) {
  // Compares with the latest message only: the sequence A, A, B, A is logged and signalled three
  // times.
  if (lastError_ == value) return;
  lastError_ = std::move(value);
  // The session's own words are for whoever looks into a fault, not for the window; a repeated one is logged once.
  if (lastError_) TolvanicLogger::app().notice("browser session error: " + DiagnosticsSanitizer::sanitize(*lastError_));
  emit lastErrorChanged();
}

void BrowserSessionViewModel::setLastActionFailed(bool value) {
  if (lastActionFailed_ == value) return;
  lastActionFailed_ = value;
  emit lastActionFailedChanged();
}

void BrowserSessionViewModel::setPendingDialog(std::optional<PendingDialog> value) {
  if (pendingDialog_ == value) return;
  pendingDialog_ = std::move(value);
  emit pendingDialogChanged();
}

void BrowserSessionViewModel::setAddressDraft(std::string value) {
  if (addressDraft_ == value) return;
  addressDraft_ = std::move(value);
  emit addressDraftChanged();
}

void BrowserSessionViewModel::setInstallLogTail(std::vector<std::string> value) {
  if (installLogTail_ == value) return;
  installLogTail_ = std::move(value);
  emit installLogTailChanged();
}

void BrowserSessionViewModel::setIsEditingAddress(bool value) {
  if (isEditingAddress_ == value) return;
  isEditingAddress_ = value;
  emit isEditingAddressChanged();
}

void BrowserSessionViewModel::setCurrentPageURL(std::string value) {
  if (currentPageURL_ == value) return;
  currentPageURL_ = std::move(value);
  emit currentPageURLChanged();
}

void BrowserSessionViewModel::showPageURL(const std::string& url) {
  // The page's address is always recorded, but the draft follows it only while the field is not
  // being edited. Otherwise a redirect would overwrite what the user is typing;
  // cancelAddressEditing() later brings the draft back to the recorded address.
  setCurrentPageURL(url);
  if (!isEditingAddress_) setAddressDraft(url);
}

// MARK: Frames

void BrowserSessionViewModel::clearFrame() {
  // Advancing the generation is what invalidates a decode already running, since that work cannot
  // be called back. A job stamped 3 that returns when the counter stands at 4 is dropped by
  // deliverDecodedFrame(). The waiting frame has not started, so it is simply discarded.
  ++frameGeneration_;
  pendingFrame_.reset();
  setFrame({});
}

void BrowserSessionViewModel::queueFrame(std::vector<std::uint8_t> bytes, std::int64_t width, std::int64_t height) {
  // The generation is taken on arrival, not when decoding starts, so a frame that has waited still
  // belongs to the page it was sent for.
  PendingFrame frame{std::move(bytes), width, height, frameGeneration_};
  // Only the newest frame waits: one that arrived while the previous was decoding is replaced.
  if (decoding_) {
    pendingFrame_ = std::move(frame);
    return;
  }
  decode(std::move(frame));
}

template <typename Make>
void BrowserSessionViewModel::prepareFrame(const FrameTicket& ticket, Make make) {
  // Set before the work is posted and reset in deliverDecodedFrame(). This keeps at most one job
  // on its way, whether a decode or a rescale, and so pictures cannot overtake each other.
  decoding_ = true;
  // Two hops a picture: to the decoder, and one delivery back; the GUI thread only swaps the pictures in.
  auto work = [model = QPointer(this), gui = gui_, make = std::move(make), ticket]() mutable {
    DecodedFrame decoded = make();
    // The model may be destroyed while the decoder works. The pointer is only carried through
    // there and is tested back on the GUI thread, where the model lives.
    asio::post(gui, [model = std::move(model), decoded = std::move(decoded), ticket]() mutable {
      if (model) model->deliverDecodedFrame(std::move(decoded), ticket);
    });
  };
  asio::post(decoder_, std::move(work));
}

void BrowserSessionViewModel::decode(PendingFrame frame) {
  // The canvas size and ratio are copied here on the GUI thread; the decoder must not read the
  // members, which can change under it. The ticket carries the same values back to record what the
  // picture was scaled for.
  const FrameTicket ticket{frame.width, frame.height, frame.generation, displaySize_, displayRatio_};
  prepareFrame(ticket, [bytes = std::move(frame.bytes), bounds = displaySize_, ratio = displayRatio_]() mutable {
    // Moving the bytes into a temporary frees the compressed data as soon as decoding ends, before
    // the scaled copy is allocated.
    QImage image = decodeJpeg(std::exchange(bytes, {}));
    return scaledForCanvas(std::move(image), bounds, ratio);
  });
}

void BrowserSessionViewModel::setFrameDisplaySize(QSize size, qreal ratio) {
  displaySize_ = size;
  displayRatio_ = ratio;
  // During a decode this starts nothing. The delivery of that picture makes the same check and
  // catches up with the latest size, so a window dragged through many sizes does not pile up jobs.
  rescaleIfStale();
}

void BrowserSessionViewModel::rescaleIfStale() {
  // Compares what the shown picture was scaled for with what the canvas wants now. It always
  // scales from the full picture in `frame_`, never from the earlier scaled copy, so repeated
  // resizing does not blur it.
  if (decoding_ || frame_.isNull() || (shownBounds_ == displaySize_ && shownRatio_ == displayRatio_)) return;
  // The same picture (no new viewport), in the same generation: a page cleared meanwhile drops it.
  prepareFrame(FrameTicket{0, 0, frameGeneration_, displaySize_, displayRatio_},
               [image = frame_, bounds = displaySize_, ratio = displayRatio_]() mutable {
                 return scaledForCanvas(std::exchange(image, {}), bounds, ratio);
               });
}

void BrowserSessionViewModel::deliverDecodedFrame(DecodedFrame decoded, const FrameTicket& ticket) {
  DecodedFrame spent;
  if (ticket.generation == frameGeneration_) {
    // These copies share the pixels and keep them alive through setFrame(). Without them, the old
    // picture could be freed on this thread when the members are overwritten.
    spent = {frame_, displayFrame_};
    setFrame(std::move(decoded.image), std::move(decoded.display));
    // Recorded after frameChanged has gone out. A listener that reports a new canvas size
    // meanwhile is held back by `decoding_`, which is still set.
    shownBounds_ = ticket.bounds;
    shownRatio_ = ticket.ratio;
    // A ticket without dimensions, from a rescale or a snapshot, leaves the viewport as it was.
    if (ticket.width >= 1 && ticket.height >= 1) setViewport(BrowserViewport{ticket.width, ticket.height});
  } else {
    spent = std::move(decoded);
  }
  // The model and the views have let go of the pictures they showed (these are the last references): their memory
  // is freed on the decoder, never here.
  asio::post(decoder_, [spent = std::move(spent)] {});
  // Emitted while `decoding_` is still set, so a frame queued by a listener waits its turn and is
  // picked up just below.
  emit frameDecoded();
  decoding_ = false;
  // A waiting frame goes first, because decoding it scales to the current canvas size anyway. The
  // exchange empties the slot before the next job starts.
  if (pendingFrame_)
    decode(*std::exchange(pendingFrame_, std::nullopt));
  else
    rescaleIfStale();
}

// MARK: Applying what the session reports

void BrowserSessionViewModel::apply(const BrowserEvent& event) {
  std::visit(Overloaded{
                 [this](const BrowserEvent::Startup& startup) {
                   // This stage marks a fresh start, so the previous run's picture and viewport
                   // go. Later stages leave them alone.
                   if (startup.stage == BrowserStartupStage::loadingFingerprint) {
                     clearFrame();
                     setViewport(std::nullopt);
                   }
                   // The stage is set before the phase, so a view reacting to phaseChanged already
                   // reads the new stage.
                   setStartupStage(startup.stage);
                   setPhase(Launching{});
                   setIsLoading(false);  // a browser starting has no page yet
                 },
                 [this](const BrowserEvent::Ready& ready) {
                   setPhase(Ready{});
                   setStartupStage(BrowserStartupStage::renderingPage);
                   setRoute(!ready.proxy.has_value(), ready.proxy);
                 },
                 [this](const BrowserEvent::Frame& frame) { queueFrame(frame.imageData, frame.width, frame.height); },
                 [this](const BrowserEvent::Url& url) {
                   setPages(withPageText(pages_, url.index, &BrowserPageInfo::url, url.url));
                   showPageURL(url.url);
                 },
                 [this](const BrowserEvent::Title& title) {
                   setPages(withPageText(pages_, title.index, &BrowserPageInfo::title, title.title));
                 },
                 [this](const BrowserEvent::LoadState& state) {
                   // The toolbar acts on the active tab: a tab behind it (an error page retrying by itself) says
                   // nothing about it. The browser tells the active tab's state after each change of tabs.
                   if (state.index != activeIndex_) return;
                   setIsLoading(state.loading);
                   if (state.loading) setLastActionFailed(false);
                 },
                 [this](const BrowserEvent::Pages& pages) {
                   setPages(pages.pages);
                   setActiveIndex(pages.active);
                   const auto active =
                       std::find_if(pages.pages.begin(), pages.pages.end(),
                                    [&](const BrowserPageInfo& page) { return page.index == pages.active; });
                   if (active != pages.pages.end()) showPageURL(active->url);
                 },
                 [this](const BrowserEvent::Dialog& dialog) {
                   // Each dialog gets a fresh id, so two in a row with the same text still count
                   // as different and the second one is shown.
                   setPendingDialog(PendingDialog{Uuid::random(), dialog.type, dialog.message,
                                                  dialog.defaultValue.value_or(std::string())});
                 },
                 [](const BrowserEvent::GoogleAppPassword&) {},
                 [this](const BrowserEvent::Error& error) {
                   // The same message has a different effect by phase. Before the session is ready
                   // it turns the phase to Failed; while ready it only marks the last action as
                   // failed and the page stays; after an exit it is just recorded. A message
                   // starting with "screenshot failed" is only recorded in any phase.
                   setLastError(error.message);
                   const bool ready = std::holds_alternative<Ready>(phase_);
                   const bool settled = ready || std::holds_alternative<Exited>(phase_);
                   const bool pictureMissed = error.message.starts_with("screenshot failed");
                   if (!settled && !pictureMissed) setPhase(Failed{error.message});
                   if (ready && !pictureMissed) setLastActionFailed(true);
                 },
                 [this](const BrowserEvent::Exit& exit) {
                   setPhase(Exited{exit.code});
                   setIsLoading(false);
                   clearFrame();
                 },
             },
             event.value);
}

void BrowserSessionViewModel::apply(BrowserEvent&& event) {
  // Frames are taken out here because the visitor sees a const event and would have to copy the
  // picture's bytes. Other kinds go through the const overload.
  if (auto* frame = std::get_if<BrowserEvent::Frame>(&event.value)) {
    queueFrame(std::move(frame->imageData), frame->width, frame->height);
    return;
  }
  apply(std::as_const(event));
}

void BrowserSessionViewModel::apply(const BrowserSessionSnapshot& snapshot) {
  setStartupStage(snapshot.startupStage);
  // Ready wins over an exit code. With neither, the phase is left as it was, and the event stream
  // moves it on.
  if (snapshot.ready) {
    setPhase(Ready{});
    setStartupStage(BrowserStartupStage::renderingPage);
  } else if (snapshot.exitCode) {
    setPhase(Exited{*snapshot.exitCode});
  }
  setPages(snapshot.pages);
  setActiveIndex(snapshot.activeIndex);
  // A window opened while the page loads offers to stop it.
  setIsLoading(snapshot.isLoading && !snapshot.exitCode);
  if (const auto* socks = std::get_if<BrowserEgress::Socks>(&snapshot.egress.value)) {
    setRoute(false, socks->server);
  } else {
    setRoute(true, proxyServer_);  // a direct route keeps the server text as it was
  }
  if (snapshot.latestFrame) {
    ++frameGeneration_;  // the snapshot's picture replaces any still decoding
    // Queued without dimensions, so that its later delivery does not replace the viewport set from
    // the snapshot below.
    queueFrame(*snapshot.latestFrame, 0, 0);
  }
  setViewport(snapshot.frameViewport);
  if (snapshot.currentURL) showPageURL(*snapshot.currentURL);
}

void BrowserSessionViewModel::apply(const BrowserInstallProgress& progress) {
  std::visit(Overloaded{
                 [this](const BrowserInstallProgress::Phase& item) {
                   setPhase(Installing{item.phase, installLogTail_});
                 },
                 [this](const BrowserInstallProgress::Log& item) {
                   auto tail = installLogTail_;
                   tail.push_back(item.text);
                   // The list is cut to its newest lines: with 12 stored, a push makes 13 and the
                   // first is erased.
                   if (tail.size() > kInstallLogLines) tail.erase(tail.begin(), tail.end() - kInstallLogLines);
                   // The tail is stored before the phase is rebuilt, because the Installing phase
                   // carries its own copy of it. Each new line thus changes the phase too, and the
                   // install page hears of it through phaseChanged.
                   setInstallLogTail(std::move(tail));
                   if (const auto* installing = std::get_if<Installing>(&phase_))
                     setPhase(Installing{installing->phase, installLogTail_});
                 },
                 [this](const BrowserInstallProgress::Completed&) { setInstallLogTail({}); },
                 [this](const BrowserInstallProgress::Failed& item) {
                   if (std::holds_alternative<Installing>(phase_)) setPhase(Failed{item.text});
                 },
             },
             progress.value);
}

// MARK: Tasks

asio::awaitable<void> BrowserSessionViewModel::followEvents(QPointer<BrowserSessionViewModel> model,
                                                            std::shared_ptr<BrowserSessionControlling> manager,
                                                            Uuid accountID, CancellationToken token) {
  // Static, with its arguments held by value in the coroutine: the model can go away during any
  // wait, so it is tested again after each one before use.
  if (!model) co_return;
  auto stream = co_await manager->events(accountID);
  while (true) {
    auto event = co_await stream.next(token);
    // An empty result ends the stream. An event that arrives together with a cancellation is
    // discarded, so a closed window's state no longer changes.
    if (!event || token.isCancelled() || !model) co_return;
    model->apply(std::move(*event));
  }
}

asio::awaitable<void> BrowserSessionViewModel::attach(QPointer<BrowserSessionViewModel> model,
                                                      std::shared_ptr<BrowserSessionControlling> manager,
                                                      Uuid accountID, std::optional<std::string> url) {
  if (!model) co_return;
  // Without an address this only catches up, and a missing snapshot leaves the state untouched.
  if (!url) {
    auto snapshot = co_await manager->snapshot(accountID);
    if (model && snapshot) model->apply(*snapshot);
    co_return;
  }
  model->setPhase(Launching{});
  auto opening = manager->openSession(*url, accountID);
  // A failure to open is caught as a value and becomes the Failed phase. Success sets nothing
  // here; the session's events carry the phase on from Launching.
  auto outcome = co_await attempt(std::move(opening));
  if (model && outcome.error) model->setPhase(Failed{errorDescription(outcome.error)});
}

asio::awaitable<void> BrowserSessionViewModel::followInstallation(QPointer<BrowserSessionViewModel> model,
                                                                  std::shared_ptr<BrowserRuntimeProviding> runtime,
                                                                  CancellationToken token) {
  auto stream = co_await runtime->installProgress();
  while (true) {
    auto item = co_await stream.next(token);
    if (!item || token.isCancelled()) co_return;
    if (model) model->apply(*item);
  }
}

void BrowserSessionViewModel::open(Uuid accountID, std::optional<std::string> url) {
  // A second call does nothing while the first task is held, even with another address.
  if (openTask_.valid()) return;
  auto events = [model = QPointer(this), manager = manager_, accountID](CancellationToken token) {
    return followEvents(model, manager, accountID, token);
  };
  const CancellationToken never;
  // The event task is started before the opening one, so that the subscription is requested ahead
  // of the launch or the snapshot.
  eventTask_ = spawn(gui_, never, std::move(events));
  auto opening = [model = QPointer(this), manager = manager_, accountID, url]() {
    return attach(model, manager, accountID, url);
  };
  openTask_ = spawn(gui_, never, std::move(opening));
}

void BrowserSessionViewModel::watchInstallProgress(std::shared_ptr<BrowserRuntimeProviding> runtime) {
  if (installProgressTask_.valid()) return;
  auto follow = [model = QPointer(this), runtime = std::move(runtime)](CancellationToken token) {
    return followInstallation(model, runtime, token);
  };
  const CancellationToken never;
  installProgressTask_ = spawn(gui_, never, std::move(follow));
}

void BrowserSessionViewModel::close(Uuid accountID) {
  // Detached after the cancel, so closing does not wait for the tasks to wind down.
  for (Task<void>* task : {&eventTask_, &openTask_, &installProgressTask_}) {
    if (!task->valid()) continue;
    task->cancel();
    task->detach("browser: window task");
  }
  // Captures the manager and not the model, so the session is still closed when the window and its
  // model are destroyed right after.
  auto closing = [manager = manager_, accountID]() { return manager->closeSession(accountID); };
  const CancellationToken never;
  spawn(gui_, never, std::move(closing)).detach("browser: close session");
}

void BrowserSessionViewModel::send(BrowserCommand command, Uuid accountID) {
  // Holds the manager itself, so a command already given survives the model. Its outcome does not
  // come back to the caller.
  auto sending = [manager = manager_, command = std::move(command), accountID]() {
    return manager->send(command, accountID);
  };
  const CancellationToken never;
  spawn(gui_, never, std::move(sending)).detach("browser: command");
}

std::string BrowserSessionViewModel::normalizedAddress(const std::string& text) {
  std::string address = trimWhitespaceAndNewlines(text);
  if (address.starts_with("http://") || address.starts_with("https://") || address.starts_with("about:"))
    return address;
  if (address.find("://") != std::string::npos) return address;
  return "https://" + address;
}

void BrowserSessionViewModel::submitAddress(Uuid accountID) {
  // Editing ends first, even for an empty draft. The focus loss that follows then finds
  // cancelAddressEditing() with nothing to do, and the submitted address is not replaced by the
  // old one.
  setIsEditingAddress(false);
  if (trimWhitespaceAndNewlines(addressDraft_).empty()) return;
  std::string address = normalizedAddress(addressDraft_);
  setAddressDraft(address);
  send(BrowserCommand{BrowserCommand::Navigate{std::move(address)}}, accountID);
}

void BrowserSessionViewModel::cancelAddressEditing() {
  // Harmless to call on each focus loss: after a submit the flag is already down.
  if (!isEditingAddress_) return;
  setIsEditingAddress(false);
  setAddressDraft(currentPageURL_);
}

void BrowserSessionViewModel::respondToDialog(bool accept, const std::string& text, Uuid accountID) {
  // One answer per dialog: once it is given nothing is pending, and a second call from the closing
  // sheet is ignored.
  if (!pendingDialog_) return;
  BrowserCommand command{BrowserCommand::DialogDismiss{}};
  if (accept) {
    std::optional<std::string> answer;
    // Only a prompt returns text; accepting another kind sends no answer, whatever `text` holds.
    if (pendingDialog_->kind == BrowserDialogKind::prompt) answer = text;
    command = BrowserCommand{BrowserCommand::DialogAccept{std::move(answer)}};
  }
  send(std::move(command), accountID);
  // Cleared last, because the dialog's kind is read above and the change makes the window take its
  // sheet down.
  setPendingDialog(std::nullopt);
}

}  // namespace tolvanic
