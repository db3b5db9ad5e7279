// Message bodies as the reader's document builder takes them. The input is one message's HTML, shown alone and as
// the middle message of a conversation, and its text body. Read back by an HTML5 parser, as the engine reads them
// (whole documents): the shared head comes first in the head, the marker is on the body, the body is the tree it was
// written from, all three cards stand with their neighbours' text untouched (a message's HTML in a root of its own), a
// text body reads back as it was (line breaks as line feeds; NUL, non-UTF-8 bytes, controls and noncharacters as
// U+FFFD), and every document is UTF-8 and the same for the same input. And what the pre-scan lets through of the input,
// parsed as the reader parses it, keeps within the pre-scan's bounds.
#include "common/text.h"
#include "fuzz_check.h"
#include "support/reader_parse_back.h"
#include "ui/messages/reader_document.h"
#include "ui/messages/reader_html.h"
#include "ui/messages/reader_html_source.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf.h>

#include <string>

namespace {

using namespace tolvanic;

MessageBody body(std::optional<std::string> html, std::optional<std::string> text) {
  MessageBody result;
  result.htmlBody = std::move(html);
  result.textBody = std::move(text);
  return result;
}

MailWorkspaceConversationMessage entry(std::uint32_t uid, std::string sender, MessageBody content) {
  MailWorkspaceConversationMessage message;
  message.summary.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 1, uid);
  message.summary.senderDisplayName = std::move(sender);
  message.summary.senderAddress = "x@example.org";
  message.summary.receivedAt = Timestamp::fromUnixSeconds(1767225600);
  message.body = std::move(content);
  return message;
}

// The text a parse gives back for a text body, worked out apart from the builder: line breaks as line feeds; NUL,
// the controls other than tab, line feed and form feed, and the noncharacters as U+FFFD.
std::string readBack(std::string_view text) {
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  icu::UnicodeString out;
  for (std::int32_t i = 0; i < source.length(); i = source.moveIndex32(i, 1)) {
    const UChar32 c = source.char32At(i);
    if (c == '\r') {
      out.append(UChar32('\n'));
      if (i + 1 < source.length() && source.charAt(i + 1) == '\n') ++i;
    } else if (c == 0 || (u_charType(c) == U_CONTROL_CHAR && c != '\t' && c != '\n' && c != '\f') ||
               U_IS_UNICODE_NONCHAR(c)) {
      out.append(UChar32(0xFFFD));
    } else {
      out.append(c);
    }
  }
  std::string result;
  out.toUTF8String(result);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(fuzz::bytes(data, size));
  {
    using Bounds = MessageHtmlSourceBounds;
    MessageHtmlBudget budget;
    const parse_back::ParsedDocument parsed(boundedMessageSource(input, budget));
    const parse_back::Shape shape = parse_back::shapeOf(parsed.root());
    // Past the cut, text may open the formatting elements again; the parser adds html, head and body.
    fuzz::check(shape.depth <= Bounds::kSourceDepth + Bounds::kSourceFormatting + 4, "the pre-scan bounds depth");
    fuzz::check(shape.elements <= Bounds::kSourceElements + Bounds::kSourceFormatting + 3,
                "the pre-scan bounds the elements");
    fuzz::check(shape.attributes <= MessageHtmlBudget::kElementAttributes, "the pre-scan bounds the attributes");
    // Each element weighs in the pre-scan's work as it costs, and the work per byte is bounded: the tree grows no
    // faster than the text, but for what the last token before the cut made (table parts and formatting).
    fuzz::check(shape.elements <= (Bounds::kSourceStepAllowance + Bounds::kSourceStepsPerByte * input.size()) /
                                          Bounds::kElementSteps +
                                      Bounds::kSourceFormatting + 6,
                "the pre-scan bounds the elements per byte");
  }
  const bool blank = trimWhitespaceAndNewlines(input).empty();
  const std::string single = MessageDetailDocument::singleMessageDocument(body(input, {}), AppLanguage::english);
  fuzz::check(isValidUtf8(single), "a document is UTF-8");
  fuzz::check(single == MessageDetailDocument::singleMessageDocument(body(input, {}), AppLanguage::english),
              "equal input gives an equal document");
  {
    const parse_back::ParsedDocument parsed(single);
    fuzz::check(parse_back::headComesFirst(parsed), "the shared head comes first in the head");
    fuzz::check(parse_back::markerOnBody(parsed), "the marker is on the body");
    // What a message's body holds is the tree the engine builds from it: read from the whole document and written
    // out again, it comes back as it was written (a blank body gives the reader's own note instead).
    const std::size_t tag = single.find("<body data-tolvanic-message=\"true\"");
    const std::size_t start = single.find('>', tag) + 1;
    constexpr std::string_view kEnd = "</body></html>";
    fuzz::check(tag != std::string::npos && single.ends_with(kEnd), "the body is where the frame puts it");
    fuzz::check(
        blank || readMessageHtml(single).bodyContent == single.substr(start, single.size() - start - kEnd.size()),
        "the body reads back as the tree it was written from");
  }

  const InterfaceLocale locale{"en_US"};
  const auto first = entry(1, "First", body("<p>first</p>", {}));
  const auto middle = entry(2, "Middle", body(input, {}));
  const auto last = entry(3, "Last", body({}, "last <b>"));
  const std::string conversation = MessageDetailDocument::conversationDocument(
      {first, middle, last}, middle.summary.key, AppLanguage::english, locale);
  fuzz::check(isValidUtf8(conversation), "a conversation is UTF-8");
  {
    const parse_back::ParsedDocument parsed(conversation);
    fuzz::check(parse_back::headComesFirst(parsed), "the shared head comes first in a conversation");
    const auto cards = parse_back::intactCards(parsed);
    fuzz::check(cards.has_value() && cards->size() == 3, "every card stands where it was put");
    fuzz::check((*cards)[0].content == "first" && (*cards)[2].content == "last <b>",
                "a message leaves its neighbours' cards alone");
    fuzz::check((*cards)[1].sender == "Middle" && (*cards)[2].sender == "Last", "a card's sender is its own");
  }

  if (!blank) {
    const std::string text = MessageDetailDocument::singleMessageDocument(body({}, input), AppLanguage::english);
    const parse_back::ParsedDocument parsed(text);
    fuzz::check(parse_back::plainText(parsed) == readBack(replacingInvalidUtf8(input)),
                "a text body reads back as it was");
  }
  return 0;
}
