#pragma once
// What the message list column shows, derived from the workspace state each time the column is drawn: titles,
// the search field and its menus, the date sections, the banner that replaces an empty or failed list, the status
// bar and the pagination row. Pure: stores nothing, touches neither network nor database.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/timestamp.h"
#include "domain/deferred_localized_text.h"
#include "domain/mail_account.h"
#include "domain/mail_workspace_refresh.h"
#include "domain/mailbox_operation_failure.h"
#include "domain/mailbox_selection.h"
#include "domain/message_query.h"
#include "ui/mainwindow/account_aliases.h"
#include "ui/messages/message_list_rows.h"
#include "ui/workspace/mail_workspace_states.h"

namespace tolvanic {

struct MessageListStateBanner {
  enum class Kind { empty, offline, partial, failure };
  Kind kind = Kind::empty;
  std::string title;
  std::optional<std::string> detail;
  bool showsRefreshEntry = false;
  friend bool operator==(const MessageListStateBanner&, const MessageListStateBanner&) = default;
};

struct MessageListStatusBarModel {
  enum class Kind { clear, progress, note };
  enum class Tone { success, warning, failure };
  Kind kind = Kind::clear;
  std::optional<Tone> tone;         // note only
  std::optional<std::string> text;  // absent for clear
  std::vector<std::string> names;   // set into the text, cut before the rest of it where the line is short

  static MessageListStatusBarModel clear() { return {}; }
  static MessageListStatusBarModel progress(std::string text) {
    return {Kind::progress, std::nullopt, std::move(text), {}};
  }
  static MessageListStatusBarModel note(Tone tone, std::string text, std::vector<std::string> names = {}) {
    return {Kind::note, tone, std::move(text), std::move(names)};
  }
  friend bool operator==(const MessageListStatusBarModel&, const MessageListStatusBarModel&) = default;
};

enum class MessageListFilterOption { all, unread, starred, attachments };

struct MessageListFilterOptions {
  static constexpr MessageListFilterOption allCases[] = {MessageListFilterOption::all, MessageListFilterOption::unread,
                                                         MessageListFilterOption::starred,
                                                         MessageListFilterOption::attachments};
  static std::string_view rawValue(MessageListFilterOption option);
  static std::optional<MessageListFilterOption> fromRawValue(std::string_view raw);
  // The option whose filter equals `filter` in all three flags; none for a mixed filter.
  static std::optional<MessageListFilterOption> fromFilter(const MessageFilter& filter);
  static MessageFilter filter(MessageListFilterOption option);
  static std::string title(MessageListFilterOption option);
};

// "Newest First" or "Oldest First", localised.
std::string messageSortTitle(MessageSort sort);

// What the column is drawn from; the main window fills it from the workspace model.
struct MessageListPaneInputs {
  AccountScope scope = AccountScope::allAccounts();
  std::vector<MailAccount> accounts;
  AccountAliases aliases;
  std::map<Uuid, CachedMailboxCatalog> mailboxesByAccount;
  MailboxTarget currentTarget = MailboxTarget::aggregate(AggregatableMailboxRole::inbox);
  MailWorkspaceMessageListState listState = MailWorkspaceMessageListState::idle();
  bool isLoadingNextPage = false;
  MailWorkspaceQueryCapabilities capabilities;
  std::optional<std::string> searchText;
  MessageFilter filter;
  MessageSort sort = MessageSort::newestFirst;
  std::optional<MessageKey> selectedMessageKey;
  std::optional<MailWorkspaceRefreshStatus> lastRefreshStatus;
  MailWorkspaceAggregateRefreshState aggregateRefreshState;
  // The one reason every account of the last all-accounts refresh fell back to its cache for, if they share one.
  std::optional<DeferredLocalizedText> aggregateFallbackReason;
  std::optional<MailboxOperationFailure> lastListQueryFailure;
  bool hasAccounts = false;
  std::string timeZoneID = "UTC";  // the user's time zone, for the date groups
  Timestamp today;                 // the moment the column was built
};

struct MessageListPaneContentModel {
  bool showsNoAccountGuidance = false;
  std::string targetTitle;
  std::string scopeTitle;
  bool showsSearchField = false;
  std::optional<std::string> searchScopeNote;
  bool showsFilterMenu = false;
  bool showsSortMenu = false;
  std::string filterMenuTitle;
  std::string sortMenuTitle;
  bool showsRefreshButton = true;
  std::vector<MessageListSection> sections;
  std::optional<MessageListStateBanner> banner;
  MessageListStatusBarModel statusBar;
  bool showsPaginationRow = false;
  bool showsPaginationProgress = false;

  static MessageListPaneContentModel make(const MessageListPaneInputs& inputs);
  // The same with a time text the caller keeps, so its formatters serve many derivations; `membership` (optional)
  // receives where each item went.
  static MessageListPaneContentModel make(const MessageListPaneInputs& inputs, const MessageListTimeText& timeText,
                                          MessageListMembership* membership = nullptr);
  // Everything but the sections, which are given.
  static MessageListPaneContentModel makeWithSections(const MessageListPaneInputs& inputs,
                                                      std::vector<MessageListSection> sections);

  static std::string resolveTargetTitle(const MailboxTarget& target,
                                        const std::map<Uuid, CachedMailboxCatalog>& mailboxesByAccount);
  static std::optional<MessageListStateBanner> resolveRefreshBanner(const MessageListPaneInputs& inputs);
  static MessageListStatusBarModel resolveStatusBar(const MessageListPaneInputs& inputs);
  static std::string partialProgressText(const MailWorkspaceAggregatePartialDetail& detail);

  friend bool operator==(const MessageListPaneContentModel&, const MessageListPaneContentModel&) = default;
};

// The interface language's ICU locale, for the list's dates.
std::string messageListLocaleID();

}  // namespace tolvanic
