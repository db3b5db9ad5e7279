/*
 * Checks how the reader decides what to show for a message body: first the texts for a failure,
 * then the body area chosen from message, body, loading flag and failure together, and last the
 * notice for a message shown as its text. The first two tests run table rows through the two make
 * functions, so a new case is a new row. The decision table builds its expected panels with the
 * same function the first test checks word by word, while its notes are spelled out.
 */
#include "ui/messages/reader_content_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "ui/support/l10n.h"

namespace tolvanic {
namespace {

using Area = MessageDetailContentModel::BodyArea;
using F = MailboxOperationFailure;

// The values are the same on each call, so two models built from it cannot differ by their
// message.
MessageSummary summary() {
  MessageSummary message;
  message.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 7, 42);
  message.subject = "Plans";
  message.senderAddress = "ada@example.org";
  return message;
}

// An absent part is nullopt, which is not the same as a blank string; the decision table relies on
// the difference. The key stays at its default.
MessageBody body(std::optional<std::string> html, std::optional<std::string> text) {
  MessageBody result;
  result.htmlBody = std::move(html);
  result.textBody = std::move(text);
  return result;
}

TEST(MessageBodyFailurePresentation, EveryFailureHasItsTexts) {
  // A null reason or settings text means the presentation must leave that part out. Where present
  // is false the three texts are not read.
  struct Row {
    std::optional<F> failure;
    bool present;
    const char* title;
    const char* reason;
    const char* settings;
  };
  const Row rows[] = {
      {F::offline, true, "Body unavailable offline", "No cached body yet \u2014 retry when the connection returns.",
       nullptr},
      {F::authenticationRequired, true, "Re-authentication required", "The account credentials are no longer valid.",
       "Open Settings to Re-authenticate"},
      {F::proxyUnavailable, true, "Proxy unavailable", "The local proxy tunnel is not reachable.",
       "Open Proxy Settings"},
      {F::mailboxUnavailable, true, "Mailbox unavailable", "The mailbox is missing or not selectable on the server.",
       nullptr},
      {F::unsupported, true, "Not supported yet", "Fetching this body is not supported yet.", nullptr},
      {F::persistenceFailure, true, "Local storage failed", "Reading or writing the local cache failed.", nullptr},
      {F::cancelled, false, nullptr, nullptr, nullptr},
      {F::accountDeleting, true, "Account is being deleted",
       "The operation was aborted because the account is being deleted.", nullptr},
      {F::unknown, true, "Body load failed", nullptr, nullptr},
      {std::nullopt, false, nullptr, nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.failure ? std::string(rawText(*row.failure)) : "none");
    const auto presentation = MessageBodyFailurePresentation::make(row.failure);
    // Fatal, because the lines below dereference the presentation; a mismatch ends the whole test,
    // not just this row.
    ASSERT_EQ(presentation.has_value(), row.present);
    // Cancelled and no failure at all stop here, which also keeps the empty failure of the last
    // row from being dereferenced below.
    if (!presentation) continue;
    EXPECT_EQ(presentation->failure, *row.failure);
    EXPECT_EQ(presentation->title, row.title);
    // A std::string cannot be made from a null pointer, so null becomes nullopt. A missing
    // sentence is thus compared as missing and not as an empty one.
    EXPECT_EQ(presentation->reason, row.reason ? std::optional<std::string>(row.reason) : std::nullopt);
    EXPECT_EQ(presentation->settingsEntryTitle, row.settings ? std::optional<std::string>(row.settings) : std::nullopt);
  }
}

TEST(MessageDetailContentModel, DecisionTable) {
  const auto offline = MessageBodyFailurePresentation::make(F::offline);
  const auto unknown = MessageBodyFailurePresentation::make(F::unknown);
  // The note is a fixed sentence with the failure's reason added in parentheses. Offline has a
  // reason and gets the longer form; unknown has none and must end without empty parentheses.
  const std::string withReason =
      "Remote update failed \u2014 showing the cached body. (No cached body yet \u2014 retry when the connection "
      "returns.)";
  const std::string withoutReason = "Remote update failed \u2014 showing the cached body.";
  struct Row {
    const char* name;
    bool message;
    std::optional<MessageBody> body;
    bool isLoading;
    std::optional<F> failure;
    Area area;
    // Note and panel exclude each other in the rows: a failure beside a body gives a note, a
    // failure without one gives a panel.
    std::optional<std::string> note;
    std::optional<MessageBodyFailurePresentation> panel;
  };
  // White space only, so the rows using it show that a body counts by being there, not by having
  // something to read.
  const MessageBody blank = body("  \n", std::nullopt);
  // The rows fix an order of precedence: no message, then a body, then a failure, then loading,
  // then empty. Cancelled counts as no failure, so without a body it gives loading or empty
  // depending on the flag, and with one it adds no note.
  const Row rows[] = {
      {"no message beats body and failure", false, blank, true, F::offline, Area::placeholder, {}, {}},
      {"failure beats loading without body", true, std::nullopt, true, F::offline, Area::failure, {}, offline},
      {"unknown failure panel has no sentence", true, std::nullopt, false, F::unknown, Area::failure, {}, unknown},
      {"loading", true, std::nullopt, true, std::nullopt, Area::loading, {}, {}},
      {"cancelled while loading", true, std::nullopt, true, F::cancelled, Area::loading, {}, {}},
      {"empty", true, std::nullopt, false, std::nullopt, Area::empty, {}, {}},
      {"cancelled not loading", true, std::nullopt, false, F::cancelled, Area::empty, {}, {}},
      {"blank body is still content", true, blank, true, std::nullopt, Area::content, {}, {}},
      {"cancelled with body has no note", true, blank, false, F::cancelled, Area::content, {}, {}},
      {"offline with body", true, blank, false, F::offline, Area::content, withReason, {}},
      {"unknown with body", true, blank, true, F::unknown, Area::content, withoutReason, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto model = MessageDetailContentModel::make(row.message ? std::optional(summary()) : std::nullopt, row.body,
                                                       row.isLoading, row.failure);
    EXPECT_EQ(model.bodyArea, row.area);
    EXPECT_EQ(model.retainedFailureNote, row.note);
    EXPECT_EQ(model.failurePanel, row.panel);
  }
}

TEST(MessageDetailContentModel, ModelsDifferingOnlyInTheirNoteAreNotEqual) {
  // Both have the same body and land in the content area; only the reason in parentheses tells
  // them apart. An equality that left out the note would call them the same.
  const auto a = MessageDetailContentModel::make(summary(), body("<p>x</p>", {}), false, F::offline);
  const auto b = MessageDetailContentModel::make(summary(), body("<p>x</p>", {}), false, F::unknown);
  EXPECT_EQ(a.bodyArea, b.bodyArea);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tolvanic

namespace tolvanic {
namespace {

// The notice of a message shown as its text says why, in each language the program ships: a helper that did not start
// is not a message too large, and a parser's fault is not a slow build.
TEST(ShortenedNote, SaysWhyInEachLanguage) {
  const std::optional<MarkupFailure> reasons[] = {
      std::nullopt,           MarkupFailure::noHelper,   MarkupFailure::startFailed,
      MarkupFailure::crashed, MarkupFailure::pastBudget, MarkupFailure::unreadable};
  // The set holds views, so the text of a key has to outlive the call that returned it.
  std::set<std::string_view> keys;
  for (const auto& reason : reasons) keys.insert(shortenedNoteKey(reason));
  // Six reasons less the two pairs found equal below leave four, so the count also proves that no
  // other two share a key.
  EXPECT_EQ(keys.size(), 4u);  // bounds, no start, past the budget, failed
  EXPECT_EQ(shortenedNoteKey(MarkupFailure::noHelper), shortenedNoteKey(MarkupFailure::startFailed));
  EXPECT_EQ(shortenedNoteKey(MarkupFailure::crashed), shortenedNoteKey(MarkupFailure::unreadable));
  EXPECT_EQ(shortenedNoteKey(MarkupFailure::noHelper).find("too large"), std::string_view::npos);
  for (const char* language : {"de", "he", "ar"}) {
    const auto table = builtInStringTable(language);
    // Fatal, since the table is dereferenced for each key; the translation below is guarded the
    // same way.
    ASSERT_TRUE(table) << language;
    for (const std::string_view key : keys) {
      const std::optional<std::string> translation = table->translation(std::string(key));
      ASSERT_TRUE(translation) << language << ": " << key;
      // The key is itself the English sentence, so a translation equal to it would mean an entry
      // left in English.
      EXPECT_NE(*translation, key) << language;
    }
  }
}

}  // namespace
}  // namespace tolvanic
