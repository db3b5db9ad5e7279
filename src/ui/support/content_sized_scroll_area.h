#pragma once
// A scroll area that asks for its whole content: a window opened around it at its size hint shows the content
// without scrolling where the screen has room, in the fonts and language in use. (A plain QScrollArea asks for at
// most 36 × 24 lines of text, whatever its content needs.) It scrolls down only when given less.

#include <QScrollArea>

namespace tolvanic {

class ContentSizedScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override;

 protected:
  // The content's layout asking again tells the layout around the area, which otherwise keeps the size it had.
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tolvanic
