#include "ui/support/elided_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStylePainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ui/support/bidi_text.h"
#include "ui/support/plain_text.h"

namespace tolvanic {

namespace {

// The direction of the text's first strong character (isolated runs included), or `otherwise` when it has none.
Qt::LayoutDirection ownDirection(const QString& text, Qt::LayoutDirection otherwise) {
  for (const QChar c : text) {
    switch (c.direction()) {
      case QChar::DirL:
        return Qt::LeftToRight;
      case QChar::DirR:
      case QChar::DirAL:
        return Qt::RightToLeft;
      default:
        break;
    }
  }
  return otherwise;
}

// `text` with the names in it cut at their ends, the longest first, until it fits `width` or every name is down to
// "…"; the rest of the text is left whole.
QString withNamesCut(const QString& text, QStringList names, const QFontMetricsF& metrics, qreal width) {
  const QString ellipsis(QChar(0x2026));
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  QString shown = text;
  for (const QString& name : names) {
    const qreal over = metrics.horizontalAdvance(shown) - width;
    if (over <= 0) break;
    const qsizetype at = shown.indexOf(name);
    if (name.isEmpty() || at < 0) continue;
    // The room the name is given shrinks until the whole line fits: the line's width is not the sum of its parts'.
    for (qreal room = metrics.horizontalAdvance(name) - over;; room -= 1) {
      QString cut = metrics.elidedText(name, Qt::ElideRight, std::max(room, 0.0));
      if (cut.isEmpty()) cut = ellipsis;
      const QString tried = shown.left(at) + cut + shown.mid(at + name.size());
      if (metrics.horizontalAdvance(tried) <= width || cut == ellipsis) {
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
  painter.setLayoutDirection(ownDirection(full_, layoutDirection()));
  const Qt::Alignment placed = QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::AlignAbsolute;
  style()->drawItemText(&painter, textRect(), static_cast<int>(placed), palette(), isEnabled(), text(),
                        foregroundRole());
}

QRect ElidedLabel::textRect() const {
  const int m = margin();
  return contentsRect().adjusted(m, m, -m, -m);
}

void ElidedLabel::elide() {
  // Measured as it is drawn: in this label's font on its own screen, the cut text as a whole. The parts a cut is
  // measured by may add up narrower than the line they make, so a cut that is still too wide is cut once more.
  const QFontMetricsF metrics(font(), this);
  const int width = std::max(textRect().width(), 0);
  const QString cutNames = withNamesCut(full_, cutFirst_, metrics, width);
  QString shown = metrics.elidedText(cutNames, mode_, width);
  for (int room = width - 1; room > 0 && metrics.horizontalAdvance(shown) > width; --room)
    shown = metrics.elidedText(cutNames, mode_, room);
  setText(shown);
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
  const QString tail =
      QFontMetricsF(font(), this).elidedText(full_.mid(last).trimmed(), Qt::ElideRight, std::max(width - 2, 0));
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
  option.currentText =
      fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(field.width() - icon - 2, 0));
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
  const QFontMetrics metrics = fontMetrics();
  if (hasFocus() || text().isEmpty() || metrics.horizontalAdvance(text()) <= area.width()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  // In the text's own direction, so the "…" stands where it was cut; at the field's edge its alignment names.
  painter.setLayoutDirection(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  const Qt::Alignment along = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
  painter.drawText(area, int(along | Qt::AlignVCenter), metrics.elidedText(text(), mode_, area.width()));
}

}  // namespace tolvanic
