/*
 * Makes the labels, rows and scroll area that the proxy forms are put together from, and converts
 * two values: a timestamp to localised text and a port text to a number. The labels made here are
 * set to plain text, so markup in a name or an error shows as characters. Text that cannot be
 * converted gives a fixed fallback instead of an error.
 */
#include "ui/proxies/proxy_form_support.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <charconv>
#include <memory>

#include "ui/support/content_sized_scroll_area.h"
#include "ui/support/language_follower.h"
#include "ui/support/mail_palette.h"
#include "ui/support/palette_follower.h"

namespace tolvanic {

// The form needs its layout before this call, since one added later gets no inset. setWidget()
// makes the scroll area the form's owner.
QScrollArea* makeInsetScrollArea(QWidget* form, QWidget* parent) {
  auto* scroll = new ContentSizedScrollArea(parent);
  // The form takes the width of the viewport; with no horizontal bar, its content has to wrap or
  // shrink to fit.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (form->layout()) form->layout()->setContentsMargins(24, 24, 24, 24);
  scroll->setWidget(form);
  return scroll;
}

namespace {

// Scales the font the label starts with: 10 points at 0.85 give 8.5. Qt's default text format
// guesses, and would render text that looks like HTML.
QLabel* makeSmallLabel(const QString& text, double scale, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * scale);
  label->setFont(font);
  return label;
}

}  // namespace

// The title is made by hand because addRow() with a string would create a label that guesses its
// text format.
void addPlainRow(QFormLayout* form, const QString& label, QWidget* field) {
  auto* title = new QLabel(label, field->parentWidget());
  title->setTextFormat(Qt::PlainText);
  form->addRow(title, field);
  // A label added as a widget names no field of its own accord: a screen reader took the section's title instead.
  title->setBuddy(field);
}

void addLocalizedRow(QFormLayout* form, std::string key, QWidget* field) {
  QLabel* title = showLocalizedText(makePlainLabel({}, field->parentWidget()), std::move(key));
  form->addRow(title, field);
  title->setBuddy(field);
}

namespace {

// Without AlignAbsolute Qt would mirror left and right in a right-to-left layout, undoing the side
// chosen here.
Qt::Alignment leadingEdge(bool rightToLeft) {
  return (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

// A label aligns by its text's own direction; pinned to the layout's leading edge, Latin text in a right-to-left
// window starts at the right. The pin moves when the window's direction flips, unless the label was aligned anew.
class LeadingLabel final : public QLabel {
 public:
  LeadingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(leadingEdge(isRightToLeft(parent)) | Qt::AlignVCenter);
  }

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::LayoutDirectionChange) {
      const auto horizontal = alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute);
      const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
      // The direction is already the new one when the event arrives, so a label still pinned sits
      // on the opposite direction's edge. On a flip to right-to-left, left becomes right and the
      // vertical bits stay; a centred label does not match and is left alone.
      if (horizontal == leadingEdge(!rightToLeft)) setAlignment((alignment() & ~horizontal) | leadingEdge(rightToLeft));
    }
    QLabel::changeEvent(event);
  }

 private:
  static bool isRightToLeft(const QWidget* parent) {
    return (parent ? parent->layoutDirection() : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
  }
};

}  // namespace

QLabel* makePlainLabel(const QString& text, QWidget* parent) { return new LeadingLabel(text, parent); }

QLabel* makeCaptionLabel(const QString& text, QWidget* parent) {
  auto* label = makeSmallLabel(text, 0.85, parent);
  useSecondaryColor(label);
  return label;
}

QLabel* makeFootnoteLabel(const QString& text, bool error, QWidget* parent) {
  auto* label = makeSmallLabel(text, 0.9, parent);
  if (error) {
    // The named red for texts: it keeps 4.5:1 on the light window and on the dark one.
    followPalette(label, [label] {
      const QColor red = MailPalette::standardText(StandardColor::red, colorSchemeOf(label->palette()));
      // setPalette() raises a palette change event, so a callback run on such events would set the
      // colour again and again without this test.
      if (label->palette().color(QPalette::WindowText) == red) return;
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, red);
      label->setPalette(palette);
    });
  }
  return label;
}

std::string formatLastUpdated(Timestamp at, const std::string& localeIdentifier) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(localeIdentifier, status);
  // ICU functions do nothing when handed a failed status. Clearing it keeps a bad language tag
  // from blocking the generator.
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return at.internetDateTimeText();
  // This is a skeleton that lists the wanted fields, not a pattern. The j stands for the locale's
  // usual hour form, as in 3:07 PM for US English and 15:07 for German.
  const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"yMMMdjmm"), status);
  icu::SimpleDateFormat format(pattern, locale, status);
  // One test covers both calls above, since a failure stays in status.
  if (U_FAILURE(status)) return at.internetDateTimeText();
  icu::UnicodeString text;
  // UDate counts milliseconds since 1970 as a double, so 2 seconds become 2000.0.
  format.format(static_cast<UDate>(at.unixSeconds() * 1000.0), text);
  std::string result;
  text.toUTF8String(result);
  return result;
}

// "1080" gives 1080, "+80" gives 80 and "-5" gives -5, while " 80" and "80a" give 0. The sign is
// taken off first because std::from_chars accepts a minus but no plus.
std::int64_t parsePortText(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone sign leaves an empty text, which all_of() would accept, hence the separate test. In
  // "+-5" the second sign is no digit, so the result is 0.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  // Read with the sign so that the most negative value still fits.
  const std::string signedText = (negative ? "-" : "") + std::string(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  // Digits alone may still overflow: 9223372036854775808 gives 0, while the same number with a
  // minus fits.
  if (error != std::errc() || end != signedText.data() + signedText.size()) return 0;
  return value;
}

}  // namespace tolvanic
