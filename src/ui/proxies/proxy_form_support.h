#pragma once
// What the proxy editors share: the scrolling form inset by 24 points, caption and footnote labels that show
// their text as plain text, the "Last Updated" date in the interface locale, and a manual node's port text read
// as the editor saves it.

#include <QFormLayout>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/timestamp.h"
#include "ui/support/palette_follower.h"

namespace tolvanic {

// A scroll area (vertical scroll bar as needed) holding `form`, whose layout gets 24 points on every side.
QScrollArea* makeInsetScrollArea(QWidget* form, QWidget* parent);

// A form row whose label is plain text.
void addPlainRow(QFormLayout* form, const QString& label, QWidget* field);
// The same with the localised text of `key`, looked up again on every language change.
void addLocalizedRow(QFormLayout* form, std::string key, QWidget* field);

// A plain-text label aligned to the leading edge of the layout direction, whatever its text's direction.
QLabel* makePlainLabel(const QString& text, QWidget* parent);

// A plain-text label in the caption (smaller) size and the secondary colour.
QLabel* makeCaptionLabel(const QString& text, QWidget* parent);
// A plain-text label in the footnote size; red when `error`.
QLabel* makeFootnoteLabel(const QString& text, bool error, QWidget* parent);

// Year, abbreviated month, day, hour (with the day period where the locale writes 12 hours) and minute, ordered
// and punctuated as the interface locale writes them, in the local time zone.
std::string formatLastUpdated(Timestamp at, const std::string& localeIdentifier);

// An optional sign and decimal digits fitting 64 bits; any other text gives 0. No range is enforced.
std::int64_t parsePortText(std::string_view text);

}  // namespace tolvanic
