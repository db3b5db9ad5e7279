#pragma once
// A window's content laid out over the whole window, kept at least a given size. The window gets no minimum size of
// its own: Qt gives a top-level window its layout's, which then grows with what the content needs in the fonts and
// language in use, and counts a menu bar put on the layout on top of the content.

#include <QSize>

class QGridLayout;
class QWidget;

namespace tolvanic {

QGridLayout* layOutAtLeast(QWidget* window, QWidget* content, QSize least);

}  // namespace tolvanic
