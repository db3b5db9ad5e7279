// What a screen reader reads of a label that cuts its text to its width: the whole text, without the marks that only
// steer its drawing, whatever is drawn.
#include "ui/support/elided_label.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QImage>
#include <QTextLayout>
#include <QWidget>
#include <cmath>
#include <functional>
#include <map>
#include <vector>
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
// names given to be cut first go before the rest of the sentence, which stays whole while it fits beside the name's
// readable start, and a cut name keeps that start.
TEST(CutLabels, FitTheirRoomAsDrawnAndCutNamesFirst) {
  qtWidgetsTestApp();
  const QString file = QStringLiteral("Unternehmenszugänge-Frankfurt-Übersichtskonfiguration-Wöchentlich-2026.yaml");
  const QString node = QStringLiteral("Frankfurt exit node behind the office's second floor router 03");
  const QString arabicNode = QStringLiteral("مخدم هونغ كونغ الممتاز عبر شنجن 01");
  const auto sentence = [](const QString& name) {
    return QStringLiteral("Proxy “%1” does not answer").arg(bidiIsolated(name));
  };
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
      {"a sentence cut in the name it names", Qt::ElideRight, 0, sentence(node), {node}},
      {"an Arabic name cut in an English sentence", Qt::ElideRight, 0, sentence(arabicNode), {arabicNode}},
  };
  for (const auto& c : cases) {
    QWidget window;
    auto* label = new ElidedLabel(c.mode, &window);
    label->setMargin(c.margin);
    label->setFullText(c.text, c.cutFirst);
    window.resize(900, 100);
    window.show();
    const double whole = drawnWidth(label, c.text);
    const QString name = c.cutFirst.value(0);
    const QString readable = name.left(ElidedLabel::kReadableLetters).trimmed();
    const QString rest = QString(c.text).remove(name);
    for (int width = 40; width < whole + 2 * c.margin + 10; width += 3) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
      label->setFixedWidth(width);
      const QString shown = label->text();
      const int room = width - 2 * c.margin;
      EXPECT_LE(std::ceil(drawnWidth(label, shown) - 0.01), room) << shown.toStdString();
      if (shown == c.text) continue;
      EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
      if (name.isEmpty()) continue;
      // The rest of the sentence stays whole wherever it fits beside the name's readable start.
      if (drawnWidth(label, rest + readable + QChar(0x2026)) + 2 < room) {
        EXPECT_TRUE(shown.endsWith(QStringLiteral("” does not answer"))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Proxy “"))) << shown.toStdString();
      }
      // A name is never cut to a stub: where the sentence around it shows, so does its start.
      if (shown.contains(QStringLiteral("”"))) {
        EXPECT_TRUE(shown.contains(readable)) << shown.toStdString();
      }
    }
  }
}

// The columns of `image` within `area` that hold ink (a letter's or a dot's), each with the rows its ink spans: a
// pixel is ink where it differs from its row's most common colour, the field's own.
struct InkColumn {
  int x;
  int top;
  int bottom;
};
std::vector<InkColumn> inkColumns(const QImage& image, const QRect& area) {
  std::vector<InkColumn> columns;
  std::vector<QRgb> background(static_cast<std::size_t>(area.bottom() + 1));
  for (int y = area.top(); y <= area.bottom(); ++y) {
    std::map<QRgb, int> counts;
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
    background[static_cast<std::size_t>(y)] =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  }
  for (int x = area.left(); x <= area.right(); ++x) {
    InkColumn column{x, -1, -1};
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const QRgb seen = image.pixel(x, y), field = background[static_cast<std::size_t>(y)];
      if (std::abs(qGray(seen) - qGray(field)) < 60) continue;
      if (column.top < 0) column.top = y;
      column.bottom = y;
    }
    if (column.top >= 0) columns.push_back(column);
  }
  return columns;
}

// The rows the ink of the columns within `width` pixels of `from` (inwards, towards `to`) spans.
int inkHeight(const std::vector<InkColumn>& columns, int from, int to, int width) {
  int top = 1 << 20, bottom = -1;
  for (const auto& c : columns) {
    if (std::abs(c.x - from) > width || (to > from ? c.x < from : c.x > from)) continue;
    top = std::min(top, c.top);
    bottom = std::max(bottom, c.bottom);
  }
  return bottom < 0 ? 0 : bottom - top + 1;
}

// A name cut in a choice box of names carries its "…" at the end where it was cut, whichever the box's direction
// and the name's: a Latin name at its right end in a Hebrew box too, a Hebrew one at its left end in an English box.
// Found in the drawing: the "…" is three dots on the baseline, the letters at the name's other end stand taller.
TEST(ChoiceBoxes, DrawACutNameWithItsMarkWhereItWasCut) {
  qtWidgetsTestApp();
  const QString latin = QStringLiteral("Hongkong HKIX Premium IPLC 09 via Shenzhen (Business, 0.5x)");
  const QString hebrew = QStringLiteral(
      "\u05e9\u05e8\u05ea \u05d4\u05d5\u05e0\u05d2 \u05e7\u05d5\u05e0\u05d2 \u05de\u05d4\u05d9\u05e8 "
      "\u05d3\u05e8\u05da \u05e9\u05e0\u05d6\u05df \u05dc\u05e2\u05e1\u05e7\u05d9\u05dd");
  struct Case {
    const char* name;
    Qt::LayoutDirection box;
    QString text;
    bool cutAtRight;
  };
  const Case cases[] = {
      {"a Latin name in a Hebrew box", Qt::RightToLeft, latin, true},
      {"a Latin name in an English box", Qt::LeftToRight, latin, true},
      {"a Hebrew name in an English box", Qt::LeftToRight, hebrew, false},
      {"a Hebrew name in a Hebrew box", Qt::RightToLeft, hebrew, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // As the application is in that language: a painter draws in the application's direction unless told.
    QGuiApplication::setLayoutDirection(c.box);
    QWidget window;
    auto* box = new ElidedComboBox(&window);
    box->addItem(c.text, 1);
    box->setFixedWidth(box->fontMetrics().averageCharWidth() * 24);
    window.resize(box->width() + 20, box->sizeHint().height() + 20);
    window.show();
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    const QRect field = box->style()
                            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
                            .adjusted(1, 1, -1, -1);
    const QImage drawn = box->grab().toImage();
    const auto ink = inkColumns(drawn, field);
    ASSERT_GT(ink.size(), 10u) << "no text drawn";
    const int left = ink.front().x, right = ink.back().x;
    // The last two of the three dots.
    const int dots = static_cast<int>(drawnTextWidth(QString(QChar(0x2026)), box->font(), box) / 2);
    const int letters = box->fontMetrics().ascent() / 3;
    const int atCut = c.cutAtRight ? inkHeight(ink, right, left, dots) : inkHeight(ink, left, right, dots);
    const int atStart = c.cutAtRight ? inkHeight(ink, left, right, dots) : inkHeight(ink, right, left, dots);
    EXPECT_LT(atCut, letters) << "no \"…\" at the end where the name was cut";
    EXPECT_GT(atStart, letters) << "the name's start is not at its other end";
  }
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace tolvanic
