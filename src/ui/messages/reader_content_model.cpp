/*
 * Decides what the reader shows in place of, or beside, a message's body.
 * MessageDetailContentModel::make chooses the body area from the message, the body, the loading
 * flag and the failure, and takes the failure's wording from MessageBodyFailurePresentation::make.
 * A body at hand outranks a failure, which then shrinks to a note. shortenedNoteKey stands apart
 * and picks the note for a message shown cut or as text. None of them keeps state between calls.
 */
#include "ui/messages/reader_content_model.h"

#include "ui/support/l10n.h"

namespace tolvanic {

// An empty result means there is nothing to tell, either because nothing failed or because the
// operation was cancelled. settingsEntryTitle is set only for the two failures that point the user
// to settings.
std::optional<MessageBodyFailurePresentation> MessageBodyFailurePresentation::make(
    std::optional<MailboxOperationFailure> failure) {
  if (!failure) return std::nullopt;
  const auto text = [](const char* key) { return L10n::localized(key); };
  MessageBodyFailurePresentation result;
  result.failure = *failure;
  switch (*failure) {
    case MailboxOperationFailure::offline:
      result.title = text("Body unavailable offline");
      result.reason = text("No cached body yet \u2014 retry when the connection returns.");
      break;
    case MailboxOperationFailure::authenticationRequired:
      result.title = text("Re-authentication required");
      result.reason = text("The account credentials are no longer valid.");
      result.settingsEntryTitle = text("Open Settings to Re-authenticate");
      break;
    case MailboxOperationFailure::proxyUnavailable:
      result.title = text("Proxy unavailable");
      result.reason = text("The local proxy tunnel is not reachable.");
      result.settingsEntryTitle = text("Open Proxy Settings");
      break;
    case MailboxOperationFailure::mailboxUnavailable:
      result.title = text("Mailbox unavailable");
      result.reason = text("The mailbox is missing or not selectable on the server.");
      break;
    case MailboxOperationFailure::unsupported:
      result.title = text("Not supported yet");
      result.reason = text("Fetching this body is not supported yet.");
      break;
    case MailboxOperationFailure::persistenceFailure:
      result.title = text("Local storage failed");
      result.reason = text("Reading or writing the local cache failed.");
      break;
    // A cancelled load counts as no failure: without a body the area becomes loading or empty, and
    // with one no note appears.
    case MailboxOperationFailure::cancelled:
      return std::nullopt;
    case MailboxOperationFailure::accountDeleting:
      result.title = text("Account is being deleted");
      result.reason = text("The operation was aborted because the account is being deleted.");
      break;
    // No reason is set here, so whoever reads the result has to test for one first.
    case MailboxOperationFailure::unknown:
      result.title = text("Body load failed");
      break;
  }
  return result;
}

// Without a message the default model is returned and the other arguments are ignored.
MessageDetailContentModel MessageDetailContentModel::make(const std::optional<MessageSummary>& message,
                                                          const SharedMessageBody& body, bool isLoading,
                                                          std::optional<MailboxOperationFailure> failure) {
  MessageDetailContentModel model;
  if (!message) return model;
  auto presentation = MessageBodyFailurePresentation::make(failure);
  if (!body) {
    // The failure is tested before isLoading, so its panel stays up while a retry is running.
    if (presentation) {
      model.bodyArea = BodyArea::failure;
      model.failurePanel = std::move(presentation);
    } else {
      model.bodyArea = isLoading ? BodyArea::loading : BodyArea::empty;
    }
    return model;
  }
  // From here isLoading no longer matters: a body already held stays visible during a reload.
  model.bodyArea = BodyArea::content;
  if (presentation) {
    // Only the reason is carried over, not the title or settings entry. For proxyUnavailable the
    // note ends in "(The local proxy tunnel is not reachable.)"; for unknown the brackets are left
    // out.
    model.retainedFailureNote =
        presentation->reason
            ? L10n::localized("Remote update failed \u2014 showing the cached body. (%@)", {*presentation->reason})
            : L10n::localized("Remote update failed \u2014 showing the cached body.");
  }
  return model;
}

// Returns an untranslated key, which the caller has to look up. The view points at a string
// literal, so it stays valid. An empty argument means the message was built but shortened.
std::string_view shortenedNoteKey(const std::optional<MarkupFailure>& unbuilt) {
  if (!unbuilt) return "This message is too large or too deeply nested to show in full; part of it is left out.";
  switch (*unbuilt) {
    case MarkupFailure::noHelper:
    case MarkupFailure::startFailed:
      return "This message is shown as text: Tolvanic's message preparer could not be started.";
    case MarkupFailure::pastBudget:
      return "This message is shown as text: preparing it took longer than allowed.";
    // Both leave the switch for the general sentence below, which also gives every path a return
    // value.
    case MarkupFailure::crashed:
    case MarkupFailure::unreadable:
      break;
  }
  return "This message is shown as text: preparing it failed.";
}

}  // namespace tolvanic
