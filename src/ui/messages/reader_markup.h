#pragma once
// A message's markup as the reader writes it into a document: pre-scan, parse and writer (reader_html.h) in one step,
// its result settled where it will stand. The step is what a hostile message can make costly or crash, so the reader
// runs it in a child process of its own (reader_markup_process.h); this header holds the step itself, what the child
// reads and writes, and the text a message is shown as when the step failed.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "async/cancellation.h"

namespace tolvanic {

struct MessageMarkup {
  std::string headStyles;      // the message's own head style sheets, written
  std::string bodyAttributes;  // its body's attributes, each as ` name="value"`
  std::string content;         // its body's content, settled in the body or in a card's own root
  bool shortened = false;      // part of it is flattened or left out
  std::string rootAttributes;  // its root element's attributes, each as ` name="value"`
  friend bool operator==(const MessageMarkup&, const MessageMarkup&) = default;
};

// Why a message's markup was not built, for the note the reader shows beside its text and for the log.
enum class MarkupFailure {
  noHelper,     // the helper program is missing or not executable
  startFailed,  // it could not be started (out of processes, descriptors or memory)
  crashed,      // it ended by a fault, or without an answer
  pastBudget,   // it passed its processor time or its wall time, and was ended there
  unreadable,   // its answer does not read
};

// A build's result: the markup, or why there is none.
struct MarkupOutcome {
  std::optional<MessageMarkup> markup;
  MarkupFailure failure = MarkupFailure::crashed;  // read only without markup
};

struct MessageMarkupRequest {
  std::string_view html;
  bool inBody = true;     // else in a card's own root
  std::size_t bytes = 0;  // what the writer may write of it (MessageHtmlBudget::bytes)
};

// The step in this process, within `request.bytes`. Throws CancellationError soon after `token` is cancelled.
MessageMarkup buildMessageMarkup(const MessageMarkupRequest& request, const CancellationToken& token = {});

// What goes to the child and back: a request, and the markup it built. Decoding returns nothing for what is not a
// whole, well-formed message of its kind; a decoded request's html views the text decoded.
std::string encodeMarkupRequest(const MessageMarkupRequest& request);
std::optional<MessageMarkupRequest> decodeMarkupRequest(std::string_view text);
std::string encodeMessageMarkup(const MessageMarkup& markup);
std::optional<MessageMarkup> decodeMessageMarkup(std::string_view text);

// One child builds every message of a document: requests and answers follow each other on its streams, each one
// framed, its length first (kMarkupFrameHeader bytes, little-endian).
inline constexpr std::size_t kMarkupFrameHeader = 8;
std::string framedMarkupMessage(std::string_view message);
// The length a frame's header gives; `header` holds kMarkupFrameHeader bytes.
std::size_t markupFrameLength(std::string_view header);

// The child's part: reads requests from `input` one after another, writes each one's markup to `output` before it
// reads the next, until `input` ends. The exit status: 0 when the input ended between requests, each one answered,
// else 1 (an unreadable request, an input cut inside one, or an output closed early). `beforeBuild` sees each request
// first (a test's helper does what it asks).
int serveMessageMarkup(int input, int output, const std::function<void(const MessageMarkupRequest&)>& beforeBuild = {});

// Builds a message of ordinary size and of the common shapes (head styles, a table, quotes, links, references, text beyond ASCII)
// and drops it: the helper does this as it starts, ahead of need, so that the first message it is asked for does not
// pay for the code and data it touches first.
void warmMessageMarkup();

// What a message's HTML says as text, read without a parser in one pass and within `bytes`: tags, comments and the
// content of style and script elements left out, a line break for each line-breaking element, runs of white space
// as one space, the commonest character references read. For a message whose markup could not be built.
std::string plainTextOfHtml(std::string_view html, std::size_t bytes);

}  // namespace tolvanic
