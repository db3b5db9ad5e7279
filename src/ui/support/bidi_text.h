#pragma once

#include <QString>
#include <Qt>
#include <QVariant>
#include <string>
#include <string_view>

class QComboBox;
class QLabel;
class QWidget;

namespace tolvanic {

// Mail data set among interface texts (a name with its address in "To: %@", a Latin address in a Hebrew line) in a
// first-strong isolate: it reads in its own direction, and the text around it keeps its order, in a right-to-left
// interface too ("Name <a@x>" would otherwise lose its closing bracket to the far end of the line).
std::string bidiIsolated(std::string_view text);
QString bidiIsolated(const QString& text);
// The same in an isolate of the given direction: a name cut with "…" reads in the direction of the whole name, so
// the mark stays at the end where it was cut, whatever the line around it or the letters left of the name.
QString bidiIsolated(const QString& text, Qt::LayoutDirection direction);

// The direction of the text's first strong letter (isolated runs included), or `otherwise` when it has none.
Qt::LayoutDirection textDirection(const QString& text, Qt::LayoutDirection otherwise);

// The text without the marks that only steer how it is drawn (isolates, embeddings, overrides, the left-to-right,
// right-to-left and Arabic letter marks), for what is read rather than drawn: accessible names and descriptions.
QString withoutBidiMarks(QString text);
std::string withoutBidiMarks(std::string_view text);

// Names `widget` for a screen reader by `text` as it is read, without those marks; what the widget draws keeps them.
void setReadableName(QWidget* widget, const QString& text);
// Shows `text` in `label`, marks and all, and names the label by it as read.
void setReadableText(QLabel* label, const QString& text);

// An item of a choice box. The box draws its items in its own direction, so a mark that opens a text right to left
// elsewhere changes nothing drawn here, while on this platform a screen reader names the box by its current item:
// the item goes in without the marks. The item is flagged (kInterfaceTextRole) as a text of the interface's language,
// drawn in the box's direction, unlike a name, which a box of names draws in its own.
void addReadableChoice(QComboBox* box, const QString& text, const QVariant& data);
inline constexpr int kInterfaceTextRole = Qt::UserRole + 100;

}  // namespace tolvanic
