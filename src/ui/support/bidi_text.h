#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tolvanic {

// Mail data set among interface texts (a name with its address in "To: %@", a Latin address in a Hebrew line) in a
// first-strong isolate: it reads in its own direction, and the text around it keeps its order, in a right-to-left
// interface too ("Name <a@x>" would otherwise lose its closing bracket to the far end of the line).
std::string bidiIsolated(std::string_view text);
QString bidiIsolated(const QString& text);

// The text without the isolates bidiIsolated() adds, for what is read rather than drawn (accessible names).
QString withoutBidiIsolates(QString text);

}  // namespace tolvanic
