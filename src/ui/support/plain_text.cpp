/*
 * Wraps tooltip text as escaped markup and keeps the eliding mark as a dynamic property on the
 * widget.
 */
#include "ui/support/plain_text.h"

#include <QWidget>

#include "ui/support/bidi_text.h"

namespace tolvanic {

QString plainToolTip(const QString& text) {
  // Wrapped, an empty text would become non-empty markup and no longer mean "no tooltip".
  if (text.isEmpty()) return {};
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text) {
  widget->setToolTip(plainToolTip(text));
  widget->setAccessibleDescription(withoutBidiMarks(text));
}

namespace {
constexpr const char* kElidesByDesign = "tolvanic.elidesByDesign";
}

void markElidesByDesign(QWidget* widget) { widget->setProperty(kElidesByDesign, true); }

// A widget never marked yields an invalid QVariant, which reads as false.
bool elidesByDesign(const QWidget* widget) { return widget->property(kElidesByDesign).toBool(); }

}  // namespace tolvanic
