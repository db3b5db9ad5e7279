/*
 * Feeds the mailbox pane from the workspace model, the stored account aliases and an optional
 * outbox feed. Any relevant change rebuilds the complete inputs and hands them to the pane, so no
 * partial update has to be kept in step.
 */
#include "ui/mainwindow/mailbox_pane_binding.h"

#include "ui/support/user_defaults.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

// An equal outbox is silent, which spares the bound pane a full rebuild.
void MailboxPaneOutboxFeed::setOutbox(MailboxPaneOutbox outbox) {
  if (outbox == outbox_) return;
  outbox_ = outbox;
  emit changed();
}

// Without an outbox feed, the outbox field keeps its default.
MailboxPaneInputs mailboxPaneInputs(const MailWorkspaceViewModel& model, const AccountAliases& aliases,
                                    const MailboxPaneOutboxFeed* outbox) {
  MailboxPaneInputs inputs;
  if (outbox) inputs.outbox = outbox->outbox();
  inputs.scope = model.accountScope();
  inputs.accounts = model.accounts();
  inputs.aliases = aliases;
  inputs.mailboxesByAccount = model.mailboxesByAccount();
  inputs.currentTarget = model.mailboxTarget();
  inputs.directoryState = model.directoryState();
  inputs.lastRefreshOutcome = model.lastCatalogRefreshOutcome();
  // Needs scope and accounts filled in above. With no such account, or no state recorded for it,
  // publicIPState keeps its default.
  if (const MailAccount* account = exitLineAccount(inputs.scope, inputs.accounts)) {
    const auto& states = model.publicIPStatesByAccount();
    if (const auto found = states.find(account->id); found != states.end()) inputs.publicIPState = found->second;
  }
  return inputs;
}

// Call once per pane, as each call adds another set of connections. The pane is their context
// object, so they end with it; model, defaults and outbox must stay alive as long as the pane can
// still be fed, because a signal from one reads the others too.
void bindMailboxPane(MailboxPaneView& pane, const MailWorkspaceViewModel& model, const UserDefaults& defaults,
                     const MailboxPaneOutboxFeed* outbox) {
  auto feed = [&pane, &model, &defaults, outbox] {
    pane.setInputs(mailboxPaneInputs(model, readAccountAliases(defaults), outbox));
  };
  if (outbox) QObject::connect(outbox, &MailboxPaneOutboxFeed::changed, &pane, feed);
  // The list compiles only while these signals share one signature; one with other parameters
  // needs its own connect.
  for (auto signal :
       {&MailWorkspaceViewModel::accountsChanged, &MailWorkspaceViewModel::accountScopeChanged,
        &MailWorkspaceViewModel::mailboxesByAccountChanged, &MailWorkspaceViewModel::mailboxTargetChanged,
        &MailWorkspaceViewModel::directoryStateChanged, &MailWorkspaceViewModel::lastCatalogRefreshOutcomeChanged,
        &MailWorkspaceViewModel::publicIPStatesByAccountChanged}) {
    QObject::connect(&model, signal, &pane, feed);
  }
  // Other keys are ignored, so unrelated settings don't rebuild the pane.
  QObject::connect(&defaults, &UserDefaults::changed, &pane, [feed](const QString& key) {
    if (key.toStdString() == kAccountAliasesStorageKey) feed();
  });
  // The first fill, since the connections report only later changes.
  feed();
}

}  // namespace tolvanic
