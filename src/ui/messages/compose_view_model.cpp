/*
 * Holds the text, sender and send state of one compose form and turns them into a queued draft.
 * Setters emit changed() only on a real difference, which lets a view write back what it shows
 * without a loop. send() checks sender, recipients, subject and body in that order, stops at the
 * first failure, and otherwise spawns runSend on the GUI executor. That coroutine reports back
 * through a shared block instead of the object, because the form may be gone by the time the
 * coordinator answers.
 */
#include "ui/messages/compose_view_model.h"

#include <QPointer>
#include <utility>

#include "async/attempt.h"
#include "async/cancellation.h"
#include "common/error_description.h"
#include "common/text.h"
#include "coordinator_faces/prototype_coordinating.h"

namespace tolvanic {
namespace {

constexpr const char* lockedUnavailableText = "原始邮件的账号已被删除或不可用，无法回复或转发。";
constexpr const char* chosenUnavailableText = "所选发件账号已被删除或不可用。";

// The explicit length 3 keeps the NUL in the search set; built from a plain C string, the view
// would end before it.
bool breaksLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

}  // namespace

// State a running send needs after the view model is destroyed. The coroutine co-owns this block,
// while the QPointer inside turns null with the model.
struct ComposeViewModel::Shared {
  QPointer<ComposeViewModel> model;
  std::shared_ptr<PrototypeCoordinating> coordinator;
  std::function<void()> onSent;
};

ComposeViewModel::ComposeViewModel(const ComposeContext& context, ComposeFromScope scope,
                                   const std::vector<MailAccount>& accounts,
                                   std::shared_ptr<PrototypeCoordinating> coordinator, GuiExecutor gui,
                                   std::function<void()> onSent, QObject* parent)
    : QObject(parent),
      shared_(std::make_shared<Shared>()),
      gui_(gui),
      toText_(context.prefillTo),
      subject_(context.prefillSubject),
      body_(context.prefillBody),
      lockedFrom_(context.lockedFromAccountID),
      inReplyTo_(context.inReplyTo),
      references_(context.references) {
  // The prefilled texts are the baseline for hasUnsentText(), so a reply holding just its quote
  // counts as untouched until something is edited.
  kept_ = {toText_, subject_, body_};
  shared_->model = this;
  shared_->coordinator = std::move(coordinator);
  shared_->onSent = std::move(onSent);
  for (const auto& account : accounts) fromCandidates_.push_back({account.id, account.emailAddress});
  // Nobody is chosen on the user's behalf, not even the only account.
  selectedFrom_ = lockedFrom_ ? lockedFrom_ : scope.accountID;
}

ComposeViewModel::~ComposeViewModel() = default;

// Splits at commas outside quotes and angle brackets: "Doe, Jane" <jane@x>, bob@y gives two
// pieces, the first keeping its inner comma. Pieces are trimmed and blank ones dropped, so
// "a@x,,b@y" also gives two.
std::vector<std::string> ComposeViewModel::recipientList(std::string_view toText) {
  std::vector<std::string> pieces;
  std::string piece;
  bool quoted = false;
  int bracketDepth = 0;
  const auto finish = [&] {
    std::string trimmed = trimWhitespaceAndNewlines(piece);
    if (!trimmed.empty()) pieces.push_back(std::move(trimmed));
    piece.clear();
  };
  for (std::size_t i = 0; i < toText.size(); ++i) {
    const char c = toText[i];
    // Inside quotes a backslash carries the next character along unexamined, so \" does not end
    // the quoted part.
    if (quoted && c == '\\' && i + 1 < toText.size()) {
      piece += c;
      piece += toText[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '<') ++bracketDepth;
    // The depth never drops below zero, so a stray > cannot stop later commas from separating.
    if (!quoted && c == '>' && bracketDepth > 0) --bracketDepth;
    if (c == ',' && !quoted && bracketDepth == 0) {
      finish();
      continue;
    }
    piece += c;
  }
  finish();
  return pieces;
}

void ComposeViewModel::setToText(std::string text) {
  if (text == toText_) return;
  toText_ = std::move(text);
  emit changed();
}

void ComposeViewModel::setSubject(std::string text) {
  if (text == subject_) return;
  subject_ = std::move(text);
  emit changed();
}

void ComposeViewModel::setBody(std::string text) {
  if (text == body_) return;
  body_ = std::move(text);
  emit changed();
}

void ComposeViewModel::setError(std::optional<DeferredLocalizedText> error) {
  if (error == sendError_) return;
  sendError_ = std::move(error);
  emit changed();
}

void ComposeViewModel::setStatus(std::optional<DeferredLocalizedText> status) {
  if (status == status_) return;
  status_ = std::move(status);
  emit changed();
}

void ComposeViewModel::setSending(bool sending) {
  if (sending == isSending_) return;
  isSending_ = sending;
  emit changed();
}

const ComposeFromCandidate* ComposeViewModel::candidate(const Uuid& id) const {
  for (const auto& c : fromCandidates_)
    if (c.id == id) return &c;
  return nullptr;
}

ComposeFromStatus ComposeViewModel::fromStatus() const {
  using Kind = ComposeFromStatus::Kind;
  // A locked sender wins over a selected one. Either must be among the candidates to resolve, so
  // an account id taken from the scope can also end up unavailable.
  const std::optional<Uuid>& sender = lockedFrom_ ? lockedFrom_ : selectedFrom_;
  if (!sender) return {Kind::awaitingSelection, std::nullopt};
  if (candidate(*sender)) return {Kind::resolved, *sender};
  return {Kind::originAccountUnavailable, std::nullopt};
}

// Compares with the baseline rather than with empty text: clearing a prefilled body counts as a
// change, and typing something and removing it again does not.
bool ComposeViewModel::hasUnsentText() const { return Texts{toText_, subject_, body_} != kept_; }

bool ComposeViewModel::canSend() const { return !isSending_ && fromStatus().kind == ComposeFromStatus::Kind::resolved; }

std::optional<std::string> ComposeViewModel::fromUnavailableReasonText() const {
  if (fromStatus().kind != ComposeFromStatus::Kind::originAccountUnavailable) return std::nullopt;
  return DeferredLocalizedText(isFromLocked() ? lockedUnavailableText : chosenUnavailableText).displayText();
}

std::optional<std::string> ComposeViewModel::lockedFromDisplayEmail() const {
  if (!lockedFrom_) return std::nullopt;
  if (const auto* c = candidate(*lockedFrom_)) return c->emailAddress;
  return std::nullopt;
}

std::optional<std::string> ComposeViewModel::sendErrorMessage() const {
  if (!sendError_) return std::nullopt;
  return sendError_->displayText();
}

std::optional<std::string> ComposeViewModel::statusMessage() const {
  if (!status_) return std::nullopt;
  return status_->displayText();
}

void ComposeViewModel::selectFrom(Uuid accountID) {
  // A locked form, an unknown account and a repeated choice are all ignored without a signal, so a
  // caller showing the refused choice has to redraw itself.
  if (isFromLocked() || !candidate(accountID) || selectedFrom_ == accountID) return;
  selectedFrom_ = accountID;
  emit changed();
}

void ComposeViewModel::clearFromSelection() {
  if (isFromLocked() || !selectedFrom_) return;
  selectedFrom_.reset();
  emit changed();
}

void ComposeViewModel::send() {
  using Kind = ComposeFromStatus::Kind;
  if (isSending_) return;
  // Messages of an earlier attempt go first, so a failed check below leaves its own error alone on
  // display.
  setError(std::nullopt);
  setStatus(std::nullopt);

  const auto status = fromStatus();
  if (status.kind == Kind::awaitingSelection) return setError("Select a sending account before sending.");
  if (status.kind == Kind::originAccountUnavailable)
    return setError(isFromLocked() ? lockedUnavailableText : chosenUnavailableText);

  // The outbox takes bare addresses only: "Jane <jane@x>" goes out as jane@x instead of failing after "Queued.".
  std::vector<std::string> recipients;
  for (const auto& piece : recipientList(toText_)) {
    // Only commas separate recipients, so two addresses on separate lines form one piece and are
    // refused here. Breaks at the ends of a piece were already trimmed away.
    if (breaksLine(piece)) return setError("A recipient cannot contain a line break.");
    if (auto bare = ComposeContext::bareAddress(piece); !bare.empty()) recipients.push_back(std::move(bare));
  }
  if (recipients.empty()) return setError("Recipient is required.");
  std::string subject = trimWhitespaceAndNewlines(subject_);
  if (subject.empty()) return setError("Subject is required.");
  if (breaksLine(subject)) return setError("The subject cannot contain a line break.");
  // Trimming serves the check alone; the draft carries the body with its own spacing, whereas the
  // subject goes out trimmed.
  if (trimWhitespaceAndNewlines(body_).empty()) return setError("Message body is required.");

  // Once handed over the message is the outbox's to keep; the form may close without asking.
  Texts keptBefore = std::exchange(kept_, Texts{toText_, subject_, body_});
  // Set before the task is spawned, so a second press returns at the top of send() while this one
  // is pending.
  setSending(true);
  ComposeDraft draft{std::move(recipients), std::move(subject), body_, inReplyTo_, references_};
  // The task gets copies of the draft and the old baseline, so edits made during the send do not
  // reach it. The account id is present here because both other status kinds have returned.
  auto run = [shared = shared_, accountID = *status.accountID, draft = std::move(draft),
              keptBefore = std::move(keptBefore)](CancellationToken) {
    return runSend(shared, accountID, draft, keptBefore);
  };
  auto task = spawn(gui_, {}, std::move(run));
  task.detach("compose send");
}

// Parameters are taken by value so that they live in the coroutine frame across the suspension.
asio::awaitable<void> ComposeViewModel::runSend(std::shared_ptr<Shared> shared, Uuid accountID, ComposeDraft draft,
                                                Texts keptBefore) {
  auto sending = shared->coordinator->sendMessage(accountID, std::move(draft));  // named (g++ 12 rule)
  auto outcome = co_await attempt(std::move(sending));
  // The form may have closed meanwhile: the message is queued all the same, and nothing is left to show it.
  if (!shared->model) co_return;
  if (outcome.error) {
    // Restoring the earlier baseline makes the texts count as unsent again, so closing the form
    // after a refusal asks first.
    shared->model->kept_ = std::move(keptBefore);  // refused: the text is still only in the form
    shared->model->setError(DeferredLocalizedText::verbatim(errorDescription(outcome.error)));
    shared->model->setSending(false);
    co_return;
  }
  shared->model->setStatus("Queued.");
  if (auto onSent = shared->onSent) onSent();  // may close the form
  // The callback may have destroyed the model, so the pointer is tested again before the sending
  // state is cleared.
  if (shared->model) shared->model->setSending(false);
}

}  // namespace tolvanic
