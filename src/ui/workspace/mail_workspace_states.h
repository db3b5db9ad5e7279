#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/uuid.h"
#include "coordinator_faces/mail_workspace_values.h"
#include "domain/mail_workspace_refresh.h"
#include "domain/mailbox_operation_failure.h"
#include "domain/message_body.h"
#include "domain/message_query.h"
#include "domain/message_summary.h"

// The workspace model's observable states and value types. Each compares by case and payload.
namespace tolvanic {

struct MailWorkspaceMessageListState {
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  struct Loaded {
    std::vector<AggregatedMessageItem> items;
    std::optional<MessageCursor> nextCursor;
    friend bool operator==(const Loaded&, const Loaded&) = default;
  };
  struct Failed {
    MailboxOperationFailure failure;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Idle, Loading, Loaded, Failed> value;

  static MailWorkspaceMessageListState idle() { return {Idle{}}; }
  static MailWorkspaceMessageListState loading() { return {Loading{}}; }
  static MailWorkspaceMessageListState loaded(std::vector<AggregatedMessageItem> items,
                                              std::optional<MessageCursor> nextCursor) {
    return {Loaded{std::move(items), std::move(nextCursor)}};
  }
  static MailWorkspaceMessageListState failed(MailboxOperationFailure failure) { return {Failed{failure}}; }
  friend bool operator==(const MailWorkspaceMessageListState&, const MailWorkspaceMessageListState&) = default;
};

// What one change of the message list did to its rows: a list view moves only those rows, or starts again on a
// reset (any change of the state other than the two in-place edits).
struct MailWorkspaceMessageListChange {
  enum class Kind { reset, rowsAppended, rowChanged };
  Kind kind = Kind::reset;
  std::size_t first = 0;  // rowsAppended, rowChanged: the first row concerned
  std::size_t count = 0;  // rowsAppended: how many; rowChanged: 1

  static MailWorkspaceMessageListChange reset() { return {Kind::reset, 0, 0}; }
  static MailWorkspaceMessageListChange rowsAppended(std::size_t first, std::size_t count) {
    return {Kind::rowsAppended, first, count};
  }
  static MailWorkspaceMessageListChange rowChanged(std::size_t row) { return {Kind::rowChanged, row, 1}; }
  friend bool operator==(const MailWorkspaceMessageListChange&, const MailWorkspaceMessageListChange&) = default;
};

struct MailWorkspaceDirectoryState {
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  struct Loaded {
    CachedMailboxCatalog catalog;
    friend bool operator==(const Loaded&, const Loaded&) = default;
  };
  struct Failed {
    MailboxOperationFailure failure;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Idle, Loading, Loaded, Failed> value;

  static MailWorkspaceDirectoryState idle() { return {Idle{}}; }
  static MailWorkspaceDirectoryState loading() { return {Loading{}}; }
  static MailWorkspaceDirectoryState loaded(CachedMailboxCatalog catalog) { return {Loaded{std::move(catalog)}}; }
  static MailWorkspaceDirectoryState failed(MailboxOperationFailure failure) { return {Failed{failure}}; }
  friend bool operator==(const MailWorkspaceDirectoryState&, const MailWorkspaceDirectoryState&) = default;
};

struct MailWorkspaceBodyState {
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Loading {
    MessageKey key;
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  struct Loaded {
    SharedMessageBody body;
    friend bool operator==(const Loaded&, const Loaded&) = default;
  };
  struct Failed {
    MessageKey key;
    MailboxOperationFailure failure;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Idle, Loading, Loaded, Failed> value;

  static MailWorkspaceBodyState idle() { return {Idle{}}; }
  static MailWorkspaceBodyState loading(MessageKey key) { return {Loading{std::move(key)}}; }
  static MailWorkspaceBodyState loaded(SharedMessageBody body) { return {Loaded{std::move(body)}}; }
  static MailWorkspaceBodyState failed(MessageKey key, MailboxOperationFailure failure) {
    return {Failed{std::move(key), failure}};
  }
  friend bool operator==(const MailWorkspaceBodyState&, const MailWorkspaceBodyState&) = default;
};

// One message of the conversation shown in the reader; its identity is its key's id.
struct MailWorkspaceConversationMessage {
  MessageSummary summary;
  SharedMessageBody body;
  bool isLoading = false;
  std::optional<MailboxOperationFailure> failure;

  std::string id() const { return summary.key.id(); }
  friend bool operator==(const MailWorkspaceConversationMessage&, const MailWorkspaceConversationMessage&) = default;
};

// An account's public exit address as the mailbox pane shows it.
struct AccountPublicIPState {
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  struct Available {
    std::string address;
    friend bool operator==(const Available&, const Available&) = default;
  };
  struct Unavailable {
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  std::variant<Idle, Loading, Available, Unavailable> value;

  static AccountPublicIPState idle() { return {Idle{}}; }
  static AccountPublicIPState loading() { return {Loading{}}; }
  static AccountPublicIPState available(std::string address) { return {Available{std::move(address)}}; }
  static AccountPublicIPState unavailable() { return {Unavailable{}}; }
  friend bool operator==(const AccountPublicIPState&, const AccountPublicIPState&) = default;
};

// Which accounts ended how in a mixed all-accounts refresh, each list in the result's own order.
struct MailWorkspaceAggregatePartialDetail {
  std::vector<Uuid> succeededAccountIDs;
  std::vector<Uuid> cacheFallbackAccountIDs;
  std::vector<Uuid> failedAccountIDs;
  std::vector<Uuid> cancelledAccountIDs;
  friend bool operator==(const MailWorkspaceAggregatePartialDetail&,
                         const MailWorkspaceAggregatePartialDetail&) = default;
};

struct MailWorkspaceAggregateRefreshState {
  enum class Kind { idle, allSucceeded, allOffline, allFailed, partial };
  Kind kind = Kind::idle;
  // Only for partial.
  std::optional<MailWorkspaceAggregatePartialDetail> detail;

  static MailWorkspaceAggregateRefreshState idle() { return {Kind::idle, std::nullopt}; }
  static MailWorkspaceAggregateRefreshState allSucceeded() { return {Kind::allSucceeded, std::nullopt}; }
  static MailWorkspaceAggregateRefreshState allOffline() { return {Kind::allOffline, std::nullopt}; }
  static MailWorkspaceAggregateRefreshState allFailed() { return {Kind::allFailed, std::nullopt}; }
  static MailWorkspaceAggregateRefreshState partial(MailWorkspaceAggregatePartialDetail detail) {
    return {Kind::partial, std::move(detail)};
  }
  friend bool operator==(const MailWorkspaceAggregateRefreshState&,
                         const MailWorkspaceAggregateRefreshState&) = default;
};

// What the toolbar and the message list tell of the shown accounts: the shown mailbox's own word where it has one,
// else what the accounts' rows tell, from the moment they tell it.
struct MailWorkspaceShownRefresh {
  std::optional<MailWorkspaceRefreshStatus> status;
  MailWorkspaceAggregateRefreshState aggregate;
  // The one reason every shown account fell back to its cache for.
  std::optional<DeferredLocalizedText> fallbackReason;
  friend bool operator==(const MailWorkspaceShownRefresh&, const MailWorkspaceShownRefresh&) = default;
};

// Unread messages of one role across all accounts: a total, or unknown.
struct MailWorkspaceAggregateUnreadCount {
  std::optional<std::int64_t> exact;

  static MailWorkspaceAggregateUnreadCount exactly(std::int64_t count) { return {count}; }
  static MailWorkspaceAggregateUnreadCount unknown() { return {std::nullopt}; }
  friend bool operator==(const MailWorkspaceAggregateUnreadCount&, const MailWorkspaceAggregateUnreadCount&) = default;
};

// Where search runs: over the local message cache.
enum class MailWorkspaceSearchScope { localCache };

struct MailWorkspaceQueryCapabilities {
  bool supportsSearch = false;
  bool supportsFilter = false;
  bool supportsSort = false;
  MailWorkspaceSearchScope searchScope = MailWorkspaceSearchScope::localCache;
  friend bool operator==(const MailWorkspaceQueryCapabilities&, const MailWorkspaceQueryCapabilities&) = default;
};

}  // namespace tolvanic
