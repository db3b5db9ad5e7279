#include "ui/messages/reader_document.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "common/text.h"
#include "ui/messages/reader_content_model.h"
#include "ui/messages/reader_html.h"
#include "ui/support/bidi_text.h"
#include "ui/support/l10n.h"

namespace tolvanic {
namespace {

constexpr std::string_view kDarkMedia = "@media (prefers-color-scheme: dark)";

// The reader's important declarations stand in a cascade layer of their own, declared before anything a message
// brings: of important declarations the earliest layer wins over every later layer and every unlayered rule, however
// specific. The layer has no name, so no message can add rules to it. Its normal declarations stay unlayered, where
// a message's own rules shape its content as they would anywhere. The view opens where the reader puts it: no
// message's style sheet snaps it elsewhere.
//
// Links take the reader's colour, which reads on its own background, except on a background the sender gave the
// link or a box around it (a button, a coloured cell): there the sender's colours were made for each other.
//
// Chromium 102 has no color-mix(), and a declaration that mixes variables only fails once computed (too late for
// an earlier plain declaration to stand): the last blocks give such engines plain colours for the three rules that
// mix, so avatars, nested quote bars and card shading still get one.
constexpr std::string_view kHeldRules =
    R"css(html { background: transparent !important; scroll-snap-type: none !important; }
body[data-tolvanic-message="true"] { margin: 0 !important; padding: 24px clamp(18px, 2.5vw, 28px) 56px !important; background: transparent !important; color: var(--tv-text) !important; font-family: -apple-system, BlinkMacSystemFont, "SF Pro Text", "Helvetica Neue", sans-serif !important; font-size: 15px !important; line-height: 1.65 !important; }
body[data-tolvanic-message="true"] > :first-child { margin-top: 0 !important; }
body[data-tolvanic-message="true"] > :last-child { margin-bottom: 0 !important; }
body[data-tolvanic-message="true"] > div { font-family: inherit !important; }
body[data-tolvanic-message="true"] a:not([style*="background" i], [bgcolor], [style*="background" i]:not(body) *, [bgcolor]:not(body) *) { color: var(--tv-link) !important; }
body[data-tolvanic-message="true"] a:not([style*="background" i], [bgcolor], [style*="background" i]:not(body) *, [bgcolor]:not(body) *):hover { color: var(--tv-link-hover) !important; }
body[data-tolvanic-message="true"] blockquote { margin: 1.15em 0 !important; padding: 0.2em 0 0.2em 1em !important; border: 0 !important; border-left: 2px solid var(--tv-quote-border) !important; color: var(--tv-quote-text) !important; }
body[data-tolvanic-message="true"] blockquote * { font-family: inherit !important; }
body[data-tolvanic-message="true"] blockquote blockquote { margin-block: 0.75em !important; border-left-color: color-mix(in srgb, var(--tv-link) 28%, transparent) !important; }
body[data-tolvanic-message="true"] div.gmail_quote, body[data-tolvanic-message="true"] .gmail_quote_container, body[data-tolvanic-message="true"] .yahoo_quoted { margin-top: 1.45em !important; color: var(--tv-quote-text) !important; }
body[data-tolvanic-message="true"] blockquote.gmail_quote { margin-top: 0.75em !important; }
body[data-tolvanic-message="true"] .gmail_attr { margin-bottom: 0.7em !important; color: var(--tv-secondary) !important; font-size: 0.92em !important; line-height: 1.5 !important; }
body[data-tolvanic-message="true"] img { max-width: 100% !important; height: auto !important; }
body[data-tolvanic-message="true"] table { max-width: 100% !important; }
body[data-tolvanic-message="true"] pre { background: var(--tv-code-background) !important; }
.tolvanic-conversation-content > :first-child { margin-top: 0 !important; }
.tolvanic-conversation-content > :last-child { margin-bottom: 0 !important; }
@media (max-width: 560px) { body[data-tolvanic-message="true"] { padding: 20px 18px 44px !important; font-size: 14.5px !important; } }
@supports not (color: color-mix(in srgb, red 50%, blue)) { body[data-tolvanic-message="true"] blockquote blockquote { border-left-color: var(--tv-quote-border) !important; } })css";

constexpr std::string_view kRules =
    R"css(:root { color-scheme: light dark; --tv-text: #252528; --tv-secondary: #68686d; --tv-link: #0068d6; --tv-link-hover: #0054ad; --tv-quote-text: #626268; --tv-quote-border: rgba(60, 60, 67, 0.24); --tv-quote-background: rgba(118, 118, 128, 0.055); --tv-code-background: rgba(118, 118, 128, 0.10); --tv-rule: rgba(60, 60, 67, 0.18); --tv-selection: rgba(0, 104, 214, 0.20); --tv-error: #c64747; }
html { min-height: 100%; -webkit-text-size-adjust: 100%; }
body[data-tolvanic-message="true"] { box-sizing: border-box; width: 100%; max-width: 820px; min-height: 100%; font-weight: 400; letter-spacing: -0.005em; overflow-wrap: anywhere; word-break: normal; -webkit-font-smoothing: antialiased; }
body[data-tolvanic-message="true"], body[data-tolvanic-message="true"] *, body[data-tolvanic-message="true"] *::before, body[data-tolvanic-message="true"] *::after { box-sizing: border-box; }
body[data-tolvanic-message="true"] > div { line-height: inherit; }
body[data-tolvanic-message="true"] p { margin-block: 0 1em; }
body[data-tolvanic-message="true"] ul, body[data-tolvanic-message="true"] ol { padding-inline-start: 1.6em; }
body[data-tolvanic-message="true"] li { margin-block: 0.25em; }
body[data-tolvanic-message="true"] a:not([style*="background" i], [bgcolor], [style*="background" i]:not(body) *, [bgcolor]:not(body) *) { text-decoration-thickness: 1px; text-underline-offset: 0.16em; overflow-wrap: anywhere; }
body[data-tolvanic-message="true"] a:focus-visible { outline: 2px solid var(--tv-link); outline-offset: 2px; border-radius: 2px; }
body[data-tolvanic-message="true"] blockquote { background: linear-gradient(90deg, var(--tv-quote-background), transparent 38%); }
body[data-tolvanic-message="true"] blockquote * { line-height: inherit; }
body[data-tolvanic-message="true"] img { border-radius: 6px; }
body[data-tolvanic-message="true"] td, body[data-tolvanic-message="true"] th { overflow-wrap: break-word; }
body[data-tolvanic-message="true"] pre { max-width: 100%; overflow-x: auto; padding: 0.85em 1em; border-radius: 8px; font: 0.9em/1.55 ui-monospace, "SFMono-Regular", Menlo, monospace; white-space: pre-wrap; }
body[data-tolvanic-message="true"] code { border-radius: 4px; background: var(--tv-code-background); font-family: ui-monospace, "SFMono-Regular", Menlo, monospace; font-size: 0.9em; }
body[data-tolvanic-message="true"] hr { height: 1px; margin: 1.8em 0; border: 0; background: var(--tv-rule); }
.tolvanic-plain-text { white-space: pre-wrap; tab-size: 4; font: inherit; }
.tolvanic-empty { margin-top: 36px; color: var(--tv-secondary); text-align: center; font-size: 0.93em; }
.tolvanic-conversation { display: grid; gap: 12px; }
.tolvanic-conversation-card { overflow: hidden; border: 1px solid var(--tv-rule); border-radius: 12px; background: var(--tv-quote-background); }
.tolvanic-conversation-card summary { display: flex; align-items: center; gap: 10px; min-height: 58px; padding: 10px 14px; cursor: pointer; list-style: none; user-select: none; }
.tolvanic-conversation-card summary::-webkit-details-marker { display: none; }
.tolvanic-conversation-card summary::after { content: "›"; direction: ltr; margin-inline-start: 2px; color: var(--tv-secondary); font-size: 18px; transform: rotate(90deg); transition: transform 120ms ease; }
.tolvanic-conversation-card details[open] summary::after { transform: rotate(-90deg); }
.tolvanic-conversation-avatar { display: inline-grid; flex: 0 0 30px; width: 30px; height: 30px; place-items: center; border-radius: 50%; background: color-mix(in srgb, var(--tv-link) 78%, #777); color: white; font-size: 12px; font-weight: 650; }
.tolvanic-conversation-meta { display: grid; grid-template-columns: minmax(0, 1fr); min-width: 0; flex: 1 1 auto; line-height: 1.35; }
.tolvanic-conversation-sender { overflow: hidden; color: var(--tv-text); font-weight: 600; text-align: match-parent; text-overflow: ellipsis; white-space: nowrap; }
.tolvanic-conversation-recipient, .tolvanic-conversation-folder, .tolvanic-conversation-card time { flex: 0 0 auto; overflow: hidden; color: var(--tv-secondary); font-size: 12px; text-align: match-parent; text-overflow: ellipsis; white-space: nowrap; }
.tolvanic-conversation-folder { max-width: 92px; overflow: hidden; padding: 2px 6px; border-radius: 5px; background: var(--tv-code-background); text-overflow: ellipsis; }
.tolvanic-conversation-content { contain: content; padding: 20px 18px 24px; border-top: 1px solid var(--tv-rule); background: color-mix(in srgb, var(--tv-quote-background) 34%, transparent); }
.tolvanic-conversation-state { padding: 18px 0; color: var(--tv-secondary); text-align: center; font-size: 0.92em; }
.tolvanic-conversation-error { color: var(--tv-error); }
::selection { background: var(--tv-selection); }
@media (prefers-color-scheme: dark) { :root { --tv-text: #f0f0f2; --tv-secondary: #a3a3aa; --tv-link: #62a9ff; --tv-link-hover: #8bc0ff; --tv-quote-text: #b2b2b8; --tv-quote-border: rgba(235, 235, 245, 0.24); --tv-quote-background: rgba(235, 235, 245, 0.045); --tv-code-background: rgba(235, 235, 245, 0.09); --tv-rule: rgba(235, 235, 245, 0.16); --tv-selection: rgba(98, 169, 255, 0.28); --tv-error: #ff6961; } }
@supports not (color: color-mix(in srgb, red 50%, blue)) { .tolvanic-conversation-avatar { background: var(--tv-link); } .tolvanic-conversation-content { background: transparent; } })css";

constexpr std::string_view kBodyScope = "body[data-tolvanic-message=\"true\"]";
constexpr std::string_view kCardRootScope = "div[data-tolvanic-message=\"true\"]";

}  // namespace

// A root's content is out of the reach of the document's selectors, so the body-scoped rules (not the body's own box)
// are repeated inside it, scoped to the root's wrapper with the same weight, the important ones again in a first
// layer of the root's own; colours come in through the inherited variables.
const std::string& MessageDetailDocument::cardRootStyleSheet() {
  static const std::string sheet = [] {
    const auto scoped = [](std::string_view rules) {
      std::string out;
      const std::string bodyBox = std::string(kBodyScope) + " {";
      for (std::size_t at = 0; at < rules.size();) {
        const std::size_t end = std::min(rules.find('\n', at), rules.size());
        const std::string_view line = rules.substr(at, end - at);
        at = end + 1;
        const bool contentRule = line.starts_with(kBodyScope) && !line.starts_with(bodyBox);
        if (!contentRule && !line.starts_with("::selection") && !line.starts_with("@supports")) continue;
        std::string rule(line);
        for (std::size_t found = rule.find(kBodyScope); found != std::string::npos;
             found = rule.find(kBodyScope, found + kCardRootScope.size())) {
          rule.replace(found, kBodyScope.size(), kCardRootScope);
        }
        if (!out.empty()) out += ' ';
        out += rule;
      }
      return out;
    };
    return "@layer { " + scoped(kHeldRules) + " } " + scoped(kRules);
  }();
  return sheet;
}

namespace {

bool isBlank(const std::optional<std::string>& text) { return !text || trimWhitespaceAndNewlines(*text).empty(); }

// Control characters other than tab, line feed and form feed, and the noncharacters, are parse errors to HTML: one
// parser keeps them, another makes them U+FFFD. Written as U+FFFD, every parser reads the same text.
bool isParseErrorCodePoint(char32_t c) {
  return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) ||
         (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Text as the engine's parse of the document gives it back: line breaks as line feeds; NUL, bytes that are not UTF-8
// and the code points HTML calls parse errors as U+FFFD.
std::string readableText(std::string_view text) {
  const std::string valid = isValidUtf8(text) ? std::string(text) : replacingInvalidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    if (lead == '\r') {
      out += '\n';
      i += (i + 1 < valid.size() && valid[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) codePoint = (codePoint << 6) | (valid[i + k] & 0x3F);
    if (codePoint == 0 || isParseErrorCodePoint(codePoint)) {
      out += "\uFFFD";
    } else {
      out.append(valid, i, length);
    }
    i += length;
  }
  return out;
}

// The bounds a call works in: the caller's, or its own.
class BoundsInUse {
 public:
  explicit BoundsInUse(ReaderDocumentBounds* given) : bounds_(given ? *given : own_) {}
  // A message's budget: its own limits, within what the document has left.
  MessageHtmlBudget messageBudget() const {
    MessageHtmlBudget budget;
    budget.bytes = std::min(budget.bytes, bounds_.bytes);
    return budget;
  }
  void stopIfCancelled() const { bounds_.cancellation.throwIfCancelled(); }
  std::optional<MessageMarkup> markup(const MessageMarkupRequest& request) const {
    if (!bounds_.markup) return buildMessageMarkup(request, bounds_.cancellation);
    return bounds_.markup(request, bounds_.cancellation);
  }
  void charge(std::size_t bytes, bool shortened) {
    bounds_.bytes -= std::min(bounds_.bytes, bytes);
    bounds_.shortened = bounds_.shortened || shortened;
  }

 private:
  ReaderDocumentBounds own_;
  ReaderDocumentBounds& bounds_;
};

// A message's HTML as it is written into a document, within the bounds and charged to them: its head styles and body
// attributes, and its body's content settled as it will stand (in the body, or in a card's own root). Nothing when
// its markup could not be built.
std::optional<MessageMarkup> boundedHtml(std::string_view html, bool inBody, BoundsInUse& bounds) {
  bounds.stopIfCancelled();
  std::optional<MessageMarkup> markup = bounds.markup(MessageMarkupRequest{html, inBody, bounds.messageBudget().bytes});
  bounds.stopIfCancelled();
  if (markup) bounds.charge(markup->content.size() + markup->headStyles.size(), markup->shortened);
  return markup;
}

std::string plainTextBlock(std::string_view text, std::string_view attributes, BoundsInUse& bounds) {
  std::string readable = readableText(text);
  const std::size_t limit = bounds.messageBudget().bytes;
  const bool cut = readable.size() > limit;
  if (cut) {
    std::size_t size = limit;
    while (size > 0 && (static_cast<unsigned char>(readable[size]) & 0xC0) == 0x80) --size;
    readable.resize(size);
  }
  bounds.charge(readable.size(), cut);
  std::string out = "<div class=\"tolvanic-plain-text\"";
  out += attributes;
  out += ">";
  out += MessageDetailDocument::escapeHTML(readable);
  out += "</div>";
  return out;
}

// A message whose markup could not be built, as text: the sender's own text body where there is one.
std::string unbuiltHtmlBlock(std::string_view html, const std::optional<std::string>& textBody,
                             std::string_view attributes, BoundsInUse& bounds) {
  const std::string text = !isBlank(textBody) ? *textBody : plainTextOfHtml(html, bounds.messageBudget().bytes);
  std::string block = plainTextBlock(text, attributes, bounds);
  bounds.charge(0, true);
  return block;
}

std::string document(std::string_view headExtra, std::string_view bodyAttributes, std::string_view content) {
  const std::string& head = MessageDetailDocument::sharedHead();
  std::string out;
  out.reserve(head.size() + headExtra.size() + bodyAttributes.size() + content.size() + 96);
  out += "<!DOCTYPE html>\n<html><head>";
  out += head;
  out += headExtra;
  out += "</head>\n<body data-tolvanic-message=\"true\"";
  out += bodyAttributes;
  out += ">";
  out += content;
  out += "</body></html>";
  return out;
}

std::string notice(std::string_view classes, AppLanguage language, std::string_view content) {
  std::string out = "<div class=\"";
  out += classes;
  out += "\" ";
  out += MessageDetailDocument::languageAttributes(language);
  out += ">";
  out += content;
  out += "</div>";
  return out;
}

// A message's HTML in its card stands in a shadow root of its own, declared in the markup so that the engine attaches
// it while parsing, without script: the message's style sheets (its head's too) then shape only its own content,
// never another card or the reader's parts. The card's content box contains layout and paint, so nothing the message
// positions, transforms or layers is drawn outside it. Both spellings of the declaration: older engines read the
// first, newer ones only the second.
std::string cardRoot(const MessageMarkup& markup) {
  std::string out =
      "<div class=\"tolvanic-conversation-message\"><template shadowroot=\"open\" shadowrootmode=\"open\"><style>";
  out += MessageDetailDocument::cardRootStyleSheet();
  out += "</style>";
  out += markup.headStyles;
  out += "<div data-tolvanic-message=\"true\" dir=\"auto\">";
  out += markup.content;
  out += "</div></template></div>";
  return out;
}

// A message's HTML as a whole document, or as its text when its markup could not be built.
std::string htmlDocument(std::string_view html, const std::optional<std::string>& textBody, BoundsInUse& bounds) {
  if (const std::optional<MessageMarkup> markup = boundedHtml(html, true, bounds)) {
    return document(markup->headStyles, markup->bodyAttributes, markup->content);
  }
  return MessageDetailDocument::standardFrame(unbuiltHtmlBlock(html, textBody, " dir=\"auto\"", bounds));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::Locale icuLocale(const InterfaceLocale& locale) { return icu::Locale::createCanonical(locale.identifier.c_str()); }

std::string avatarLetter(const std::string& sender, const InterfaceLocale& locale) {
  const std::string first = sender.empty() ? std::string("?") : graphemePrefix(sender, 1);
  return toUtf8(icu::UnicodeString::fromUTF8(first).toUpper(icuLocale(locale)));
}

std::string mediumDateShortTime(Timestamp at, const InterfaceLocale& locale) {
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale(locale)));
  if (!format) return {};
  icu::UnicodeString text;
  format->format(static_cast<UDate>(at.unixSeconds() * 1000.0), text);
  return toUtf8(text);
}

constexpr std::string_view kTransparentPaper = "html { background: transparent !important;";

// The document with its shared head's `from` texts replaced by their `to` texts, each once.
std::string replacedHead(std::string_view document,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> replacements) {
  const std::string& head = MessageDetailDocument::sharedHead();
  const std::size_t at = document.find(head);
  if (at == std::string_view::npos) return std::string(document);
  std::string variant = head;
  for (const auto& [from, to] : replacements) variant.replace(variant.find(from), from.size(), to);
  std::string out(document.substr(0, at));
  out += variant;
  out += document.substr(at + head.size());
  return out;
}

}  // namespace

const std::string& MessageDetailDocument::sharedHead() {
  static const std::string head = [] {
    std::string text =
        "<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: cid:; style-src "
        "'unsafe-inline'; font-src data:; media-src 'none'; object-src 'none'; frame-src 'none'; connect-src 'none'; "
        "form-action 'none'; base-uri 'none'\">\n"
        "<style id=\"tolvanic-reader-style\">";
    text += "@layer {\n";
    text += kHeldRules;
    text += "\n}\n";
    text += kRules;
    text += "</style>";
    return text;
  }();
  return head;
}

std::string MessageDetailDocument::escapeHTML(std::string_view text) { return escapeHtmlText(text); }

std::string MessageDetailDocument::languageAttributes(AppLanguage language) {
  std::string out = "lang=\"";
  out += appLanguageCode(language);
  out += "\" dir=\"";
  out += isRightToLeft(language) ? "rtl" : "ltr";
  out += "\"";
  return out;
}

std::string MessageDetailDocument::standardFrame(std::string_view content) { return document({}, {}, content); }

std::string MessageDetailDocument::singleMessageDocument(const MessageBody& body, AppLanguage language,
                                                         ReaderDocumentBounds* bounds) {
  BoundsInUse inUse(bounds);
  if (!isBlank(body.htmlBody)) return htmlDocument(*body.htmlBody, body.textBody, inUse);
  if (!isBlank(body.textBody)) return standardFrame(plainTextBlock(*body.textBody, " dir=\"auto\"", inUse));
  return standardFrame(notice("tolvanic-empty", language, L10n::localized("No content available")));
}

std::string MessageDetailDocument::htmlBodyDocument(std::string_view html, ReaderDocumentBounds* bounds) {
  BoundsInUse inUse(bounds);
  return htmlDocument(html, std::nullopt, inUse);
}

std::string MessageDetailDocument::conversationDocument(const std::vector<MailWorkspaceConversationMessage>& messages,
                                                        const MessageKey& openKey, AppLanguage language,
                                                        const InterfaceLocale& locale, ReaderDocumentBounds* bounds) {
  ReaderDocumentBounds own;
  ReaderDocumentBounds& shared = bounds ? *bounds : own;  // one budget for every card
  std::string main = "<main class=\"tolvanic-conversation\" " + languageAttributes(language) + ">";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) main += "\n";
    main += conversationCard(messages[i], openKey, language, locale, &shared);
  }
  main += "</main>";
  return standardFrame(main);
}

std::string MessageDetailDocument::conversationCard(const MailWorkspaceConversationMessage& message,
                                                    const MessageKey& openKey, AppLanguage language,
                                                    const InterfaceLocale& locale, ReaderDocumentBounds* bounds) {
  const MessageSummary& summary = message.summary;
  const std::string& sender = !isBlank(summary.senderDisplayName) ? *summary.senderDisplayName : summary.senderAddress;
  const std::string recipient = isBlank(summary.recipientSummary)
                                    ? std::string()
                                    : escapeHTML(L10n::localized("To %@", {bidiIsolated(*summary.recipientSummary)}));
  std::string card;
  card += "<section class=\"tolvanic-conversation-card\">\n";
  card += summary.key == openKey ? "  <details open>\n" : "  <details>\n";
  card += "    <summary>\n";
  card +=
      "      <span class=\"tolvanic-conversation-avatar\">" + escapeHTML(avatarLetter(sender, locale)) + "</span>\n";
  card += "      <span class=\"tolvanic-conversation-meta\">\n";
  card += "        <span class=\"tolvanic-conversation-sender\" dir=\"auto\">" + escapeHTML(sender) + "</span>\n";
  card += "        <span class=\"tolvanic-conversation-recipient\" dir=\"auto\">" + recipient + "</span>\n";
  card += "      </span>\n";
  card += "      <span class=\"tolvanic-conversation-folder\">" + escapeHTML(summary.key.mailbox().rawMailboxPath()) +
          "</span>\n";
  card += "      <time>" + escapeHTML(mediumDateShortTime(summary.receivedAt, locale)) + "</time>\n";
  card += "    </summary>\n";
  card += "    <div class=\"tolvanic-conversation-content\" dir=\"auto\">" +
          conversationCardBody(message, language, bounds) + "</div>\n";
  card += "  </details>\n";
  card += "</section>";
  return card;
}

std::string MessageDetailDocument::conversationCardBody(const MailWorkspaceConversationMessage& message,
                                                        AppLanguage language, ReaderDocumentBounds* bounds) {
  if (message.body) {
    BoundsInUse inUse(bounds);
    if (!isBlank(message.body->htmlBody)) {
      const std::string& html = *message.body->htmlBody;
      if (const std::optional<MessageMarkup> markup = boundedHtml(html, false, inUse)) return cardRoot(*markup);
      return unbuiltHtmlBlock(html, message.body->textBody, {}, inUse);
    }
    if (!isBlank(message.body->textBody)) return plainTextBlock(*message.body->textBody, {}, inUse);
    return notice("tolvanic-conversation-state", language, L10n::localized("No content available"));
  }
  if (message.isLoading) {
    return notice("tolvanic-conversation-state", language, L10n::localized("Loading message\u2026"));
  }
  if (const auto presentation = MessageBodyFailurePresentation::make(message.failure)) {
    return notice("tolvanic-conversation-state tolvanic-conversation-error", language, escapeHTML(presentation->title));
  }
  return notice("tolvanic-conversation-state", language, L10n::localized("No content available"));
}

std::string MessageDetailDocument::htmlBodyFragment(std::string_view html, ReaderDocumentBounds* bounds) {
  BoundsInUse inUse(bounds);
  if (std::optional<MessageMarkup> markup = boundedHtml(html, false, inUse)) return std::move(markup->content);
  return unbuiltHtmlBlock(html, std::nullopt, {}, inUse);
}

std::string MessageDetailDocument::withAppearance(std::string_view document, bool dark, std::string_view paper) {
  const std::string_view media = dark ? "@media all" : "@media not all";
  if (paper.empty()) return replacedHead(document, {{kDarkMedia, media}});
  const std::string opaque = "html { background: " + std::string(paper) + " !important;";
  return replacedHead(document, {{kDarkMedia, media}, {kTransparentPaper, opaque}});
}

}  // namespace tolvanic
