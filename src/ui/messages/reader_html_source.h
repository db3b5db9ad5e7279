#pragma once
// A message's HTML cut down, before the HTML5 parser reads it, to what the parser reads in time linear in its size.
// The parser's own work grows faster than the text in a few shapes: each attribute of an element is compared with
// every one before it, each tag looks through the elements open around it, and text re-opens every formatting element
// a block closed off. One pass over the text follows the tokenizer and a model of the tree builder's open elements
// and formatting elements, and applies the reader's bounds there:
//
// - an element keeps its first MessageHtmlBudget::kElementAttributes distinct attributes (later repeats of a name
//   the parser ignores anyway);
// - a start tag that would open an element past kSourceDepth, a formatting element past kSourceFormatting open
//   ones, or a foreign (SVG, MathML) element whose name would take the names of the foreign elements open around it
//   past so many bytes, is left out (its content stays, as the writer gives content past its depth);
// - raw text (a style sheet, a text area, ...) holds so many tag-like words in all; an element past that is left out
//   whole, since where the parser ignores its start tag they are markup;
// - the text ends before the tag past kSourceTags tags, or past kSourceElements elements the parser would make;
// - it ends before the token where the model's work, each element the parser would make counted at what it costs,
//   passes kSourceStepsPerByte steps per byte read beyond kSourceStepAllowance (markup such as text that opens
//   dozens of formatting elements again each time costs many times what mail does per byte);
// - it ends, never inside a character, a character reference or a tag, past kSourceBytes bytes, or where the text
//   shown so far is more than the writer would write of the message (`budget.bytes`): the writer keeps nothing of
//   what follows.
//
// A text within every bound comes back byte for byte, so the parser's result for it is what it always was; where a
// tag is left out after a "<" read as text, that "<" is written as "&lt;", so no tag forms of what follows. The
// model counts open elements at least as the parser does where it cannot tell, so no shape of markup hides depth
// from it. Whatever gave is noted in the budget (`flattened` for tags left out, `cut` for attributes and the end).

#include <cstddef>
#include <string>
#include <string_view>

#include "async/cancellation.h"
#include "ui/messages/reader_html.h"

namespace tolvanic {

struct MessageHtmlSourceBounds {
  static constexpr std::size_t kSourceTags = MessageHtmlBudget::kSourceTags;
  static constexpr std::size_t kSourceElements = 50'000;  // elements the parser would make, re-opened ones included
  static constexpr std::size_t kSourceDepth = 2 * MessageHtmlBudget::kDepth;
  static constexpr std::size_t kSourceFormatting = 32;
  // Bytes the parser reads at most: twice what the writer keeps of a message, so that what is past it could only show
  // after a message's weight that does not (comments, scripts, markup the writer leaves out) outweighed its content.
  static constexpr std::size_t kSourceBytes = 2 * MessageHtmlBudget::kMessageBytes;
  // The model's work, in steps (MessageHtmlSourceWork), beyond an allowance that no message of a few kilobytes
  // reaches: at most so many steps per byte read, several times what the most markup-laden mail takes.
  static constexpr std::size_t kSourceStepAllowance = 32'768;
  static constexpr std::size_t kSourceStepsPerByte = 4;
  // What an element the parser makes weighs, in steps: the parser's node and the writer's output cost the build about
  // what ten bytes of mail do, and the model takes some 0.4 steps a byte of mail.
  static constexpr std::size_t kElementSteps = 4;
  static constexpr std::size_t kCancellationStride = 64 << 10;  // bytes and model steps between looks at the token
};

// The work of one pass, so that tests weigh a shape against ordinary mail by what the model did rather than by time.
struct MessageHtmlSourceWork {
  std::size_t steps = 0;     // tokens read, elements and formatting entries the model went over or moved, bytes
                             // of names it compared or looked up, and the elements the parser makes at their cost
  std::size_t elements = 0;  // elements the parser would make, as the model counts them
  std::size_t looks = 0;     // looks at the cancellation token
};

// Throws CancellationError soon after `token` is cancelled: the pass looks at it every so many bytes and steps.
std::string boundedMessageSource(std::string_view html, MessageHtmlBudget& budget, const CancellationToken& token = {},
                                 MessageHtmlSourceWork* work = nullptr);

}  // namespace tolvanic
