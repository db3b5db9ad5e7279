#pragma once
// What a reader document is made of, and its building away from the GUI thread. Equal sources give equal documents
// (the builders are pure), so the reader builds again only when the source changes. Builds run on the reader's own
// few threads, so a large message never holds the window and the message the user opened next never waits behind a
// build that is no longer wanted: that one is cancelled, and stops at its next step (or is skipped if still queued;
// a message's markup building in its child process is killed) while the new one runs beside it.

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "domain/interface_text.h"
#include "domain/message_body.h"
#include "domain/message_key.h"
#include "ui/messages/reader_markup.h"
#include "ui/messages/reader_markup_process.h"
#include "ui/support/app_language.h"
#include "ui/workspace/mail_workspace_states.h"

namespace tolvanic {

struct ReaderDocumentSource {
  SharedMessageBody body;                                      // one message; absent for a conversation
  std::vector<MailWorkspaceConversationMessage> conversation;  // else the conversation shown
  MessageKey openKey;                                          // the card shown open
  AppLanguage language = AppLanguage::english;
  InterfaceLocale locale{"en"};
  friend bool operator==(const ReaderDocumentSource&, const ReaderDocumentSource&) = default;
};

struct ReaderDocument {
  std::string text;
  bool shortened = false;                // a message is not shown whole (see ReaderDocumentBounds)
  std::optional<MarkupFailure> unbuilt;  // why a message shows as its text, when one does
  friend bool operator==(const ReaderDocument&, const ReaderDocument&) = default;
};

// How a document is drawn: `dark`, the dark colours always, else never; `paper`, the CSS colour it is drawn on
// (empty: nothing, the view's own background shows through).
struct ReaderAppearance {
  bool dark = false;
  std::string paper;
  friend bool operator==(const ReaderAppearance&, const ReaderAppearance&) = default;
};

// The document's messages' markup is built in one run of the helper (ReaderMarkupRun, reader_markup_process.h),
// taken from `standby` where one waits there, killed at once when `token` is cancelled; a message whose build passed
// its budget or failed is shown as its text, and the document as shortened. Cancelling `token` stops the build before
// its next step with CancellationError. Once `overdue` is cancelled, the message being built and every later one
// show as their text.
ReaderDocument buildReaderDocument(const ReaderDocumentSource& source, const ReaderAppearance& appearance,
                                   const CancellationToken& token = {}, const CancellationToken& overdue = {},
                                   std::shared_ptr<ReaderMarkupStandby> standby = nullptr);
// The document with every message shown as its text, nothing asked of the helper.
ReaderDocument buildReaderTextDocument(const ReaderDocumentSource& source, const ReaderAppearance& appearance,
                                       const CancellationToken& token = {});

// buildReaderDocument on the reader's threads; the caller resumes on its own executor. Builds start newest first.
// Cancelling `token` skips a build that has not started and stops one that has at its next step (CancellationError
// either way), and frees its thread for the builds that are still wanted. A build that runs past the helper's wall
// time (ReaderMarkupHelper, on its clock) ends there, its messages left shown as text.
// With `asText`, every message is shown as its text, nothing goes to the helper and there is no wall time: a stand-in
// quick to build while the whole document is still being built.
asio::awaitable<ReaderDocument> buildReaderDocumentQueued(std::shared_ptr<const ReaderDocumentSource> source,
                                                          ReaderAppearance appearance, CancellationToken token,
                                                          bool asText = false,
                                                          std::shared_ptr<ReaderMarkupStandby> standby = nullptr);

// Runs `work` on the reader's build threads, newest first, as the builds run (for a test that holds them with work
// of its own). Work whose `token` is cancelled no longer counts as wanted: a thread is added beside it when the
// wanted work would otherwise wait. `work` runs even when cancelled, and is to check the token itself.
void postReaderBuild(std::function<void()> work, CancellationToken token);
// How many build threads the reader has started.
std::size_t readerBuildThreads();

}  // namespace tolvanic
