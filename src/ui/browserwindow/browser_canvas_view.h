#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "browser/browser_command.h"
#include "browser/browser_event.h"

class QMenu;

// The remote page's picture and the input it gets. Draws the latest picture letterboxed on black (never stretched)
// and turns mouse, wheel and keyboard input into browser commands in page pixels, handed synchronously to the
// command callback; nothing is produced while there is none.
//
// - A click is sent whole when its button comes up (left: `double` on the second click of a double click; middle:
//   never double); the right button sends nothing and opens the context menu. Moves are tracked with or without a
//   button, while the window is inactive too.
// - The wheel sends the negated deltas: pixels where the device reports them (touchpads), else one notch (120 eighths
//   of a degree) as kWheelNotchPixels.
// - Keys: modifier changes first (presses, then releases, in the order Meta, Control, Alt, Shift), then the key's
//   name; auto-repeat repeats the press and never the release. Ctrl+V (other modifiers allowed) pastes the
//   clipboard's text once per physical press, and neither its press nor its release reaches the page. Tab stays in
//   the page; the application's own shortcuts keep working. When the canvas loses focus the page gets a release for
//   every modifier it still believes held.
// - Input methods (the compose key, dead keys, CJK input): the text an input method commits is inserted into the page
//   whole (`insertText`); its composition in progress is the input method's own to show, and keys it does not take
//   arrive as keys. The page's caret is unknown here, so the input method's popup is placed at the last click.
namespace tolvanic {

class BrowserCanvasView : public QWidget {
  Q_OBJECT
 public:
  using CommandHandler = std::function<void(BrowserCommand)>;
  static constexpr double kWheelNotchPixels = 100;

  explicit BrowserCanvasView(QWidget* parent = nullptr);

  // `display` is the picture already scaled to the fitted rectangle in device pixels, with the canvas's pixel ratio,
  // when the caller has one; it is painted as it stands while it matches, else `image` is scaled here. While the
  // fitted rectangle stays the same only it is repainted.
  void setImage(QImage image, QImage display = {});
  void setViewport(std::optional<BrowserViewport> viewport);
  void setCurrentURL(std::optional<std::string> url);
  void setOnCommand(CommandHandler handler) { onCommand_ = std::move(handler); }

  const QImage& image() const { return image_; }
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  // The context menu as it is offered (a new one each time; the caller owns it).
  QMenu* makeContextMenu(QWidget* parent);

 signals:
  // The canvas's size in device pixels (at `ratio` device pixels a pixel) changed: pictures scaled to it paint
  // without scaling.
  void displaySizeChanged(QSize size, qreal ratio);

 public slots:
  void commandBack();
  void commandForward();
  void commandReload();
  void paste();
  void copyAddress();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void emitCommand(BrowserCommand command);
  QPointF pagePoint(const QPointF& canvasPoint) const;
  // The widget pixels the picture covers, fully or in part (empty without a picture).
  QRect pictureRect() const;
  void announceDisplaySize();
  void changeModifiers(Qt::KeyboardModifiers modifiers);
  static bool isPasteShortcut(const QKeyEvent* event);

  CommandHandler onCommand_;
  std::optional<std::string> currentURL_;
  std::optional<BrowserViewport> viewport_;
  QImage image_;
  QImage display_;
  Qt::KeyboardModifiers lastModifiers_;
  std::set<int> locallyHandledKeys_;
  bool doubleClickPending_ = false;
  QPoint lastClick_;
  QSize announcedSize_;
  qreal announcedRatio_ = 0;
};

}  // namespace tolvanic
