#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/enum_text.h"
#include "domain/mail_account.h"
#include "domain/mailbox_selection.h"
#include "domain/message_summary.h"

namespace tolvanic {

// Order of a message list. The list order is oldestFirst; newestFirst walks it backwards.
enum class MessageSort { newestFirst, oldestFirst };

template <>
struct EnumTexts<MessageSort> {
  static constexpr std::string_view name = "MessageSort";
  static constexpr std::array<std::string_view, 2> texts{"newestFirst", "oldestFirst"};
};

// Each flag that is set narrows the list further.
struct MessageFilter {
  bool unreadOnly = false;
  bool starredOnly = false;
  bool hasAttachmentsOnly = false;

  static const MessageFilter none;
  static const MessageFilter unread;
  static const MessageFilter starred;
  static const MessageFilter withAttachments;

  friend bool operator==(const MessageFilter&, const MessageFilter&) = default;
};

inline constexpr MessageFilter MessageFilter::none{};
inline constexpr MessageFilter MessageFilter::unread{true, false, false};
inline constexpr MessageFilter MessageFilter::starred{false, true, false};
inline constexpr MessageFilter MessageFilter::withAttachments{false, false, true};

struct AggregatedMessageItem;

// The position of one row in the list order of every message list: received time,
// account address, mailbox path, UIDVALIDITY, UID. Carries no sort direction.
struct MessageCursor {
  Timestamp receivedAt;
  std::string normalizedAccountAddress;
  std::string rawMailboxPath;
  std::uint32_t uidValidity = 0;
  std::uint32_t uid = 0;

  MessageCursor() = default;
  // Normalises the address (trimmed, full lower case); never fails.
  MessageCursor(Timestamp receivedAt, std::string_view accountAddress, std::string rawMailboxPath,
                std::uint32_t uidValidity, std::uint32_t uid);

  // The position of a row: a page that continues after it starts with the next row.
  static MessageCursor forItem(const AggregatedMessageItem& item);

  // Texts compare by canonical equivalence and order by the code points of their NFC
  // forms; UIDVALIDITY and UID as unsigned numbers.
  friend std::strong_ordering operator<=>(const MessageCursor& a, const MessageCursor& b);
  friend bool operator==(const MessageCursor& a, const MessageCursor& b);
};

// All five keys written and required; the address is read as stored.
void to_json(Json& json, const MessageCursor& cursor);
void from_json(const Json& json, MessageCursor& cursor);

// How an account is shown beside a message.
struct AccountDisplayMetadata {
  Uuid id;
  std::string presentedName;
  std::string emailAddress;

  AccountDisplayMetadata() = default;
  // The address is normalised; the presented name is the given name when present and
  // not empty (untrimmed), otherwise the normalised address.
  AccountDisplayMetadata(Uuid id, std::optional<std::string> presentedName, std::string_view emailAddress);

  static AccountDisplayMetadata forAccount(const MailAccount& account);

  friend bool operator==(const AccountDisplayMetadata& a, const AccountDisplayMetadata& b);
};

// One row of a message list.
struct AggregatedMessageItem {
  MessageSummary summary;
  AccountDisplayMetadata account;

  AggregatedMessageItem() = default;
  AggregatedMessageItem(MessageSummary summary, AccountDisplayMetadata account);
  AggregatedMessageItem(MessageSummary summary, Uuid accountID, std::optional<std::string> presentedName,
                        std::string_view emailAddress);

  // The id of the summary's key (which names the account already).
  std::string id() const { return summary.key.id(); }

  friend bool operator==(const AggregatedMessageItem&, const AggregatedMessageItem&) = default;
};

// One page of a list and where the next one starts.
struct MessagePage {
  std::vector<AggregatedMessageItem> items;
  std::optional<MessageCursor> nextCursor;

  MessagePage() = default;
  MessagePage(std::vector<AggregatedMessageItem> items, std::optional<MessageCursor> nextCursor);

  // A full page (at least the clamped limit of items) continues after its last item;
  // every item is kept, also beyond the limit.
  static MessagePage fromItems(std::vector<AggregatedMessageItem> items, std::int64_t limit);

  bool hasMore() const { return nextCursor.has_value(); }

  friend bool operator==(const MessagePage&, const MessagePage&) = default;
};

// One request for a page of a message list.
struct MessageQuery {
  static constexpr std::int64_t defaultLimit = 100;
  static constexpr std::int64_t maximumLimit = 500;

  AccountScope scope;
  MailboxTarget target;
  std::optional<std::string> searchText;
  MessageFilter filter;
  MessageSort sort;
  std::optional<MessageCursor> cursor;
  std::int64_t limit;

  // Validates the target against the scope (throws MailboxSelectionError), trims the
  // search text (blank becomes none) and clamps the limit to 1...500. Fields assigned
  // afterwards are taken as they are.
  MessageQuery(AccountScope scope, MailboxTarget target, std::optional<std::string> searchText, MessageFilter filter,
               MessageSort sort, std::optional<MessageCursor> cursor, std::int64_t limit);
  // The inbox of every account, without search.
  MessageQuery(MessageFilter filter, MessageSort sort, std::optional<MessageCursor> cursor, std::int64_t limit);

  // The page size a limit stands for: 1...500.
  static std::int64_t clampedLimit(std::int64_t limit);

  friend bool operator==(const MessageQuery& a, const MessageQuery& b);
};

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::MessageFilter> {
  std::size_t operator()(const tolvanic::MessageFilter& filter) const noexcept;
};
template <>
struct std::hash<tolvanic::MessageCursor> {
  std::size_t operator()(const tolvanic::MessageCursor& cursor) const;
};
template <>
struct std::hash<tolvanic::AccountDisplayMetadata> {
  std::size_t operator()(const tolvanic::AccountDisplayMetadata& account) const;
};
template <>
struct std::hash<tolvanic::AggregatedMessageItem> {
  std::size_t operator()(const tolvanic::AggregatedMessageItem& item) const;
};
template <>
struct std::hash<tolvanic::MessagePage> {
  std::size_t operator()(const tolvanic::MessagePage& page) const;
};
template <>
struct std::hash<tolvanic::MessageQuery> {
  std::size_t operator()(const tolvanic::MessageQuery& query) const;
};
