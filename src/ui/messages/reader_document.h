#pragma once
// The HTML documents the reader loads: one message, or a conversation as one collapsible card per message. Every
// document carries the same head (character set, viewport, colour schemes, a Content-Security-Policy that allows no
// network load, no script, no frame, no plug-in and no form submission, name look-ups off, and the reader's style
// sheet) first in its head and the reader's marker on its body. Mail and system texts are escaped before they enter
// element content; a message's own HTML is parsed and written out again (reader_html.h), so it stays inside the body,
// or inside its own card in a conversation, whatever it holds. In a card it stands in a shadow root of its own, so
// that its style sheets shape nothing else. Documents are UTF-8. Pure functions: equal arguments give equal text, so
// the web view can skip unchanged documents.
//
// A document is bounded: each message within a MessageHtmlBudget (reader_html.h), all of them together within
// ReaderDocumentBounds; the bounds say whether anything had to give. A message whose markup could not be built (see
// ReaderDocumentBounds::markup) is shown as its text, and counts as shortened; the bounds keep why.
//
// The reader's colours are written into its sheets, light, and dark for the dark appearance. A message whose body (or
// root) has a background of its own stands on that paper in both appearances, with the text colour its sender set on
// it, and the reader's colours for that paper (light ones on a light paper, dark ones on a dark paper). A message that
// paints other colours of its own is shown in the dark appearance as its sender made it, for a light paper: on a
// light paper of its own, in the reader's light colours, the reader around it dark.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/cancellation.h"
#include "domain/interface_text.h"
#include "domain/message_body.h"
#include "domain/message_key.h"
#include "ui/messages/reader_markup.h"
#include "ui/support/app_language.h"
#include "ui/workspace/mail_workspace_states.h"

namespace tolvanic {

struct ReaderDocumentBounds {
  static constexpr std::size_t kDocumentBytes = 16 << 20;  // the messages' content, all cards together
  std::size_t bytes = kDocumentBytes;
  bool shortened = false;  // a message is not shown whole: flattened, or cut
  // Once cancelled, the build stops before its next step (a message read or settled) with CancellationError.
  CancellationToken cancellation;
  // How a message's markup is built (empty: by the reader's helper, never in this process: a conversation's cards in
  // one run of it, ReaderMarkupRun, a single message in a run of its own).
  std::function<MarkupOutcome(const MessageMarkupRequest&, const CancellationToken& cancellation,
                              const CancellationToken& overdue)>
      markup;
  // Once cancelled (the document's wall time passed), a build running ends and none starts: each message left shows
  // as its text.
  CancellationToken overdue;
  // Why a message's markup was not built, when one was shown as its text (the first such reason).
  std::optional<MarkupFailure> unbuilt;
};

// The paper a message stands on, which decides the reader's colours for its text and links: the reader's own (light or
// dark as the appearance), or one tone in both appearances.
enum class MessagePaper { reader, light, dark };

// A message's own paper: the background its sender gave its body or root, and the text colour set on it (the
// reader's for that paper where the sender set none), both as `#rrggbb`.
struct SendersPaper {
  std::string background;
  std::string text;
  bool dark = false;
  friend bool operator==(const SendersPaper&, const SendersPaper&) = default;
};

// The builders that take `bounds` keep within them and charge them; without, each call is bounded on its own.
struct MessageDetailDocument {
  // Built once, kept for the life of the process. `ownPaper`: for a message that brings colours of its own (see
  // bringsColours), which in the dark appearance keeps the light colours on a light paper of its own.
  static const std::string& sharedHead(bool ownPaper = false);
  static const std::string& sharedHead(MessagePaper paper);
  // The reader's rules for message content inside a card's own root (the body-scoped rules of the shared head,
  // scoped to the root's wrapper). Built once.
  static const std::string& cardRootStyleSheet(bool ownPaper = false);
  static const std::string& cardRootStyleSheet(MessagePaper paper);
  // The paper a message's sender gave its body or root: read from the body's attributes (`bgcolor`, `text`, its style),
  // the root's style and the top-level rules for `html`, `:root` or `body` of its head style sheets, as this builder's
  // writer wrote them. Nothing when they give no opaque background colour.
  static std::optional<SendersPaper> sendersPaper(std::string_view headStyles, std::string_view bodyAttributes,
                                                  std::string_view rootAttributes = {});
  // Whether markup this builder's writer wrote (reader_html.h) paints anything of its own: a background or text
  // colour, an image behind a box, a shadow, a filter, SVG or MathML, by attribute or style, anywhere. Words in its
  // text do not count.
  static bool bringsColours(std::string_view markup);
  // `&`, `<`, `>` as character references, in that order; for element content only.
  static std::string escapeHTML(std::string_view text);
  // `lang="<code>" dir="<ltr|rtl>"`, without a leading space.
  static std::string languageAttributes(AppLanguage language);
  static std::string standardFrame(std::string_view content);

  static std::string singleMessageDocument(const MessageBody& body, AppLanguage language,
                                           ReaderDocumentBounds* bounds = nullptr);
  // The message's head style sheets after the shared head, its body's attributes after the marker.
  static std::string htmlBodyDocument(std::string_view html, ReaderDocumentBounds* bounds = nullptr);

  // The card whose key is `openKey` is open, every other one collapsed. `locale` formats the dates (medium date,
  // short time, the system's time zone) and upper-cases the avatar letters.
  static std::string conversationDocument(const std::vector<MailWorkspaceConversationMessage>& messages,
                                          const MessageKey& openKey, AppLanguage language,
                                          const InterfaceLocale& locale, ReaderDocumentBounds* bounds = nullptr);
  static std::string conversationCard(const MailWorkspaceConversationMessage& message, const MessageKey& openKey,
                                      AppLanguage language, const InterfaceLocale& locale,
                                      ReaderDocumentBounds* bounds = nullptr);
  static std::string conversationCardBody(const MailWorkspaceConversationMessage& message, AppLanguage language,
                                          ReaderDocumentBounds* bounds = nullptr);
  // The content of the message's body, as it stands in its card's own root.
  static std::string htmlBodyFragment(std::string_view html, ReaderDocumentBounds* bounds = nullptr);

  // The document with its shared head and its cards' sheets switched to one appearance: the dark colours always or
  // never, whatever the engine reports as the system's preference; on `paper` (a CSS colour) where given, else on
  // nothing, over the view's own background. A document that does not start with the shared head comes back
  // unchanged.
  static std::string withAppearance(std::string_view document, bool dark, std::string_view paper = {});
};

}  // namespace tolvanic
