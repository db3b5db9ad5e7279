#pragma once
// The rows of the message list: messages grouped into conversations, ordered by the list's sort, one row per
// conversation named by its representing message, filed under Today, Yesterday or Earlier. Pure values computed on
// the GUI thread; a MessageListTimeText keeps its formatters and must stay on the thread that uses it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/timestamp.h"
#include "common/uuid.h"
#include "coordinator_faces/mail_workspace_values.h"
#include "domain/mailbox_role.h"
#include "domain/mailbox_selection.h"
#include "domain/message_key.h"
#include "domain/message_query.h"

namespace tolvanic {

struct MessageListAccountBadge {
  Uuid accountID;
  std::string name;     // the account's presented name
  std::string initial;  // first character of name upper-cased, "?" when name is empty
  int colorIndex = 0;   // avatar colour, 0 to 11
  friend bool operator==(const MessageListAccountBadge&, const MessageListAccountBadge&) = default;
};

struct MessageListRowModel {
  MessageKey key;  // the representing message: selecting the row selects it
  std::string stableID;
  std::string partyText;
  std::string subject;
  std::string snippet;
  std::string timeText;
  bool isUnread = false;  // the three flags hold for the conversation as a whole
  bool isStarred = false;
  bool hasAttachments = false;
  int conversationMessageCount = 1;
  std::optional<MessageListAccountBadge> accountBadge;  // only when all accounts are in scope

  // The display name unless blank, else the trimmed address unless blank, else "(unknown)".
  static std::string senderText(const std::optional<std::string>& displayName, std::string_view address);
  friend bool operator==(const MessageListRowModel&, const MessageListRowModel&) = default;
};

enum class MessageListDateGroup { today, yesterday, earlier };
std::string_view rawValue(MessageListDateGroup group);
// "Today", "Yesterday" or "Earlier", localised.
std::string dateGroupTitle(MessageListDateGroup group);

// The clock and language of the list's dates: days and years are decided in `timeZoneID`, texts are written in the
// conventions of `localeID` (an ICU locale such as "en_US" or "de").
class MessageListTimeText {
 public:
  MessageListTimeText(std::string timeZoneID, std::string localeID);
  ~MessageListTimeText();
  MessageListTimeText(const MessageListTimeText& other);
  MessageListTimeText& operator=(const MessageListTimeText& other);

  const std::string& timeZoneID() const { return timeZoneID_; }
  const std::string& localeID() const { return localeID_; }

  MessageListDateGroup dateGroup(Timestamp date, Timestamp now) const;
  // Today the time ("jm"), yesterday "Yesterday", earlier the month and day ("MMMd"), with the year in another year.
  std::string text(Timestamp date, Timestamp now) const;
  // The date in the pattern the locale gives for an ICU skeleton, in the time zone.
  std::string format(Timestamp date, std::string_view skeleton) const;

  friend bool operator==(const MessageListTimeText& a, const MessageListTimeText& b) {
    return a.timeZoneID_ == b.timeZoneID_ && a.localeID_ == b.localeID_;
  }

 private:
  struct Formatters;
  Formatters& formatters() const;

  std::string timeZoneID_;
  std::string localeID_;
  mutable std::unique_ptr<Formatters> formatters_;  // made on first use, one formatter per skeleton
};

// Where each item of a build went: the conversation row that counts it, and the items each row counts. Lets a change
// of flags alone be applied to the rows it concerns without building again.
struct MessageListMembership {
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  struct Place {
    std::size_t section = none;
    std::size_t row = 0;
  };
  std::vector<Place> placeOfItem;                                 // per item position
  std::vector<std::vector<std::vector<std::size_t>>> itemsOfRow;  // [section][row]: item positions
};

struct MessageListSection {
  MessageListDateGroup group = MessageListDateGroup::today;
  std::vector<MessageListRowModel> rows;

  std::string_view id() const { return rawValue(group); }

  // One row per conversation of `items` (any order), ordered by the sort; sections today, yesterday, earlier
  // (reversed when oldest first), each present only with rows.
  static std::vector<MessageListSection> build(const std::vector<AggregatedMessageItem>& items, bool oldestFirst,
                                               bool showsRecipients, bool showsAccountBadge,
                                               const MessageListTimeText& timeText, Timestamp now,
                                               MessageListMembership* membership = nullptr);
  friend bool operator==(const MessageListSection&, const MessageListSection&) = default;
};

// The role of the mailbox `key` names in its account's catalogue: the single canonical entry of that path, else the
// only entry of that path; nothing otherwise.
std::optional<MailboxRole> messageListCatalogRole(const MailboxKey& key,
                                                  const std::map<Uuid, CachedMailboxCatalog>& catalogs);
// True when the target lists outgoing mail (Sent or Drafts), whose rows name recipients instead of the sender.
bool messageListShowsRecipients(const MailboxTarget& target, const std::map<Uuid, CachedMailboxCatalog>& catalogs);

}  // namespace tolvanic
