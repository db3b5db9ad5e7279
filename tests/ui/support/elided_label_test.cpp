// What a screen reader reads of a label that cuts its text to its width: the whole text, without the marks that only
// steer its drawing, whatever is drawn.
#include "ui/support/elided_label.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QImage>
#include <QTextLayout>
#include <QWidget>
#include <cmath>
#include <functional>
#include <memory>

#include "ui/support/bidi_text.h"
#include "ui/support/l10n.h"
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

// A choice box is named by its current item on this platform: a Hebrew choice that opens with a Latin word is read
// without the mark the table opens it with, and the box, right to left, draws it as the marked text.
TEST(ChoiceBoxes, ReadTheirItemsWithoutMarksAndDrawThemAsMarked) {
  qtWidgetsTestApp();
  const auto table = builtInStringTable("he");
  ASSERT_NE(table, nullptr);
  for (const char* key : {"Manual SOCKS5", "Zoho Mail (Personal / Free)", "Yandex Mail (regional)"}) {
    const QString marked = QString::fromStdString(table->translation(key).value_or(key));
    SCOPED_TRACE(marked.toStdString());
    ASSERT_EQ(marked.front(), QChar(0x200F)) << "the table opens it right to left";
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    auto* asMarked = new QComboBox(&window);
    asMarked->addItem(marked);
    auto* readable = new QComboBox(&window);
    addReadableChoice(readable, marked, 1);
    for (QComboBox* box : {asMarked, readable}) box->setFixedSize(asMarked->sizeHint());
    window.show();
    EXPECT_EQ(nameOf(readable), withoutBidiMarks(marked).toStdString());
    EXPECT_EQ(readable->currentData().toInt(), 1);
    EXPECT_EQ(readable->grab().toImage(), asMarked->grab().toImage()) << "drawn otherwise than the table's text";
  }
}

// The width a line of text takes as drawn in `label`: the whole line shaped at once, in the label's direction.
double drawnWidth(const QLabel* label, const QString& text) {
  QTextLayout layout(text, label->font(), label);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(label->layoutDirection());
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);
  layout.endLayout();
  return line.naturalTextWidth();
}

// At every width, with or without a margin of the label's own, the cut text fits the room the label draws it in;
// names given to be cut first go before the rest of the sentence, which stays whole while it fits.
TEST(CutLabels, FitTheirRoomAsDrawnAndCutNamesFirst) {
  qtWidgetsTestApp();
  const QString file = QStringLiteral("Unternehmenszugänge-Frankfurt-Übersichtskonfiguration-Wöchentlich-2026.yaml");
  const QString node = QStringLiteral("Frankfurt exit node behind the office's second floor router 03");
  const QString sentence = QStringLiteral("Proxy “%1” does not answer").arg(node);
  struct Case {
    const char* name;
    Qt::TextElideMode mode;
    int margin;
    QString text;
    QStringList cutFirst;
  };
  const Case cases[] = {
      {"a file's name cut in its middle", Qt::ElideMiddle, 0, file, {}},
      {"cut in its middle inside a margin", Qt::ElideMiddle, 3, file, {}},
      {"cut at its end inside a margin", Qt::ElideRight, 2, file, {}},
      {"a sentence cut in the name it names", Qt::ElideRight, 0, sentence, {node}},
  };
  for (const auto& c : cases) {
    QWidget window;
    auto* label = new ElidedLabel(c.mode, &window);
    label->setMargin(c.margin);
    label->setFullText(c.text, c.cutFirst);
    window.resize(900, 100);
    window.show();
    const double whole = drawnWidth(label, c.text);
    const QString rest = QString(c.text).remove(c.cutFirst.value(0));
    for (int width = 40; width < whole + 2 * c.margin + 10; width += 3) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
      label->setFixedWidth(width);
      const QString shown = label->text();
      const int room = width - 2 * c.margin;
      EXPECT_LE(std::ceil(drawnWidth(label, shown) - 0.01), room) << shown.toStdString();
      if (shown == c.text) continue;
      EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
      // The rest of the sentence stays whole wherever it fits beside a name cut to "…".
      if (!c.cutFirst.isEmpty() && drawnWidth(label, rest + QChar(0x2026)) + 2 < room) {
        EXPECT_TRUE(shown.endsWith(QStringLiteral("” does not answer"))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Proxy “"))) << shown.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace tolvanic
