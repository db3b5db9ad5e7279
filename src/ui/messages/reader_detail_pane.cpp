/*
 * Copies the workspace model's state into the reader view and routes the reader's clicks back to
 * that model or to the hooks. Each refresh looks up the shown message, builds a complete set of
 * inputs around it, then gives the view new actions followed by those inputs. The actions hold a
 * guarded model pointer and the account of the message shown at that refresh, so the steps that
 * need the model are skipped once it is destroyed.
 */
#include "ui/messages/reader_detail_pane.h"

#include <QPointer>
#include <QVBoxLayout>

#include "diagnostics/tolvanic_logger.h"
#include "ui/mainwindow/account_pane_content.h"

namespace tolvanic {
namespace {

// Null in every list state but Loaded. The pointer reaches into the model's own state, so use it
// before the list changes.
const std::vector<AggregatedMessageItem>* loadedItems(const MailWorkspaceViewModel& model) {
  const auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&model.messageListState().value);
  return loaded ? &loaded->items : nullptr;
}

// Null is a meaningful answer: reply-to-all then carries no own address, and the reader is told
// that the message's account is unavailable.
const MailAccount* accountWithID(const MailWorkspaceViewModel& model, const Uuid& id) {
  for (const MailAccount& account : model.accounts()) {
    if (account.id == id) return &account;
  }
  return nullptr;
}

MessageDetailActions paneActions(QPointer<MailWorkspaceViewModel> model, const MessageDetailPaneHooks& hooks,
                                 std::optional<Uuid> displayedAccount) {
  MessageDetailActions actions;
  // A factory: called with a mode, it returns the click handler for that mode, so the three
  // compose actions differ only in the mode they captured.
  const auto compose = [model, onCompose = hooks.onCompose](MessageDetailComposeRequest::Mode mode) {
    return [model, onCompose, mode](const MessageSummary& summary) {
      if (!model || !onCompose) return;
      MessageDetailComposeRequest request{mode, summary, model->messageBody().copied(), std::nullopt};
      if (mode == MessageDetailComposeRequest::Mode::replyAll) {
        if (const MailAccount* own = accountWithID(*model, summary.key.mailbox().accountID())) {
          request.ownAddress = own->emailAddress;
        }
      }
      onCompose(request);
    };
  };
  actions.onReply = compose(MessageDetailComposeRequest::Mode::reply);
  actions.onReplyAll = compose(MessageDetailComposeRequest::Mode::replyAll);
  actions.onForward = compose(MessageDetailComposeRequest::Mode::forward);
  // The summary is ignored here and in the delete action: the model is told only the kind of
  // change and settles itself which message it applies to.
  actions.onArchive = [model](const MessageSummary&) {
    if (model) model->performMessageMutation(MessageMutation::archive);
  };
  actions.onDelete = [model](const MessageSummary&) {
    if (model) model->performMessageMutation(MessageMutation::moveToTrash);
  };
  actions.onRetry = [model] {
    if (model) model->retryMessageBody();
  };
  actions.onOpenSettings = hooks.onOpenSettings;
  actions.onOpenLink = [model, onOpenLink = hooks.onOpenLink, displayedAccount](const QUrl& url) {
    // The account captured at the refresh wins. The current selection is asked only when no
    // message was displayed then, and a link with neither is dropped, since no identity could open
    // it.
    std::optional<Uuid> account = displayedAccount;
    if (!account && model && model->selectedMessageKey()) account = model->selectedMessageKey()->mailbox().accountID();
    if (!account) {
      // Only the scheme and host: a link's path and query often carry one-time tokens.
      const std::string where = (url.scheme() + QStringLiteral("://") + url.host()).toStdString();
      TolvanicLogger::app().error("mail link dropped: no account identity for " + where);
      return;
    }
    if (onOpenLink) onOpenLink(url, *account);
  };
  return actions;
}

}  // namespace

std::optional<AggregatedMessageItem> displayedMessageItem(const MailWorkspaceViewModel& model) {
  if (model.selectedMessageItem()) return model.selectedMessageItem();
  const auto& key = model.selectedMessageKey();
  const auto* items = loadedItems(model);
  // A selected key alone is not enough: until the list is loaded there is no row to take a summary
  // from.
  if (!key || !items) return std::nullopt;
  for (const AggregatedMessageItem& item : *items) {
    if (item.summary.key == *key) return item;
  }
  return std::nullopt;
}

MessageDetailInputs messageDetailInputs(const MailWorkspaceViewModel& model, bool showsRecipients) {
  MessageDetailInputs inputs;
  const auto displayed = displayedMessageItem(model);
  if (displayed) inputs.message = displayed->summary;
  inputs.messageBody = model.messageBody();
  inputs.conversationMessages = model.conversationMessages();
  inputs.isLoading = std::holds_alternative<MailWorkspaceBodyState::Loading>(model.bodyState().value);
  // The body state holds one alternative at a time, so a failure and the loading flag are never
  // both taken from it.
  if (const auto* failed = std::get_if<MailWorkspaceBodyState::Failed>(&model.bodyState().value)) {
    inputs.bodyFailure = failed->failure;
  }
  inputs.showsRecipients = showsRecipients;
  // With no message this stays true, so an empty reader does not report a missing account.
  inputs.originAccountAvailable =
      !displayed || accountWithID(model, displayed->summary.key.mailbox().accountID()) != nullptr;
  // The badge is set only while the scope names no single account.
  if (displayed && !model.accountScope().accountID()) {
    const AccountDisplayMetadata& account = displayed->account;
    inputs.accountBadge = MessageDetailAccountBadge{
        account.id, account.presentedName, accountInitial(account.presentedName), avatarColorIndex(account.id)};
  }
  inputs.isPerformingMutation = model.isPerformingMessageMutation();
  inputs.mutationFailure = model.messageMutationFailure();
  inputs.mutationIsAutomaticRead = model.messageMutationFailureIsAutomaticRead();
  if (displayed) {
    const auto& statuses = model.accountSyncStatuses();
    const auto status = statuses.find(displayed->summary.key.mailbox().accountID());
    // Null both for an account without a recorded status and for a status other than the cache
    // fallback.
    const auto* fallback = status == statuses.end()
                               ? nullptr
                               : std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&status->second.value());
    if (fallback) {
      // An empty text leaves the reason unset.
      if (auto text = connectFailureText(fallback->reason); !text.empty()) inputs.accountHeldReason = std::move(text);
    }
  }
  return inputs;
}

MessageDetailPane::MessageDetailPane(GuiExecutor gui, QWidget* parent)
    : QWidget(parent), view_(new MessageDetailView(gui, this)) {
  setObjectName(QStringLiteral("messageDetailPane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  setMinimumWidth(460);
}

void bindMessageDetailPane(MessageDetailPane& pane, MailWorkspaceViewModel& model, MessageDetailPaneHooks hooks) {
  QPointer<MailWorkspaceViewModel> weakModel(&model);
  auto refresh = [&pane, weakModel, hooks] {
    if (!weakModel) return;
    const MailWorkspaceViewModel& m = *weakModel;
    const bool recipients = hooks.showsRecipients && hooks.showsRecipients(m.mailboxTarget(), m.mailboxesByAccount());
    MessageDetailInputs inputs = messageDetailInputs(m, recipients);
    std::optional<Uuid> displayedAccount;
    // Read before the inputs are moved away below. Setting the actions first means new inputs
    // never meet link handling bound to the previous message's account.
    if (inputs.message) displayedAccount = inputs.message->key.mailbox().accountID();
    pane.view().setActions(paneActions(weakModel, hooks, displayedAccount));
    pane.view().setInputs(std::move(inputs));
  };
  using M = MailWorkspaceViewModel;
  // A model property read during a refresh needs its signal here, or the reader keeps the old
  // value until another signal fires. The braced list deduces one type, so the signals must share
  // a signature.
  for (const auto signal :
       {&M::selectedMessageItemChanged, &M::selectedMessageKeyChanged, &M::messageListStateChanged,
        &M::messageBodyChanged, &M::conversationMessagesChanged, &M::bodyStateChanged, &M::mailboxTargetChanged,
        &M::mailboxesByAccountChanged, &M::accountsChanged, &M::accountScopeChanged,
        &M::isPerformingMessageMutationChanged, &M::messageMutationFailureChanged, &M::accountSyncStatusesChanged}) {
    // With the pane as context object, Qt drops the connection when the pane is destroyed, so the
    // captured reference is not used afterwards.
    QObject::connect(&model, signal, &pane, refresh);
  }
  // Signals report only later changes; this call shows what the model already holds.
  refresh();
}

}  // namespace tolvanic
