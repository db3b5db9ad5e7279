#pragma once
// What the preference panes (appearance, language) are built from: a column inset by 24 points with 20 between its
// items, a header of a large title over a secondary description, and a group whose label row carries a symbol,
// since a group box title cannot. Every text is the localised text of its key and follows a language change. And how
// a pane, or part of one, leaves when another takes its place.

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "domain/mail_account.h"

namespace tolvanic {

// The pane's column, with the header of `title` and `description` as its first item.
QVBoxLayout* addPaneColumn(QWidget* pane, const char* title, const char* description);
// A group appended to `column` under a label row of `symbol` and `label`; its own column is the group's layout.
QGroupBox* addSymbolGroup(QVBoxLayout* column, const char* symbol, const char* label);
// A plain divider with 4 points of space on either side.
void addGroupDivider(QGroupBox* group);
// A wrapping plain-text label in the secondary colour.
QLabel* makeSecondaryLabel(QWidget* parent);
// An account's address over its connection line in the caption size and the secondary colour, both cut with "…"
// to their width and whole in their tooltips and accessible names; the address keeps `addressName`.
void addAccountLines(QVBoxLayout* column, const MailAccount& account, QWidget* parent, const QString& addressName = {});

// Takes `widget` off its window at once and deletes it later, since one of its buttons may be what is running, but
// at the latest with `keeper`: its callbacks reach into the keeper, and until then it is a hidden window of its own
// that still gets the application's language, palette and style changes.
void retireWidget(QWidget* widget, QObject* keeper);

}  // namespace tolvanic
