#pragma once
// A line of text as Qt lays it out and draws it: its characters from the left edge to the right, each mirrored
// where it stands in a right-to-left run (as its glyph is), and the invisible formatting characters left out. What a
// reader of the screen sees, independent of the fonts at hand (only the order is read, not the positions).

#include <QGlyphRun>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace tolvanic {

inline QString visualText(const QString& text, const QFont& font, Qt::LayoutDirection direction) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(100000);
  layout.endLayout();
  std::vector<std::pair<qreal, QChar>> placed;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i].category() == QChar::Other_Format) continue;
    const auto runs = layout.glyphRuns(i, 1);
    if (runs.isEmpty() || runs.first().positions().isEmpty()) continue;
    const QGlyphRun& run = runs.first();
    placed.emplace_back(run.positions().first().x(), run.isRightToLeft() ? text[i].mirroredChar() : text[i]);
  }
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QString out;
  for (const auto& [x, c] : placed) out += c;
  return out;
}

// Whether `name`, set in `sentence` laid out in `direction`, reads as it does alone in its own direction: in a
// sentence of the other direction a number at its edge otherwise moves to the far side of its words.
inline bool readsInItsOwnOrder(const QString& sentence, const QString& name, const QFont& font,
                               Qt::LayoutDirection direction) {
  return visualText(sentence, font, direction).contains(visualText(name, font, Qt::LayoutDirectionAuto));
}

}  // namespace tolvanic
