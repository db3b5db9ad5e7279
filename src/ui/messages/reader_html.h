#pragma once
// A message's HTML read by an HTML5 parser (gumbo) and written out again from the tree, so that whatever the text
// does (comments, attribute values that look like tags, unclosed elements, stray end tags), what the reader puts
// around it stays where it was put: the shared head in the real head, the marker on the real body, each message of a
// conversation inside its own card.
//
// The writer keeps what renders and drops what can only steer the engine or break out of the surroundings: comments,
// scripts, templates, frames, `meta`, `base`, `title`, `link` and `embed` elements, event-handler and `autofocus`
// attributes, the reader's own `tolvanic-` class names and `data-tolvanic-` marks, and names that are not plain element or attribute
// names. Raw text elements
// that would swallow what follows (`plaintext`, `xmp`) become `pre` with escaped text; `noscript` and `object` give
// their content.
// Text and attribute values are escaped (`&`, `<`, `>` and, in values, `"`). The output is UTF-8 (bytes that are not
// become U+FFFD). Pure functions; the tree is walked without recursion, so depth costs no stack.
//
// What a message may grow into is bounded (MessageHtmlBudget): the text is cut down to what the parser reads in
// linear time before it reads it (reader_html_source.h), and the writer flattens elements nested past a depth (they
// give only their content), keeps only so many attributes per element, and stops after so many elements, attributes
// or bytes, closing what it opened. Whatever gave is noted in the budget, so the reader can say the message is not
// shown whole.

#include <cstddef>
#include <string>
#include <string_view>

#include "async/cancellation.h"

struct GumboInternalOptions;  // gumbo's GumboOptions

namespace tolvanic {

struct MessageHtmlBudget {
  static constexpr std::size_t kSourceTags = 30'000;     // tags the parser reads; the text after them is left out
  static constexpr std::size_t kDepth = 128;             // element nesting; deeper elements give only their content
  static constexpr std::size_t kElementAttributes = 64;  // attributes kept on one element
  static constexpr std::size_t kMessageBytes = 4 << 20;  // written text of one message

  std::size_t elements = 25'000;
  std::size_t attributes = 50'000;
  std::size_t bytes = kMessageBytes;
  bool flattened = false;  // an element was nested too deeply and gave only its content
  bool cut = false;        // part of the message was left out
  bool shortened() const { return flattened || cut; }
};

struct MessageHtml {
  std::string headStyles;      // the `style` elements of the message's own head
  std::string bodyAttributes;  // the attributes of its body, each as ` name="value"`
  std::string rootAttributes;  // the attributes of its root (`html`) element, likewise
  std::string bodyContent;     // the content of its body
};

// The parser's options as the reader runs it: its errors are not recorded, which changes what it reads of a few
// shapes (a repeated attribute name, on its error path), so whatever judges what the parser makes of a text sets them.
GumboInternalOptions readerParseOptions();

// `&`, `<` and `>` as character references: text for element content.
std::string escapeHtmlText(std::string_view text);

// The message read as a whole document, within `budget` (which is charged for what is written). Throws
// CancellationError soon after `token` is cancelled.
MessageHtml readMessageHtml(std::string_view html, MessageHtmlBudget& budget, const CancellationToken& token = {});
MessageHtml readMessageHtml(std::string_view html);

// Content written by this writer as it will stand directly in the body, or (`inBody` false) in a card's own root:
// written out again from the parse of a whole document holding it there, until that no longer changes it, so the
// engine's parse of it gives the tree it came from, and what follows it is parsed as if it were not there. Content
// that does not settle within a few rounds comes back as its text only, escaped.
// Every round is written within `budget`; the budget is charged for the content that comes back. Throws
// CancellationError between rounds once `token` is cancelled.
std::string settledContent(std::string content, bool inBody, MessageHtmlBudget& budget,
                           const CancellationToken& token = {});
std::string settledContent(std::string content, bool inBody);

}  // namespace tolvanic
