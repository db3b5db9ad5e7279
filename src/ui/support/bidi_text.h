#pragma once

#include <QString>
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
// the item goes in without the marks.
void addReadableChoice(QComboBox* box, const QString& text, const QVariant& data);

}  // namespace tolvanic
