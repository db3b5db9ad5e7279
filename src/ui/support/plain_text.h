#pragma once

#include <QString>
#include <Qt>

class QWidget;

namespace tolvanic {

// A tooltip that shows `text` exactly as written: Qt guesses rich text in tooltips, so a name such as "<b>x</b>"
// would otherwise be drawn bold. The text is escaped and handed over as rich text that keeps its line breaks.
QString plainToolTip(const QString& text);
// Gives `widget` the tooltip above and the same text, plain and without bidi marks, as its accessible description:
// without one a screen reader reads the tooltip's markup.
void setPlainToolTip(QWidget* widget, const QString& text);

// Marks a widget that shows mail or server data of any length (an account's name, an address, a node's name) and
// cuts it short with an ellipsis where it does not fit, on purpose; interface texts are never cut short, and the
// language test's check for cut-off texts passes by only the widgets marked here.
void markElidesByDesign(QWidget* widget);
bool elidesByDesign(const QWidget* widget);
// The same said of one row of a list or tree: a row whose data under this role is true shows such data (a profile's
// name among fixed rows).
constexpr int kElidesByDesignRole = Qt::UserRole + 0x0E11;

}  // namespace tolvanic
