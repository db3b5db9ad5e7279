#pragma once
// Whether a window has settled: every queued layout, polish and text change delivered, so that what is measured is
// what the user will see.

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <chrono>

#include "ui/support/qt_test_app.h"

namespace tolvanic {

// What a window shows of itself: each visible part's place and size and each text. Equal twice running means no
// layout, polish or text change was still queued.
inline QString layoutState(QWidget* window) {
  QString state;
  QList<QWidget*> parts = window->findChildren<QWidget*>();
  parts.prepend(window);
  for (const QWidget* part : parts) {
    if (part->window() != window || !part->isVisible()) continue;
    const QRect box(part->mapTo(window, QPoint(0, 0)), part->size());
    state += QStringLiteral("%1 %2,%3 %4x%5")
                 .arg(part->metaObject()->className())
                 .arg(box.x())
                 .arg(box.y())
                 .arg(box.width())
                 .arg(box.height());
    if (const auto* label = qobject_cast<const QLabel*>(part)) state += label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(part)) state += button->text();
    if (const auto* box = qobject_cast<const QComboBox*>(part)) state += box->currentText();
    if (const auto* edit = qobject_cast<const QLineEdit*>(part)) state += edit->text() + edit->placeholderText();
    if (const auto* group = qobject_cast<const QGroupBox*>(part)) state += group->title();
    state += u'\n';
  }
  return state;
}

// Runs events until the window has settled: the same state over several rounds in a row, each of which first
// delivers every queued layout request. A window that keeps changing for 20 s fails.
inline bool settled(QWidget* window) {
  constexpr int kSameRounds = 5;
  QString last;
  int same = 0;
  return runEventsFor(std::chrono::seconds(20), [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QString now = layoutState(window);
    same = now == last ? same + 1 : 0;
    last = std::move(now);
    return same >= kSameRounds;
  });
}

}  // namespace tolvanic
