#pragma once
// A window's content laid out over the whole window, kept at least a given size. The window gets no minimum size of
// its own: Qt gives a top-level window its layout's, which then grows with what the content needs in the fonts and
// language in use, and counts a menu bar put on the layout on top of the content.

#include <QSize>

class QGridLayout;
class QWidget;

namespace tolvanic {

QGridLayout* layOutAtLeast(QWidget* window, QWidget* content, QSize least);

// Drops the sizes the layouts in and under `root` hold of their parts, so that the next size asked is measured from
// the texts and fonts now set. A window never shown keeps the sizes its layouts first measured: a part that changes
// then tells only its own layout, and the layouts above learn of it only once the window is shown.
void forgetLaidOutSizes(QWidget* root);

}  // namespace tolvanic
