// What a screen reader reads of a label that cuts its text to its width: the whole text, without the marks that only
// steer its drawing, whatever is drawn.
#include "ui/support/elided_label.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/support/bidi_text.h"
#include "ui/support/plain_text.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

std::string nameOf(QWidget* widget) {
  return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).toStdString();
}
std::string descriptionOf(QWidget* widget) {
  return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description).toStdString();
}

TEST(CutLabels, AreReadWholeWithoutBidiMarks) {
  qtWidgetsTestApp();
  const QString account = QStringLiteral("Augusta Ada King, Countess of Lovelace (Analytical Engine)");
  const QString hebrew =
      QStringLiteral("\u05e6\u05d5\u05de\u05ea \u05d4\u05d5\u05e0\u05d2 \u05e7\u05d5\u05e0\u05d2 01");
  struct Case {
    const char* name;
    std::function<QLabel*(QWidget*, const QString&)> make;
    QString text;
  };
  const auto elided = [](Qt::TextElideMode mode, bool describesWhole) {
    return [=](QWidget* parent, const QString& text) -> QLabel* {
      auto* label = new ElidedLabel(mode, parent, describesWhole);
      label->setFullText(text);
      return label;
    };
  };
  const auto capped = [](QWidget* parent, const QString& text) -> QLabel* {
    auto* label = new LineCappedLabel(1, parent);
    label->setFullText(text);
    return label;
  };
  const Case cases[] = {
      {"cut at its end", elided(Qt::ElideRight, false), account},
      {"cut in its middle", elided(Qt::ElideMiddle, false), account},
      {"isolated in a right-to-left line", elided(Qt::ElideRight, false), bidiIsolated(account)},
      {"isolated and describing itself", elided(Qt::ElideRight, true),
       bidiIsolated(hebrew + QLatin1Char(' ') + account)},
      {"capped to a line", capped, bidiIsolated(account) + QChar(0x200F)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    QLabel* label = c.make(&window, c.text);
    label->setFixedWidth(label->fontMetrics().averageCharWidth() * 12);
    window.resize(400, 100);
    window.show();
    ASSERT_NE(label->text().toStdString(), c.text.toStdString()) << "drawn cut";
    EXPECT_EQ(nameOf(label), withoutBidiMarks(c.text).toStdString());
  }
  // A tooltip keeps its marks where it is drawn; its description, read, has none.
  QWidget plain;
  setPlainToolTip(&plain, bidiIsolated(account));
  EXPECT_EQ(descriptionOf(&plain), account.toStdString());
}

}  // namespace
}  // namespace tolvanic
