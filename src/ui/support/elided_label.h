#pragma once
// A one-line plain-text label that shows as much of its text as fits its width, cut with "…" in the middle or at
// the end. Its size hint is the whole text's, but it may be laid out narrower, down to nothing: texts of any length
// (addresses, node names) never push a column wider. With `describesWhole`, the whole text is its tooltip and its
// accessible name.

#include <QLabel>

namespace tolvanic {

class ElidedLabel : public QLabel {
 public:
  ElidedLabel(Qt::TextElideMode mode, QWidget* parent, bool describesWhole = false);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  Qt::TextElideMode mode_;
  bool describesWhole_;
  QString full_;
};

}  // namespace tolvanic
