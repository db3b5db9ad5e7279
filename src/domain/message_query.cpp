/*
 * Implements paging through message lists. A query checks and normalises its input when built, a
 * full page derives a cursor from its last row, and that cursor can be handed to the next query to
 * continue. Cursors and account metadata both normalise the address, so positions taken from rows
 * compare on the same form. The hashes at the end follow the equality operators field by field and
 * use textHash wherever texts are compared through the text helpers.
 */
#include "domain/message_query.h"

#include "common/hash.h"
#include "common/text.h"

namespace tolvanic {
// The call to the normalising function needs its full qualification, because inside the
// constructor the member of the same name hides it.
MessageCursor::MessageCursor(Timestamp receivedAt, std::string_view accountAddress, std::string rawMailboxPath,
                             std::uint32_t uidValidity, std::uint32_t uid)
    : receivedAt(receivedAt),
      normalizedAccountAddress(::tolvanic::normalizedAccountAddress(accountAddress)),
      rawMailboxPath(std::move(rawMailboxPath)),
      uidValidity(uidValidity),
      uid(uid) {}

// The address comes from the row's account metadata, while path, UIDVALIDITY and UID come from the
// summary's key.
MessageCursor MessageCursor::forItem(const AggregatedMessageItem& item) {
  const MessageKey& key = item.summary.key;
  return MessageCursor(item.summary.receivedAt, item.account.emailAddress, key.mailbox().rawMailboxPath(),
                       key.uidValidity(), key.uid());
}

// Fields are compared from most to least significant, and the first difference decides. Two rows
// that agree on everything but UIDs 41 and 42 reach the last line, where 41 sorts first.
std::strong_ordering operator<=>(const MessageCursor& a, const MessageCursor& b) {
  // Times are finite in every stored row; a NaN would order as equal here.
  if (a.receivedAt.secondsSinceReferenceDate < b.receivedAt.secondsSinceReferenceDate)
    return std::strong_ordering::less;
  // Two less-than tests are used because comparing floating-point values with <=> gives a partial
  // ordering, which does not convert to the strong ordering returned here.
  if (b.receivedAt.secondsSinceReferenceDate < a.receivedAt.secondsSinceReferenceDate)
    return std::strong_ordering::greater;
  if (auto c = textCompare(a.normalizedAccountAddress, b.normalizedAccountAddress); c != 0) return c;
  if (auto c = textCompare(a.rawMailboxPath, b.rawMailboxPath); c != 0) return c;
  if (auto c = a.uidValidity <=> b.uidValidity; c != 0) return c;
  return a.uid <=> b.uid;
}

// Defined through the ordering, so two cursors are equal exactly when neither sorts before the
// other.
bool operator==(const MessageCursor& a, const MessageCursor& b) { return (a <=> b) == 0; }

void to_json(Json& json, const MessageCursor& cursor) {
  json = Json::object();
  json::put(json, "receivedAt", cursor.receivedAt);
  json::put(json, "normalizedAccountAddress", cursor.normalizedAccountAddress);
  json::put(json, "rawMailboxPath", cursor.rawMailboxPath);
  json::put(json, "uidValidity", cursor.uidValidity);
  json::put(json, "uid", cursor.uid);
}

// Assigns the fields directly instead of using the constructor, which would normalise the address
// again. If a later read throws, the fields already read stay overwritten.
void from_json(const Json& json, MessageCursor& cursor) {
  json::requireObject(json);
  cursor.receivedAt = json::required<Timestamp>(json, "receivedAt");
  cursor.normalizedAccountAddress = json::required<std::string>(json, "normalizedAccountAddress");
  cursor.rawMailboxPath = json::required<std::string>(json, "rawMailboxPath");
  cursor.uidValidity = json::required<std::uint32_t>(json, "uidValidity");
  cursor.uid = json::required<std::uint32_t>(json, "uid");
}

AccountDisplayMetadata::AccountDisplayMetadata(Uuid id, std::optional<std::string> presentedName,
                                               std::string_view emailAddress)
    : id(id), emailAddress(normalizedAccountAddress(emailAddress)) {
  // Set in the body because presentedName is declared, and so initialised, before emailAddress,
  // whose normalised value is the fallback here. The member must be named through this, as the
  // parameter still holds the raw address.
  this->presentedName = presentedName && !presentedName->empty() ? std::move(*presentedName) : this->emailAddress;
}

AccountDisplayMetadata AccountDisplayMetadata::forAccount(const MailAccount& account) {
  return AccountDisplayMetadata(account.id, account.displayName, account.emailAddress);
}

bool operator==(const AccountDisplayMetadata& a, const AccountDisplayMetadata& b) {
  return a.id == b.id && textEquals(a.presentedName, b.presentedName) && textEquals(a.emailAddress, b.emailAddress);
}

AggregatedMessageItem::AggregatedMessageItem(MessageSummary summary, AccountDisplayMetadata account)
    : summary(std::move(summary)), account(std::move(account)) {}

AggregatedMessageItem::AggregatedMessageItem(MessageSummary summary, Uuid accountID,
                                             std::optional<std::string> presentedName, std::string_view emailAddress)
    : summary(std::move(summary)), account(accountID, std::move(presentedName), emailAddress) {}

MessagePage::MessagePage(std::vector<AggregatedMessageItem> items, std::optional<MessageCursor> nextCursor)
    : items(std::move(items)), nextCursor(std::move(nextCursor)) {}

MessagePage MessagePage::fromItems(std::vector<AggregatedMessageItem> items, std::int64_t limit) {
  // Clamps just as the query does, so a page counts as full at the size the query really asked
  // for.
  const auto pageSize = static_cast<std::size_t>(MessageQuery::clampedLimit(limit));
  std::optional<MessageCursor> next;
  // Since pageSize is at least 1, an empty list never reaches back(). With a limit of 100, 99
  // items end the list and 100 yield a cursor, even if no row follows; an empty next page then
  // ends it.
  if (items.size() >= pageSize) next = MessageCursor::forItem(items.back());
  // The cursor has to be taken before this line, which moves the items away.
  return MessagePage(std::move(items), std::move(next));
}

MessageQuery::MessageQuery(AccountScope scope, MailboxTarget target, std::optional<std::string> searchText,
                           MessageFilter filter, MessageSort sort, std::optional<MessageCursor> cursor,
                           std::int64_t limit)
    : scope(std::move(scope)),
      target(std::move(target)),
      filter(filter),
      sort(sort),
      cursor(std::move(cursor)),
      limit(clampedLimit(limit)) {
  // Checks the members, because the parameters of the same names have already been moved from.
  this->target.validate(this->scope);
  if (searchText) {
    std::string trimmed = trimWhitespaceAndNewlines(*searchText);
    // Blank text leaves the member empty, so a search for spaces equals no search at all.
    if (!trimmed.empty()) this->searchText = std::move(trimmed);
  }
}

// Delegates to the full constructor, so the limit is clamped here too. An aggregate target fits
// all accounts, so the scope check passes.
MessageQuery::MessageQuery(MessageFilter filter, MessageSort sort, std::optional<MessageCursor> cursor,
                           std::int64_t limit)
    : MessageQuery(AccountScope::allAccounts(), MailboxTarget::aggregate(AggregatableMailboxRole::inbox), std::nullopt,
                   filter, sort, std::move(cursor), limit) {}

// For example, 0 and -5 become 1, 250 stays, and 501 becomes 500.
std::int64_t MessageQuery::clampedLimit(std::int64_t limit) {
  if (limit < 1) return 1;
  if (limit > maximumLimit) return maximumLimit;
  return limit;
}

bool operator==(const MessageQuery& a, const MessageQuery& b) {
  return a.scope == b.scope && a.target == b.target && optionalTextEquals(a.searchText, b.searchText) &&
         a.filter == b.filter && a.sort == b.sort && a.cursor == b.cursor && a.limit == b.limit;
}

}  // namespace tolvanic

using namespace tolvanic;

std::size_t std::hash<MessageFilter>::operator()(const MessageFilter& filter) const noexcept {
  std::size_t seed = 0;
  hashCombineValue(seed, filter.unreadOnly);
  hashCombineValue(seed, filter.starredOnly);
  hashCombineValue(seed, filter.hasAttachmentsOnly);
  return seed;
}

// Texts that compare equal may differ in their bytes, so std::hash could give equal cursors
// different values; textHash is used instead.
std::size_t std::hash<MessageCursor>::operator()(const MessageCursor& cursor) const {
  std::size_t seed = 0;
  hashCombineValue(seed, cursor.receivedAt.secondsSinceReferenceDate);
  hashCombine(seed, textHash(cursor.normalizedAccountAddress));
  hashCombine(seed, textHash(cursor.rawMailboxPath));
  hashCombineValue(seed, cursor.uidValidity);
  hashCombineValue(seed, cursor.uid);
  return seed;
}

std::size_t std::hash<AccountDisplayMetadata>::operator()(const AccountDisplayMetadata& account) const {
  std::size_t seed = 0;
  hashCombineValue(seed, account.id);
  hashCombine(seed, textHash(account.presentedName));
  hashCombine(seed, textHash(account.emailAddress));
  return seed;
}

std::size_t std::hash<AggregatedMessageItem>::operator()(const AggregatedMessageItem& item) const {
  std::size_t seed = 0;
  hashCombineValue(seed, item.summary);
  hashCombineValue(seed, item.account);
  return seed;
}

std::size_t std::hash<MessagePage>::operator()(const MessagePage& page) const {
  std::size_t seed = 0;
  // Mixing in the count first marks where the items end and the cursor part begins.
  hashCombineValue(seed, page.items.size());
  for (const auto& item : page.items) hashCombineValue(seed, item);
  // The presence flag goes in before the value, so a missing cursor contributes to the hash as
  // well.
  hashCombineValue(seed, page.nextCursor.has_value());
  if (page.nextCursor) hashCombineValue(seed, *page.nextCursor);
  return seed;
}

// Takes in each field that equality compares; a field added to the query should be added to both.
// An absent search text and an absent cursor are marked by their flags.
std::size_t std::hash<MessageQuery>::operator()(const MessageQuery& query) const {
  std::size_t seed = 0;
  hashCombineValue(seed, query.scope);
  hashCombineValue(seed, query.target);
  hashCombineValue(seed, query.searchText.has_value());
  if (query.searchText) hashCombine(seed, textHash(*query.searchText));
  hashCombineValue(seed, query.filter);
  hashCombineValue(seed, query.sort);
  hashCombineValue(seed, query.cursor.has_value());
  if (query.cursor) hashCombineValue(seed, *query.cursor);
  hashCombineValue(seed, query.limit);
  return seed;
}
