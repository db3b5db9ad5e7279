/*
 * Shows a picture of a remote page and turns the widget's input into commands for it. Pointer
 * events pass through pagePoint() to get page pixels, key events first bring lastModifiers_ up to
 * date through changeModifiers(), and both end in emitCommand(). Painting depends on setImage()
 * and the widget's size, and announceDisplaySize() tells the owner which size a ready-scaled
 * picture needs. Key state is kept between events, so each press sent to the page can be matched
 * by a release, even when focus goes elsewhere.
 */
#include "ui/browserwindow/browser_canvas_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <cmath>

#include "ui/browserwindow/browser_frame_geometry.h"
#include "ui/browserwindow/browser_key_mapping.h"

namespace tolvanic {

BrowserCanvasView::BrowserCanvasView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  // Qt no longer clears the background, so paintEvent() has to fill every exposed pixel itself,
  // bars included.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

// The old rectangle is taken before image_ is replaced, because pictureRect() reads image_. A
// picture of another size but the same proportions usually keeps the rectangle, and the bars are
// then not repainted.
void BrowserCanvasView::setImage(QImage image, QImage display) {
  const QRect before = pictureRect();
  image_ = std::move(image);
  display_ = std::move(display);
  const QRect after = pictureRect();
  // The same place: the black bars around it stand as they are.
  if (before == after)
    update(after);
  else
    update();
}

// Rounded outwards, so that edge pixels the picture covers only in part are repainted with it.
QRect BrowserCanvasView::pictureRect() const {
  if (image_.isNull()) return {};
  return browserFittedRect(QSizeF(image_.size()), QSizeF(size())).toAlignedRect();
}

void BrowserCanvasView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  announceDisplaySize();
}

// A canvas of 800 x 600 at ratio 1.5 is announced as 1200 x 900. The ratio starts at 0, so the
// first call always announces. Both values are stored before the signal, so a slot that leads back
// here finds nothing changed.
void BrowserCanvasView::announceDisplaySize() {
  const qreal ratio = devicePixelRatioF();
  const QSize size = (QSizeF(this->size()) * ratio).toSize();
  if (size == announcedSize_ && ratio == announcedRatio_) return;
  announcedSize_ = size;
  announcedRatio_ = ratio;
  emit displaySizeChanged(size, ratio);
}

// Affects only where input lands; painting goes by the picture's own size, so no repaint is
// needed.
void BrowserCanvasView::setViewport(std::optional<BrowserViewport> viewport) { viewport_ = viewport; }

void BrowserCanvasView::setCurrentURL(std::optional<std::string> url) { currentURL_ = std::move(url); }

// Without a handler the command is dropped, not queued. Callers still update their key state, so a
// handler set later is not told of modifiers already held.
void BrowserCanvasView::emitCommand(BrowserCommand command) {
  if (onCommand_) onCommand_(std::move(command));
}

// The viewport's size takes precedence over the picture's, so a picture delivered at a reduced
// scale still yields page pixels.
QPointF BrowserCanvasView::pagePoint(const QPointF& canvasPoint) const {
  return browserPagePoint(canvasPoint, browserPageSize(viewport_, QSizeF(image_.size())), QSizeF(size()));
}

void BrowserCanvasView::paintEvent(QPaintEvent* event) {
  announceDisplaySize();  // a move to a screen of another pixel ratio changes no size
  QPainter painter(this);
  const QRectF target = image_.isNull() ? QRectF() : browserFittedRect(QSizeF(image_.size()), QSizeF(size()));
  if (target.isEmpty()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  // Black only where the picture does not cover every pixel; a pixel it covers in part is black beneath it.
  const QRect covered(QPoint(int(std::ceil(target.left())), int(std::ceil(target.top()))),
                      QPoint(int(std::floor(target.right())) - 1, int(std::floor(target.bottom())) - 1));
  // Edges are rounded inwards, and the -1 is there because QRect's corner is inclusive. A picture
  // from y 14.7 to 465.3 fully covers rows 15 to 464; rows 14 and 465 are blended over black.
  // Without that fill they would blend with whatever the buffer held.
  for (const QRect& bar : event->region() - QRegion(covered)) painter.fillRect(bar, Qt::black);
  const qreal ratio = devicePixelRatioF();
  const QRectF deviceFitted = browserFittedRect(QSizeF(image_.size()), QSizeF(size()) * ratio);
  // After a resize or a change of screen the stored copy no longer matches, and the slower scaling
  // below serves until setImage() brings a new one. The painter works in logical pixels, hence the
  // division by the ratio.
  if (!display_.isNull() && display_.size() == deviceFitted.size().toSize() && display_.devicePixelRatio() == ratio) {
    // Scaled off the GUI thread for this size: a plain copy.
    painter.drawImage(deviceFitted.topLeft() / ratio, display_);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image_);
}

// MARK: Mouse and wheel

void BrowserCanvasView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  lastClick_ = event->position().toPoint();
  // Asked for after lastClick_ is stored, since the input method answers by reading that point
  // through inputMethodQuery().
  if (event->button() == Qt::LeftButton) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

void BrowserCanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  // Qt reports a double click between the second press and its release; the release sends it.
  if (event->button() == Qt::LeftButton) doubleClickPending_ = true;
}

void BrowserCanvasView::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF point = pagePoint(event->position());
  if (event->button() == Qt::LeftButton) {
    // Reading the flag also clears it, so the next click counts as single. For a double click the
    // page gets one click with false, then one with true.
    const bool isDouble = std::exchange(doubleClickPending_, false);
    emitCommand({BrowserCommand::Click{point.x(), point.y(), BrowserMouseButton::left, isDouble}});
  } else if (event->button() == Qt::MiddleButton) {
    emitCommand({BrowserCommand::Click{point.x(), point.y(), BrowserMouseButton::middle, false}});
  }
}

void BrowserCanvasView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF point = pagePoint(event->position());
  emitCommand({BrowserCommand::Move{point.x(), point.y()}});
}

void BrowserCanvasView::wheelEvent(QWheelEvent* event) {
  QPointF delta = event->pixelDelta().toPointF();
  // Half a notch towards the user, an angle delta of -60, becomes -50 here and is sent as a scroll
  // of 50.
  if (delta.isNull()) delta = event->angleDelta().toPointF() / 120.0 * kWheelNotchPixels;
  const QPointF point = pagePoint(event->position());
  // Subtracted from zero: a still axis is sent as 0, never -0.
  emitCommand({BrowserCommand::Scroll{0.0 - delta.x(), 0.0 - delta.y(), point.x(), point.y()}});
  event->accept();
}

// MARK: Keyboard

bool BrowserCanvasView::isPasteShortcut(const QKeyEvent* event) {
  return event->type() == QEvent::KeyPress && event->key() == Qt::Key_V &&
         event->modifiers().testFlag(Qt::ControlModifier);
}

// Sends only the difference from the last known state: going from Control and Shift to Shift alone
// yields one release. An empty set releases everything still held.
void BrowserCanvasView::changeModifiers(Qt::KeyboardModifiers modifiers) {
  modifiers = browserTrackedModifiers(modifiers);
  const auto transitions = browserModifierTransitions(lastModifiers_, modifiers);
  lastModifiers_ = modifiers;
  for (const auto& name : transitions.pressed) emitCommand({BrowserCommand::KeyDown{name}});
  for (const auto& name : transitions.released) emitCommand({BrowserCommand::KeyUp{name}});
}

bool BrowserCanvasView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Paste belongs to the page, whatever the application binds to Ctrl+V; every other shortcut stays the
    // application's.
    QKeyEvent asPress(QEvent::KeyPress, key->key(), key->modifiers());
    // isPasteShortcut() accepts key presses only, hence the copy. Accepting the override makes Qt
    // deliver the key to keyPressEvent() instead of triggering a shortcut.
    if (isPasteShortcut(&asPress)) {
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void BrowserCanvasView::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (const auto modifier = browserModifierOfKey(event->key())) {
    // A modifier key's own event carries the state before or after it depending on the platform: count from ours.
    changeModifiers(lastModifiers_ | *modifier);
    return;
  }
  if (isPasteShortcut(event)) {
    // The insert succeeds only for the first press; auto-repeat finds the key already in the set
    // and pastes nothing more.
    if (locallyHandledKeys_.insert(event->key()).second) paste();
    return;
  }
  // If Ctrl is let go while V still repeats, V becomes an ordinary key. Forgetting it here lets
  // its release reach the page as well.
  locallyHandledKeys_.erase(event->key());
  // Catches up with modifiers that changed while the canvas had no focus, before the page sees the
  // key itself.
  changeModifiers(event->modifiers());
  if (const auto name = browserKeyName(event->key())) emitCommand({BrowserCommand::KeyDown{*name}});
}

void BrowserCanvasView::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  // Must come before the erase below: a repeated release would otherwise take V out of the set,
  // and the next repeat would paste again.
  if (event->isAutoRepeat()) return;
  if (const auto modifier = browserModifierOfKey(event->key())) {
    changeModifiers(lastModifiers_ & ~Qt::KeyboardModifiers(*modifier));
    return;
  }
  if (locallyHandledKeys_.erase(event->key()) > 0) return;
  if (const auto name = browserKeyName(event->key())) emitCommand({BrowserCommand::KeyUp{*name}});
}

void BrowserCanvasView::inputMethodEvent(QInputMethodEvent* event) {
  event->accept();
  // Events that only change the composition carry no commit string and send nothing.
  if (!event->commitString().isEmpty()) emitCommand({BrowserCommand::InsertText{event->commitString().toStdString()}});
}

QVariant BrowserCanvasView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle:
      return QRect(lastClick_, QSize(1, fontMetrics().height()));
    case Qt::ImHints:
      return int(Qt::ImhNone);
    default:
      return QWidget::inputMethodQuery(query);
  }
}

void BrowserCanvasView::focusOutEvent(QFocusEvent* event) {
  // Releases made elsewhere never reach the canvas; the page must not keep a modifier held.
  changeModifiers({});
  QWidget::focusOutEvent(event);
}

// Returning false makes QWidget pass Tab and Shift+Tab on to keyPressEvent() instead of moving the
// focus.
bool BrowserCanvasView::focusNextPrevChild(bool) { return false; }

// MARK: Menu and actions

QMenu* BrowserCanvasView::makeContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->addAction(QStringLiteral("Back"), this, &BrowserCanvasView::commandBack);
  menu->addAction(QStringLiteral("Forward"), this, &BrowserCanvasView::commandForward);
  menu->addAction(QStringLiteral("Reload"), this, &BrowserCanvasView::commandReload);
  menu->addSeparator();
  menu->addAction(QStringLiteral("Paste"), this, &BrowserCanvasView::paste);
  menu->addAction(QStringLiteral("Copy Address"), this, &BrowserCanvasView::copyAddress);
  return menu;
}

void BrowserCanvasView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = makeContextMenu(this);
  // popup() returns at once, so the menu has to delete itself; otherwise each opening would leave
  // another child on the canvas.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void BrowserCanvasView::commandBack() { emitCommand({BrowserCommand::Back{}}); }
void BrowserCanvasView::commandForward() { emitCommand({BrowserCommand::Forward{}}); }
void BrowserCanvasView::commandReload() { emitCommand({BrowserCommand::Reload{}}); }

// Goes to the page as text, not as keystrokes. A clipboard without text, such as one holding only
// a picture, sends nothing.
void BrowserCanvasView::paste() {
  const QString text = QGuiApplication::clipboard()->text();
  if (text.isEmpty()) return;
  emitCommand({BrowserCommand::InsertText{text.toStdString()}});
}

// With no address known the clipboard keeps its content.
void BrowserCanvasView::copyAddress() {
  if (!currentURL_) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(*currentURL_));
}

}  // namespace tolvanic
