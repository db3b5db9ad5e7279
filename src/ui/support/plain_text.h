#pragma once

#include <QString>

namespace tolvanic {

// A tooltip that shows `text` exactly as written: Qt guesses rich text in tooltips, so a name such as "<b>x</b>"
// would otherwise be drawn bold. The text is escaped and handed over as rich text that keeps its line breaks.
QString plainToolTip(const QString& text);

}  // namespace tolvanic
