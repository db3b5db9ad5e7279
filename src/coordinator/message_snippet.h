#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "domain/message_body.h"

namespace tolvanic {

/// User-perceived characters a list snippet keeps at most.
inline constexpr std::size_t messageSnippetLength = 200;

/// The list preview of a body: its text part with every run of white space made one blank and both ends trimmed;
/// when the text part is absent or empty, the HTML part without its comments, style and script elements, with its
/// tags and "&nbsp;" made blanks, then collapsed and
/// trimmed the same way (no other entity is decoded). Cut to the first 200 grapheme clusters, without an ellipsis.
/// Absent when nothing is left. Linear in the body's size; invalid UTF-8 is read as U+FFFD.
std::optional<std::string> makeSnippet(const MessageBody& body);

}  // namespace tolvanic
