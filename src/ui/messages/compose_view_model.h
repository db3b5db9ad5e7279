#pragma once
// The state and logic of one compose form: the three texts, the offered senders and the chosen one, validation in a
// fixed order (sender, recipients, subject, body) and the hand-over of the message to the coordinator, which queues
// it in the outbox. Errors and the status are kept unresolved and looked up in the interface language when read.
//
// Contract:
// - GUI thread only. changed() fires after every change of an observable value, never for a write of an equal one.
// - send() validates at once; a valid message is handed over by a task on `gui` that holds the model weakly: the
//   form may close (and the model go) while the coordinator works, and the message is still queued.
// - send() never edits what the user typed, and is a no-op while a send is running.
// - Recipients are separated by commas outside double quotes and angle brackets, so "Doe, Jane" <jane@x> is one,
//   and handed over as bare addresses (jane@x), the only form the outbox sends.
// - A subject or recipient holding a line break is refused before anything is handed over.
// - hasUnsentText() holds while the three texts differ from those the form opened with and from the last message
//   handed over (one the coordinator refused counts as not handed over).

#include <QObject>
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/uuid.h"
#include "coordinator_faces/compose_draft.h"
#include "domain/deferred_localized_text.h"
#include "domain/mail_account.h"
#include "ui/messages/compose_context.h"
#include "ui/support/gui_executor.h"

namespace tolvanic {

class PrototypeCoordinating;

// The sender a form starts with when it is not fixed: the account the main window shows, or none for all accounts.
struct ComposeFromScope {
  static ComposeFromScope current(Uuid accountID) { return {accountID}; }
  static ComposeFromScope all() { return {std::nullopt}; }
  std::optional<Uuid> accountID;
  friend bool operator==(const ComposeFromScope&, const ComposeFromScope&) = default;
};

struct ComposeFromCandidate {
  Uuid id;
  std::string emailAddress;
  friend bool operator==(const ComposeFromCandidate&, const ComposeFromCandidate&) = default;
};

struct ComposeFromStatus {
  enum class Kind { resolved, awaitingSelection, originAccountUnavailable };
  Kind kind = Kind::awaitingSelection;
  std::optional<Uuid> accountID;  // resolved only
  friend bool operator==(const ComposeFromStatus&, const ComposeFromStatus&) = default;
};

class ComposeViewModel : public QObject {
  Q_OBJECT

 public:
  ComposeViewModel(const ComposeContext& context, ComposeFromScope scope, const std::vector<MailAccount>& accounts,
                   std::shared_ptr<PrototypeCoordinating> coordinator, GuiExecutor gui,
                   std::function<void()> onSent = nullptr, QObject* parent = nullptr);
  ~ComposeViewModel() override;

  // The pieces of a recipients text, in order: split at commas outside quotes and brackets, trimmed, blanks dropped.
  static std::vector<std::string> recipientList(std::string_view toText);

  const std::string& toText() const { return toText_; }
  const std::string& subject() const { return subject_; }
  const std::string& body() const { return body_; }
  void setToText(std::string text);
  void setSubject(std::string text);
  void setBody(std::string text);

  const std::optional<DeferredLocalizedText>& sendErrorPresentation() const { return sendError_; }
  const std::optional<DeferredLocalizedText>& statusPresentation() const { return status_; }
  bool isSending() const { return isSending_; }
  const std::vector<ComposeFromCandidate>& fromCandidates() const { return fromCandidates_; }
  const std::optional<Uuid>& selectedFromAccountID() const { return selectedFrom_; }
  bool isFromLocked() const { return lockedFrom_.has_value(); }
  const std::optional<Uuid>& lockedFromAccountID() const { return lockedFrom_; }
  const std::optional<std::string>& inReplyTo() const { return inReplyTo_; }
  const std::vector<std::string>& references() const { return references_; }

  // Closing now would lose what the user wrote.
  bool hasUnsentText() const;

  ComposeFromStatus fromStatus() const;
  bool canSend() const;
  std::optional<std::string> fromUnavailableReasonText() const;
  std::optional<std::string> lockedFromDisplayEmail() const;
  std::optional<std::string> sendErrorMessage() const;
  std::optional<std::string> statusMessage() const;

  void selectFrom(Uuid accountID);
  void clearFromSelection();
  void send();

 signals:
  void changed();

 private:
  struct Shared;
  struct Texts {
    std::string to, subject, body;
    friend bool operator==(const Texts&, const Texts&) = default;
  };

  static asio::awaitable<void> runSend(std::shared_ptr<Shared> shared, Uuid accountID, ComposeDraft draft,
                                       Texts keptBefore);
  const ComposeFromCandidate* candidate(const Uuid& id) const;
  void setError(std::optional<DeferredLocalizedText> error);
  void setStatus(std::optional<DeferredLocalizedText> status);
  void setSending(bool sending);

  std::shared_ptr<Shared> shared_;
  GuiExecutor gui_;
  Texts kept_;  // the texts nothing would lose: as opened, or as last handed over
  std::string toText_;
  std::string subject_;
  std::string body_;
  std::optional<DeferredLocalizedText> sendError_;
  std::optional<DeferredLocalizedText> status_;
  bool isSending_ = false;
  std::vector<ComposeFromCandidate> fromCandidates_;
  std::optional<Uuid> selectedFrom_;
  std::optional<Uuid> lockedFrom_;
  std::optional<std::string> inReplyTo_;
  std::vector<std::string> references_;
};

}  // namespace tolvanic
