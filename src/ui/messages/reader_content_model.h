#pragma once
// What the reader's body area shows for one message (a placeholder, loading, the document, a failure panel or an
// empty note) and the texts of a body-load failure. Plain values derived afresh from the reader's inputs; texts are
// looked up in the interface language of the moment of the call.

#include <optional>
#include <string>
#include <string_view>

#include "domain/mailbox_operation_failure.h"
#include "domain/message_body.h"
#include "domain/message_summary.h"
#include "ui/messages/reader_markup.h"

namespace tolvanic {

struct MessageBodyFailurePresentation {
  MailboxOperationFailure failure = MailboxOperationFailure::unknown;
  std::string title;
  std::optional<std::string> reason;
  // Only for the two failures a user repairs in the settings.
  std::optional<std::string> settingsEntryTitle;

  // Nothing for no failure and for `cancelled`.
  static std::optional<MessageBodyFailurePresentation> make(std::optional<MailboxOperationFailure> failure);
  friend bool operator==(const MessageBodyFailurePresentation&, const MessageBodyFailurePresentation&) = default;
};

struct MessageDetailContentModel {
  enum class BodyArea { placeholder, loading, content, failure, empty };

  BodyArea bodyArea = BodyArea::placeholder;
  // Only with `content`: the body shown is the cached one because loading it afresh failed.
  std::optional<std::string> retainedFailureNote;
  // Exactly with `failure`.
  std::optional<MessageBodyFailurePresentation> failurePanel;

  // No message gives the placeholder; without a body a failure beats the loading flag; a body beats both.
  static MessageDetailContentModel make(const std::optional<MessageSummary>& message, const SharedMessageBody& body,
                                        bool isLoading, std::optional<MailboxOperationFailure> failure);
  friend bool operator==(const MessageDetailContentModel&, const MessageDetailContentModel&) = default;
};

// The notice beside a document that does not show a message whole, as the key of its text (L10n): why a message
// shows as its text (`unbuilt`), else that the reader's bounds left part of it out. Each says only what is true: a
// helper that did not start is not a message too large.
std::string_view shortenedNoteKey(const std::optional<MarkupFailure>& unbuilt);

}  // namespace tolvanic
