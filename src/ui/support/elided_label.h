#pragma once

#include <QLabel>

namespace tolvanic {

// A one-line label that shows as much of its text as fits, cut in the middle or at the end with an ellipsis. Its
// size hint is the whole text's; it may be laid out narrower, down to nothing.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(Qt::TextElideMode mode, QWidget* parent);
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
  QString full_;
};

}  // namespace tolvanic
