/*
 * Builds an ordered list of image paths, and sets the window icon from whichever list the caller
 * hands over.
 */
#include "app/application_icon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace tolvanic {

QStringList applicationIconCandidates() {
  QStringList candidates{QStringLiteral(":/logo.png")};
#ifdef TOLVANIC_SOURCE_DIR
  candidates << QStringLiteral(TOLVANIC_SOURCE_DIR "/images/logo.png");
#endif
  candidates << QDir::current().filePath(QStringLiteral("images/logo.png"));
  return candidates;
}

bool applyApplicationIcon(const QStringList& candidates) {
  for (const QString& path : candidates) {
    // A folder of that name is passed over like a missing file.
    if (!QFileInfo(path).isFile()) continue;
    const QImage image(path);
    if (image.isNull()) return false;
    // QPixmap needs the QApplication object to exist by now.
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    return true;
  }
  return false;
}

}  // namespace tolvanic
