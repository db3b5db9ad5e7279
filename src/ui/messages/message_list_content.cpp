/*
 * Turns a snapshot of the message list pane's inputs into what the pane shows: titles, flags,
 * sections, a banner and a status line. make() groups the loaded messages into sections and passes
 * them to makeWithSections(), which fills in the rest. The banner and the status line are worked
 * out separately from the same refresh results, and in both a failure with a user-mended text goes
 * before the general ones. Texts are looked up in the interface language during the call, so a
 * model built earlier keeps its old language. The filter options are also mapped here to stored
 * names, filters and titles.
 */
#include "ui/messages/message_list_content.h"

#include "common/text.h"
#include "ui/mainwindow/account_pane_content.h"
#include "ui/mainwindow/mailbox_pane_content.h"
#include "ui/support/failure_reason.h"
#include "ui/support/l10n.h"

namespace tolvanic {
namespace {

// Gathers the three refresh inputs in one place, so the banner and the status line decide on the
// same basis whether such a text applies.
std::optional<std::string> userMendedFailure(const MessageListPaneInputs& inputs) {
  return userMendedFailureText(inputs.lastRefreshStatus, inputs.aggregateRefreshState, inputs.aggregateFallbackReason);
}

}  // namespace

std::string_view MessageListFilterOptions::rawValue(MessageListFilterOption option) {
  switch (option) {
    case MessageListFilterOption::all:
      return "all";
    case MessageListFilterOption::unread:
      return "unread";
    case MessageListFilterOption::starred:
      return "starred";
    case MessageListFilterOption::attachments:
      return "attachments";
  }
  // Reached only by a value outside the enumeration, which is then treated as no filter.
  return "all";
}

// Tries each option's own name, so the two directions can't drift apart. The match is exact:
// "unread" is found, "Unread" gives nullopt.
std::optional<MessageListFilterOption> MessageListFilterOptions::fromRawValue(std::string_view raw) {
  for (const auto option : allCases) {
    if (rawValue(option) == raw) return option;
  }
  return std::nullopt;
}

MessageFilter MessageListFilterOptions::filter(MessageListFilterOption option) {
  switch (option) {
    case MessageListFilterOption::all:
      return MessageFilter::none;
    case MessageListFilterOption::unread:
      return MessageFilter::unread;
    case MessageListFilterOption::starred:
      return MessageFilter::starred;
    case MessageListFilterOption::attachments:
      return MessageFilter::withAttachments;
  }
  return MessageFilter::none;
}

// The reverse of filter(), found by comparing whole values; a filter that equals none of the
// options' filters gives nullopt.
std::optional<MessageListFilterOption> MessageListFilterOptions::fromFilter(const MessageFilter& value) {
  for (const auto option : allCases) {
    if (filter(option) == value) return option;
  }
  return std::nullopt;
}

std::string MessageListFilterOptions::title(MessageListFilterOption option) {
  switch (option) {
    case MessageListFilterOption::all:
      return L10n::localized("All");
    case MessageListFilterOption::unread:
      return L10n::localized("Unread");
    case MessageListFilterOption::starred:
      return L10n::localized("Starred");
    case MessageListFilterOption::attachments:
      // The last case leaves the switch so that the function ends in a return for every value.
      break;
  }
  return L10n::localized("Has Attachments");
}

std::string messageSortTitle(MessageSort sort) {
  // Any order other than oldest first reads as newest first.
  return L10n::localized(sort == MessageSort::oldestFirst ? "Oldest First" : "Newest First");
}

// Read anew on each call, so dates and times follow a change of the interface language.
std::string messageListLocaleID() { return interfaceTextSource()->locale().identifier; }

namespace {

std::string roleTitle(AggregatableMailboxRole role) {
  switch (role) {
    case AggregatableMailboxRole::inbox:
      return L10n::localized("Inbox");
    case AggregatableMailboxRole::flagged:
      return L10n::localized("Starred");
    case AggregatableMailboxRole::sent:
      return L10n::localized("Sent");
    case AggregatableMailboxRole::drafts:
      return L10n::localized("Drafts");
    case AggregatableMailboxRole::junk:
      return L10n::localized("Junk");
    case AggregatableMailboxRole::trash:
      return L10n::localized("Trash");
    case AggregatableMailboxRole::archive:
      return L10n::localized("Archive");
    case AggregatableMailboxRole::allMail:
      break;
  }
  return L10n::localized("All Mail");
}

std::string filterMenuTitleOf(const MessageFilter& filter) {
  // A filter that matches no option is shown like "all", with the plain "Filter" title.
  switch (MessageListFilterOptions::fromFilter(filter).value_or(MessageListFilterOption::all)) {
    case MessageListFilterOption::unread:
      return L10n::localized("Filter: Unread");
    case MessageListFilterOption::starred:
      return L10n::localized("Filter: Starred");
    case MessageListFilterOption::attachments:
      return L10n::localized("Filter: Has Attachments");
    case MessageListFilterOption::all:
      break;
  }
  return L10n::localized("Filter");
}

// Null while the list is loading or has failed, so callers can test for a loaded list and reach
// its items in one step.
const MailWorkspaceMessageListState::Loaded* loadedList(const MailWorkspaceMessageListState& state) {
  return std::get_if<MailWorkspaceMessageListState::Loaded>(&state.value);
}

}  // namespace

std::string MessageListPaneContentModel::resolveTargetTitle(
    const MailboxTarget& target, const std::map<Uuid, CachedMailboxCatalog>& mailboxesByAccount) {
  if (const MailboxKey* key = target.physicalKey()) {
    // The account is looked up first, because two accounts can have mailboxes with the same path.
    if (const auto catalog = mailboxesByAccount.find(key->accountID()); catalog != mailboxesByAccount.end()) {
      for (const auto& mailbox : catalog->second.mailboxes) {
        if (mailbox.key.rawMailboxPath() == key->rawMailboxPath()) return mailbox.displayName;
      }
    }
    // Until the account's catalog is cached, or if it lacks this mailbox, the raw path serves as
    // the title.
    return key->rawMailboxPath();
  }
  if (const auto role = target.aggregateRole()) return roleTitle(*role);
  // What is left is a target that is neither a physical mailbox nor an aggregate role.
  return L10n::localized("Starred");
}

std::string MessageListPaneContentModel::partialProgressText(const MailWorkspaceAggregatePartialDetail& detail) {
  // Synced accounts of all asked: one that fell back to its cache is not synced, so a partial sync never reads
  // as all of them.
  const auto done = static_cast<std::int64_t>(detail.succeededAccountIDs.size());
  // The four groups are added up as the total: with two accounts synced, one on its cache, one
  // failed and none cancelled, the text reads 2/4.
  const auto total =
      done + static_cast<std::int64_t>(detail.cacheFallbackAccountIDs.size() + detail.failedAccountIDs.size() +
                                       detail.cancelledAccountIDs.size());
  return L10n::localized("Partially synced — account progress: %1$lld/%2$lld", {done, total});
}

std::optional<MessageListStateBanner> MessageListPaneContentModel::resolveRefreshBanner(
    const MessageListPaneInputs& inputs) {
  using Kind = MailWorkspaceAggregateRefreshState::Kind;
  const auto& aggregate = inputs.aggregateRefreshState;
  const auto& last = inputs.lastRefreshStatus;
  // Comes before the general states, which would otherwise hide the more specific text behind
  // "Offline" or "Refresh failed".
  if (auto mended = userMendedFailure(inputs)) {
    return MessageListStateBanner{MessageListStateBanner::Kind::failure, std::move(*mended),
                                  L10n::localized("No cached messages to show."), true};
  }
  const auto offline = [] {
    return MessageListStateBanner{MessageListStateBanner::Kind::offline, L10n::localized("Offline"),
                                  L10n::localized("Showing cached messages."), true};
  };
  const auto failed = [] {
    return MessageListStateBanner{MessageListStateBanner::Kind::failure, L10n::localized("Refresh failed"),
                                  L10n::localized("No cached messages to show."), true};
  };
  switch (aggregate.kind) {
    case Kind::allOffline:
      return offline();
    case Kind::allFailed:
      return failed();
    case Kind::partial:
      // A partial state without a detail is counted with an empty one, which reads 0/0.
      return MessageListStateBanner{
          MessageListStateBanner::Kind::partial, L10n::localized("Partially synced"),
          partialProgressText(aggregate.detail.value_or(MailWorkspaceAggregatePartialDetail{})), true};
    case Kind::idle:
    case Kind::allSucceeded:
      // Neither state has a problem to report across accounts, so the last single refresh decides
      // below.
      break;
  }
  if (!last) return std::nullopt;
  if (std::holds_alternative<MailWorkspaceRefreshStatus::CacheFallback>(last->value())) return offline();
  if (std::holds_alternative<MailWorkspaceRefreshStatus::Failure>(last->value())) return failed();
  // Other outcomes give no banner here, and the caller then falls back to "No messages".
  return std::nullopt;
}

// The first match wins: loading, a failed list query, a user-mended failure, the aggregate
// refresh, then the last single refresh. Moving a check changes which message hides the others.
MessageListStatusBarModel MessageListPaneContentModel::resolveStatusBar(const MessageListPaneInputs& inputs) {
  using Tone = MessageListStatusBarModel::Tone;
  using Kind = MailWorkspaceAggregateRefreshState::Kind;
  if (std::holds_alternative<MailWorkspaceMessageListState::Loading>(inputs.listState.value)) {
    return MessageListStatusBarModel::progress(L10n::localized("Loading messages…"));
  }
  // Checked before the refresh results, since a refresh that succeeded would otherwise read
  // "Synced" above a list that could not be updated.
  if (inputs.lastListQueryFailure) {
    return MessageListStatusBarModel::note(Tone::warning,
                                           L10n::localized("Showing cached results — update failed (%@)",
                                                           {localizedReason(*inputs.lastListQueryFailure)}));
  }
  if (auto mended = userMendedFailure(inputs)) {
    // The colour comes from the same three inputs as the text, so tone and wording describe one
    // failure. Red becomes the failure tone, any other colour a warning.
    const StandardColor color =
        userMendedFailureColor(inputs.lastRefreshStatus, inputs.aggregateRefreshState, inputs.aggregateFallbackReason);
    return MessageListStatusBarModel::note(
        color == StandardColor::red ? Tone::failure : Tone::warning, std::move(*mended),
        userMendedFailureNames(inputs.lastRefreshStatus, inputs.aggregateRefreshState, inputs.aggregateFallbackReason));
  }
  switch (inputs.aggregateRefreshState.kind) {
    case Kind::allOffline:
      return MessageListStatusBarModel::note(Tone::warning, L10n::localized("Offline — showing cached messages"));
    case Kind::allFailed:
      return MessageListStatusBarModel::note(Tone::failure, L10n::localized("Refresh failed"));
    case Kind::partial:
      return MessageListStatusBarModel::note(
          Tone::warning,
          partialProgressText(inputs.aggregateRefreshState.detail.value_or(MailWorkspaceAggregatePartialDetail{})));
    case Kind::allSucceeded:
      // Said as the toolbar says it, whether one mailbox or every account's was synced.
      if (!inputs.lastRefreshStatus) return MessageListStatusBarModel::note(Tone::success, L10n::localized("Synced"));
      // A last refresh status says more than the aggregate success, so it is left to decide: if it
      // holds a failure, the line shows that failure and its reason.
      break;
    case Kind::idle:
      break;
  }
  // With no refresh result at all the line is cleared instead of claiming a sync.
  if (!inputs.lastRefreshStatus) return MessageListStatusBarModel::clear();
  // The last branch takes every alternative not named before it. A new kind of status needs its
  // own branch, or it will read "Account is being deleted".
  return std::visit(
      [](const auto& status) -> MessageListStatusBarModel {
        using Status = std::decay_t<decltype(status)>;
        if constexpr (std::is_same_v<Status, MailWorkspaceRefreshStatus::Synced>) {
          return MessageListStatusBarModel::note(Tone::success, L10n::localized("Synced"));
        } else if constexpr (std::is_same_v<Status, MailWorkspaceRefreshStatus::CacheFallback>) {
          return MessageListStatusBarModel::note(Tone::warning, L10n::localized("Offline — showing cached messages"));
        } else if constexpr (std::is_same_v<Status, MailWorkspaceRefreshStatus::Failure>) {
          return MessageListStatusBarModel::note(Tone::failure,
                                                 L10n::localized("Refresh failed (%@)", {status.reason.displayText()}));
        } else if constexpr (std::is_same_v<Status, MailWorkspaceRefreshStatus::Unsupported>) {
          return MessageListStatusBarModel::note(Tone::warning,
                                                 L10n::localized("Refreshing this mailbox is not supported yet"));
        } else {
          return MessageListStatusBarModel::note(Tone::warning, L10n::localized("Account is being deleted"));
        }
      },
      inputs.lastRefreshStatus->value());
}

MessageListPaneContentModel MessageListPaneContentModel::make(const MessageListPaneInputs& inputs) {
  // Builds the time formatter anew for each call; a caller that already has one can pass it to the
  // overload below.
  return make(inputs, MessageListTimeText(inputs.timeZoneID, messageListLocaleID()));
}

MessageListPaneContentModel MessageListPaneContentModel::make(const MessageListPaneInputs& inputs,
                                                              const MessageListTimeText& timeText,
                                                              MessageListMembership* membership) {
  const auto* loaded = loadedList(inputs.listState);
  // A lasting empty list lets the conditional below yield a reference; with a temporary in its
  // place the loaded items would be copied on each call.
  static const std::vector<AggregatedMessageItem> noItems;
  // A list that is loading or has failed yields sections built from no items. The negated account
  // test is true when the scope names no single account.
  return makeWithSections(
      inputs, MessageListSection::build(loaded ? loaded->items : noItems, inputs.sort == MessageSort::oldestFirst,
                                        messageListShowsRecipients(inputs.currentTarget, inputs.mailboxesByAccount),
                                        !inputs.scope.accountID(), timeText, inputs.today, membership));
}

// Takes finished sections as they are. The banner and the paging row are still derived from the
// list state in the inputs, so both must describe the same list.
MessageListPaneContentModel MessageListPaneContentModel::makeWithSections(const MessageListPaneInputs& inputs,
                                                                          std::vector<MessageListSection> sections) {
  MessageListPaneContentModel model;
  model.showsNoAccountGuidance = !inputs.hasAccounts;
  model.targetTitle = resolveTargetTitle(inputs.currentTarget, inputs.mailboxesByAccount);
  model.scopeTitle = MailboxPaneContentModel::resolveScopeTitle(inputs.scope, inputs.accounts, inputs.aliases);
  model.showsSearchField = inputs.capabilities.supportsSearch;
  model.showsFilterMenu = inputs.capabilities.supportsFilter;
  model.showsSortMenu = inputs.capabilities.supportsSort;
  model.searchScopeNote = L10n::localized("Local cache");
  model.filterMenuTitle = filterMenuTitleOf(inputs.filter);
  model.sortMenuTitle = L10n::localized("Sort: %@", {messageSortTitle(inputs.sort)});
  model.showsRefreshButton = true;
  model.sections = std::move(sections);
  const auto* loaded = loadedList(inputs.listState);

  // Without accounts there is no banner, even for a failed list; the guidance flag set above
  // covers that case.
  if (inputs.hasAccounts) {
    if (const auto* failed = std::get_if<MailWorkspaceMessageListState::Failed>(&inputs.listState.value)) {
      model.banner =
          MessageListStateBanner{MessageListStateBanner::Kind::failure, L10n::localized("Messages unavailable"),
                                 localizedReason(failed->failure), true};
    } else if (loaded && loaded->items.empty()) {
      // Refresh trouble gets a banner only when the loaded list is empty. With messages to show,
      // it appears in the status line alone.
      model.banner = resolveRefreshBanner(inputs);
      // Nothing went wrong, so the list is simply empty and says so.
      if (!model.banner) {
        model.banner = MessageListStateBanner{MessageListStateBanner::Kind::empty, L10n::localized("No messages"),
                                              std::nullopt, true};
      }
    }
  }
  model.statusBar = resolveStatusBar(inputs);
  model.showsPaginationRow = loaded && loaded->nextCursor.has_value();
  // Tied to the row, so a loading flag that is still set can't show progress once there is no next
  // page.
  model.showsPaginationProgress = model.showsPaginationRow && inputs.isLoadingNextPage;
  return model;
}

}  // namespace tolvanic
