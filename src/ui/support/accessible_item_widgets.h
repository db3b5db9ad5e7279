#pragma once
// Controls placed in the rows of a list or tree (QAbstractItemView::setIndexWidget) live in the view's viewport, and
// the accessible interface Qt gives an item view lists only its cells: a screen reader walking the accessibility tree
// never meets them. Exposed, the viewport is listed right after the view, among the children of the widget holding
// the view, as a group of the rows' own widgets, and names that widget as its parent.
class QAbstractItemView;

namespace tolvanic {

// Call before the view's holder is first shown: an accessible interface, once made, is kept for the widget's life.
void exposeItemWidgets(QAbstractItemView* view);

}  // namespace tolvanic
