#pragma once
// A one-line plain-text label that shows as much of its text as fits its width, cut with "…" in the middle or at
// the end. Its size hint is the whole text's, but it may be laid out narrower, down to nothing: texts of any length
// (addresses, node names) never push a column wider. A screen reader reads the whole text, without the marks that
// steer its drawing, never the cut one; with `describesWhole` the whole text is also its tooltip. Names set into a
// sentence (a node's, a server's) may be given as the parts to cut first: the line then keeps the rest of the
// sentence, the state it tells, whole while it can; a name keeps a readable start, and where even that does not fit
// beside the sentence, the sentence is cut at its end instead.
//
// It stands at the leading edge of the layout, whatever its text's direction, and draws its text in the text's own
// direction: a Latin address in a right-to-left window lines up with the Hebrew texts around it and keeps its "…"
// at the end where it was cut.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace tolvanic {

// The width `text` takes drawn on one line in `font` on `device`: the line shaped whole, fractions included, and
// what its last letter reaches past its advance (an "r", an "f"), as a label or a painter draws it.
qreal drawnTextWidth(const QString& text, const QFont& font, const QPaintDevice* device);

// `text` cut with "…" where `mode` says, to the longest part that fits `room` whole pixels as drawn; the whole text
// when it fits, nothing when not even "…" does. Every cut text of the interface is cut here.
QString cutToFit(const QString& text, Qt::TextElideMode mode, qreal room, const QFont& font,
                 const QPaintDevice* device);

class ElidedLabel : public QLabel {
 public:
  // A name cut shorter than this many letters no longer says which one it is ("…مخ"): it keeps them, and the
  // sentence around it is cut instead.
  static constexpr qsizetype kReadableLetters = 6;

  ElidedLabel(Qt::TextElideMode mode, QWidget* parent, bool describesWhole = false);
  void setFullText(const QString& text, const QStringList& cutFirst = {});
  const QString& fullText() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Where the text is drawn: inside the contents margins and the label's own margin.
  QRect textRect() const;
  void elide();
  Qt::TextElideMode mode_;
  bool describesWhole_;
  QString full_;
  QStringList cutFirst_;
};

// A one-line field whose text (a path, a link) may be longer than its width: while it does not have the keyboard it
// shows what fits, cut with "…" (`mode`), never a letter cut at its edge; with the keyboard it is an ordinary field,
// its whole text there to select, copy or edit. text() is always the whole text.
class ElidedLineEdit : public QLineEdit {
 public:
  ElidedLineEdit(Qt::TextElideMode mode, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::TextElideMode mode_;
};

// A plain-text label that wraps at word boundaries onto at most `maxLines` lines and ends the last of them in "…"
// when the text needs more; the whole text is its tooltip and (without bidi marks) its accessible name. It takes the
// height of the lines it shows, no more.
class LineCappedLabel : public QLabel {
 public:
  LineCappedLabel(int maxLines, QWidget* parent);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The text as shown within `width`, and the height of its lines.
  struct Shown {
    QString text;
    int height = 0;
  };
  Shown shown(int width) const;
  void elide();
  int maxLines_;
  QString full_;
};

// A combo box of names of any length (profiles, nodes): the chosen one is cut with "…" to the field's width, whole in
// the tooltip, and the box asks for room for a dozen characters rather than for its longest name. A name is drawn in
// its own direction, so a Latin name in a right-to-left box keeps its "…" at its end where it was cut; the box's own
// texts (addReadableChoice) are drawn in the box's direction.
class ElidedComboBox : public QComboBox {
 public:
  explicit ElidedComboBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tolvanic
