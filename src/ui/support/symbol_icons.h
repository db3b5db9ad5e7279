#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <string_view>

// The application's own icon set: small SVG drawings built into the program, keyed by symbol name ("gearshape",
// "tray.full", ...), drawn in one colour.
namespace tolvanic {

bool hasSymbol(std::string_view name);
// The symbol in `color`, `size` logical pixels square at the given device pixel ratio; a null pixmap for an
// unknown name.
QPixmap symbolPixmap(std::string_view name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
// The same as an icon with sharp drawings for ordinary and doubled pixel ratios, drawn faint when disabled;
// `mirrored` flips it left to right (a symbol that points along the reading direction, in a right-to-left layout).
QIcon symbolIcon(std::string_view name, const QColor& color, int size, bool mirrored = false);

}  // namespace tolvanic
