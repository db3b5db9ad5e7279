#pragma once
// A message's HTML read by an HTML5 parser (gumbo) and written out again from the tree, so that whatever the text
// does (comments, attribute values that look like tags, unclosed elements, stray end tags), what the reader puts
// around it stays where it was put: the shared head in the real head, the marker on the real body, each message of a
// conversation inside its own card.
//
// The writer keeps what renders and drops what can only steer the engine or break out of the surroundings: comments,
// scripts, templates, frames, `meta`, `base` and `title` elements, event-handler attributes, the reader's own
// `tolvanic-` class names and marker, and names that are not plain element or attribute names. Raw text elements
// that would swallow what follows (`plaintext`, `xmp`) become `pre` with escaped text; `noscript` gives its content.
// Text and attribute values are escaped (`&`, `<`, `>` and, in values, `"`). The output is UTF-8 (bytes that are not
// become U+FFFD). Pure functions; the tree is walked without recursion, so depth costs no stack.

#include <string>
#include <string_view>

namespace tolvanic {

struct MessageHtml {
  std::string headStyles;      // the `style` elements of the message's own head
  std::string bodyAttributes;  // the attributes of its body, each as ` name="value"`
  std::string bodyContent;     // the content of its body
};

// `&`, `<` and `>` as character references: text for element content.
std::string escapeHtmlText(std::string_view text);

// The message read as a whole document.
MessageHtml readMessageHtml(std::string_view html);

// Content written by this writer as it will stand directly in the body, or (`inBody` false) in a card's own root:
// written out again from the parse of a whole document holding it there, until that no longer changes it, so the
// engine's parse of it gives the tree it came from, and what follows it is parsed as if it were not there. Content
// that does not settle within a few rounds comes back as its text only, escaped.
std::string settledContent(std::string content, bool inBody);

}  // namespace tolvanic
