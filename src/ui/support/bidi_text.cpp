/*
 * Puts invisible Unicode direction marks around text that is drawn and takes them out of text that
 * is read. The isolating functions pair an opening mark with its closing one, so the effect ends
 * with the text. The widget helpers pass names through withoutBidiMarks: a label still draws its
 * marks, while a choice box item is stored without them.
 */
#include "ui/support/bidi_text.h"

#include <QComboBox>
#include <QLabel>
#include <QWidget>

namespace tolvanic {

namespace {
constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kRightToLeftIsolate = 0x2067;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
}  // namespace

std::string bidiIsolated(std::string_view text) {
  std::string out = "\u2068";
  out += text;
  out += "\u2069";
  return out;
}

QString bidiIsolated(const QString& text) { return QChar(kFirstStrongIsolate) + text + QChar(kPopDirectionalIsolate); }

QString bidiIsolated(const QString& text, Qt::LayoutDirection direction) {
  const QChar opening(direction == Qt::RightToLeft ? kRightToLeftIsolate : kLeftToRightIsolate);
  return opening + text + QChar(kPopDirectionalIsolate);
}

Qt::LayoutDirection textDirection(const QString& text, Qt::LayoutDirection otherwise) {
  for (const QChar c : text) {
    // Digits, spaces, punctuation and the isolate marks are not strong letters and are passed
    // over, so "12 " before a Hebrew word still gives right to left.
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

// The zero-width joiner (U+200D) stays, since it shapes letters and sets no direction.
QString withoutBidiMarks(QString text) {
  const auto steersDrawing = [](QChar c) {
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
  };
  text.removeIf(steersDrawing);
  return text;
}

std::string withoutBidiMarks(std::string_view text) {
  return withoutBidiMarks(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
}

void setReadableName(QWidget* widget, const QString& text) { widget->setAccessibleName(withoutBidiMarks(text)); }

void setReadableText(QLabel* label, const QString& text) {
  label->setText(text);
  setReadableName(label, text);
}

void addReadableChoice(QComboBox* box, const QString& text, const QVariant& data) {
  box->addItem(withoutBidiMarks(text), data);
  // addItem appends, so the new item is the last one.
  box->setItemData(box->count() - 1, true, kInterfaceTextRole);
}

}  // namespace tolvanic
