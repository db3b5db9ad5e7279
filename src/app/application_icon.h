#pragma once

#include <QStringList>

namespace tolvanic {

// Where the application's icon is looked for, in order: the icon built into the program, then "images/logo.png"
// of the source tree (development runs), then of the current folder.
QStringList applicationIconCandidates();

// The first candidate that exists decides: it becomes the icon of every window when it loads as an image; when it
// does not, the icon stays as it is and no later candidate is tried. Returns whether an icon was set.
bool applyApplicationIcon(const QStringList& candidates);

}  // namespace tolvanic
