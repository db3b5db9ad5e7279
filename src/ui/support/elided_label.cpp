#include "ui/support/elided_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStylePainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/support/bidi_text.h"
#include "ui/support/plain_text.h"

namespace tolvanic {

qreal drawnTextWidth(const QString& text, const QFont& font, const QPaintDevice* device) {
  QTextLayout layout(text, font, device);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(std::numeric_limits<float>::max());
  layout.endLayout();
  return line.isValid() ? line.naturalTextWidth() : 0;
}

QString cutToFit(const QString& text, Qt::TextElideMode mode, qreal room, const QFont& font,
                 const QPaintDevice* device) {
  const qreal width = std::floor(std::max(room, 0.0));
  if (drawnTextWidth(text, font, device) <= width) return text;
  // The metrics cut by the letters' advances; a cut whose drawing still reaches past the room is cut once more.
  const QFontMetricsF metrics(font, device);
  for (qreal advance = width; advance > 0; advance -= 1) {
    const QString cut = metrics.elidedText(text, mode, advance);
    if (drawnTextWidth(cut, font, device) <= width) return cut;
  }
  return {};
}

namespace {

// `name` cut at its end to at most `room` as drawn, but never below its readable start.
QString readablyCut(const QString& name, qreal room, const QFont& font, const QPaintDevice* device) {
  const QString ellipsis(QChar(0x2026));
  QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, name);
  letters.toStart();
  for (qsizetype i = 0; i < ElidedLabel::kReadableLetters && letters.toNextBoundary() >= 0;) ++i;
  const qsizetype least = letters.position() < 0 ? name.size() : letters.position();
  if (least >= name.size() - 1) return name;  // nothing to gain
  const QString shortest = name.left(least).trimmed() + ellipsis;
  const QString cut = cutToFit(name, Qt::ElideRight, room, font, device);
  // What the cut keeps of the name: before its "…" and the joiner that keeps an Arabic letter's form before it.
  qsizetype kept = cut.size() - 1;
  while (kept > 0 && (cut.at(kept - 1) == QChar(0x200D) || cut.at(kept - 1).isSpace())) --kept;
  return kept < least ? shortest : cut;
}

// `text` with the names in it cut at their ends, the longest first, until it fits `width` or every name is down to
// its readable start; the rest of the text is left whole.
QString withNamesCut(const QString& text, QStringList names, const QFont& font, const QPaintDevice* device,
                     qreal width) {
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  QString shown = text;
  for (const QString& name : names) {
    const qreal over = drawnTextWidth(shown, font, device) - width;
    if (over <= 0) break;
    const qsizetype at = shown.indexOf(name);
    if (name.isEmpty() || at < 0) continue;
    // The room the name is given shrinks until the whole line fits: the line's width is not the sum of its parts'.
    const QString shortest = readablyCut(name, 0, font, device);
    for (qreal room = drawnTextWidth(name, font, device) - over;; room -= 1) {
      const QString cut = readablyCut(name, room, font, device);
      const QString tried = shown.left(at) + cut + shown.mid(at + name.size());
      if (drawnTextWidth(tried, font, device) <= width || cut == shortest) {
        shown = tried;
        break;
      }
    }
  }
  return shown;
}

}  // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent, bool describesWhole)
    : QLabel(parent), mode_(mode), describesWhole_(describesWhole) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text, const QStringList& cutFirst) {
  full_ = text;
  cutFirst_ = cutFirst;
  if (describesWhole_) setPlainToolTip(this, text);
  setAccessibleName(withoutBidiMarks(text));
  updateGeometry();  // a layout that gives it its hint learns the new one
  elide();
}

// Rounded up: a hint a fraction narrower than the text would have the text cut although it was given its hint.
QSize ElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
  return {static_cast<int>(std::ceil(QFontMetricsF(font(), this).horizontalAdvance(full_))) + margins.left() +
              margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
  return {0, fontMetrics().height() + margins.top() + margins.bottom()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setLayoutDirection(textDirection(full_, layoutDirection()));
  const Qt::Alignment placed = QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::AlignAbsolute;
  style()->drawItemText(&painter, textRect(), static_cast<int>(placed), palette(), isEnabled(), text(),
                        foregroundRole());
}

QRect ElidedLabel::textRect() const {
  const int m = margin();
  return contentsRect().adjusted(m, m, -m, -m);
}

void ElidedLabel::elide() {
  // Measured as it is drawn: in this label's font on its own screen, the cut text as a whole.
  const int width = std::max(textRect().width(), 0);
  setText(cutToFit(withNamesCut(full_, cutFirst_, font(), this, width), mode_, width, font(), this));
}

LineCappedLabel::LineCappedLabel(int maxLines, QWidget* parent) : QLabel(parent), maxLines_(std::max(maxLines, 1)) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void LineCappedLabel::setFullText(const QString& text) {
  // One paragraph: a folded header's line breaks are not the sender's.
  full_ = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  setPlainToolTip(this, full_);
  setAccessibleName(withoutBidiMarks(full_));
  updateGeometry();
  elide();
}

LineCappedLabel::Shown LineCappedLabel::shown(int width) const {
  if (full_.isEmpty() || width <= 0) return {full_, fontMetrics().height()};
  QTextLayout layout(full_, font(), this);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  std::vector<int> starts;
  double height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (static_cast<int>(starts.size()) < maxLines_) height += line.height();
    starts.push_back(line.textStart());
  }
  layout.endLayout();
  const int lines = static_cast<int>(starts.size());
  // Rounded up per line as the label's own layout sets them, and at least the font's height.
  const int room = std::max(static_cast<int>(std::ceil(height)) + std::min(lines, maxLines_), fontMetrics().height());
  if (lines <= maxLines_) return {full_, room};
  // The lines before the last one shown as they wrap; the last one takes the rest of the text, cut to fit. Two
  // pixels short, so that rounding between this measure and the drawing never wraps the cut line once more.
  const int last = starts[static_cast<std::size_t>(maxLines_ - 1)];
  const QString tail = cutToFit(full_.mid(last).trimmed(), Qt::ElideRight, width - 2, font(), this);
  return {full_.left(last) + tail, room};
}

int LineCappedLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  return shown(width - margins.left() - margins.right()).height + margins.top() + margins.bottom();
}

QSize LineCappedLabel::sizeHint() const {
  const int whole = static_cast<int>(std::ceil(QFontMetricsF(font(), this).horizontalAdvance(full_)));
  const int width =
      std::min(whole, fontMetrics().averageCharWidth() * 60) + contentsMargins().left() + contentsMargins().right();
  return {width, heightForWidth(width)};
}

QSize LineCappedLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  return {fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right(),
          std::max(fontMetrics().height(), fontMetrics().lineSpacing()) + margins.top() + margins.bottom()};
}

void LineCappedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void LineCappedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    updateGeometry();
    elide();
  }
}

void LineCappedLabel::elide() {
  const QString text = shown(contentsRect().width()).text;
  if (text != this->text()) setText(text);
}

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(12);
  markElidesByDesign(this);
  connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) { setPlainToolTip(this, text); });
}

void ElidedComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
  const QString whole = option.currentText;
  option.currentText = cutToFit(whole, Qt::ElideRight, field.width() - icon - 2, font(), this);
  // A name in its own direction: the box's direction would set a Latin name's "…" before its first word.
  if (!itemData(currentIndex(), kInterfaceTextRole).toBool())
    option.currentText = bidiIsolated(option.currentText, textDirection(whole, layoutDirection()));
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

ElidedLineEdit::ElidedLineEdit(Qt::TextElideMode mode, QWidget* parent) : QLineEdit(parent), mode_(mode) {
  markElidesByDesign(this);
}

void ElidedLineEdit::paintEvent(QPaintEvent* event) {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  // QLineEdit keeps 2 pixels each side of its contents.
  const QRect area = style()
                         ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
                         .marginsRemoved(textMargins())
                         .adjusted(2, 0, -2, 0);
  if (hasFocus() || text().isEmpty() || drawnTextWidth(text(), font(), this) <= area.width()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  // In the text's own direction, so the "…" stands where it was cut; at the field's edge its alignment names.
  painter.setLayoutDirection(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  const Qt::Alignment along = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
  painter.drawText(area, int(along | Qt::AlignVCenter), cutToFit(text(), mode_, area.width(), font(), this));
}

}  // namespace tolvanic
