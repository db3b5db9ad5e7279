/*
 * Gives mailbox descriptors their equality, hash and JSON form. All of these walk the same fifteen
 * fields, so a field added to the struct has to be added to the comparison, the hash, the writer
 * and the reader. Text fields go through the shared text helpers in both the comparison and the
 * hash, which keeps those two in step.
 */
#include "domain/mailbox_descriptor.h"

#include "common/hash.h"
#include "common/text.h"

namespace tolvanic {

// Counts, timestamps and staleness take part, so two descriptors with the same key become unequal
// once unreadCount goes from 3 to 4 in one of them. To ask whether two entries name the same
// mailbox, compare their keys instead.
bool operator==(const MailboxDescriptor& a, const MailboxDescriptor& b) {
  return a.key == b.key && textEquals(a.displayName, b.displayName) && a.role == b.role &&
         a.roleSource == b.roleSource && textListEquals(a.rawAttributes, b.rawAttributes) &&
         optionalTextEquals(a.hierarchyDelimiter, b.hierarchyDelimiter) &&
         optionalTextEquals(a.parentPath, b.parentPath) && a.isSelectable == b.isSelectable &&
         a.isCanonicalForRole == b.isCanonicalForRole && a.messageCount == b.messageCount &&
         a.unreadCount == b.unreadCount && a.countSource == b.countSource && a.lastDiscoveredAt == b.lastDiscoveredAt &&
         a.lastStatusAt == b.lastStatusAt && a.isStale == b.isStale;
}

void to_json(Json& json, const MailboxDescriptor& descriptor) {
  json = Json::object();
  json::put(json, "key", descriptor.key);
  json::put(json, "displayName", descriptor.displayName);
  json::put(json, "role", descriptor.role);
  json::put(json, "roleSource", descriptor.roleSource);
  json::put(json, "rawAttributes", descriptor.rawAttributes);
  json::putOptional(json, "hierarchyDelimiter", descriptor.hierarchyDelimiter);
  json::putOptional(json, "parentPath", descriptor.parentPath);
  json::put(json, "isSelectable", descriptor.isSelectable);
  json::put(json, "isCanonicalForRole", descriptor.isCanonicalForRole);
  json::putOptional(json, "messageCount", descriptor.messageCount);
  json::putOptional(json, "unreadCount", descriptor.unreadCount);
  json::put(json, "countSource", descriptor.countSource);
  json::putOptional(json, "lastDiscoveredAt", descriptor.lastDiscoveredAt);
  json::putOptional(json, "lastStatusAt", descriptor.lastStatusAt);
  json::put(json, "isStale", descriptor.isStale);
}

void from_json(const Json& json, MailboxDescriptor& descriptor) {
  // The initialisers are positional and follow the declaration order in the header. Neighbours of
  // one type, such as messageCount and unreadCount, or isSelectable and isCanonicalForRole, could
  // be swapped here without a compile error. The value is complete before it is assigned, so a
  // read that throws leaves descriptor untouched.
  descriptor = MailboxDescriptor{
      json::required<MailboxKey>(json, "key"),
      json::required<std::string>(json, "displayName"),
      json::required<MailboxRole>(json, "role"),
      json::required<MailboxRoleSource>(json, "roleSource"),
      json::required<std::vector<std::string>>(json, "rawAttributes"),
      json::optional<std::string>(json, "hierarchyDelimiter"),
      json::optional<std::string>(json, "parentPath"),
      json::required<bool>(json, "isSelectable"),
      json::required<bool>(json, "isCanonicalForRole"),
      json::optional<std::int64_t>(json, "messageCount"),
      json::optional<std::int64_t>(json, "unreadCount"),
      json::required<MailboxCountSource>(json, "countSource"),
      json::optional<Timestamp>(json, "lastDiscoveredAt"),
      json::optional<Timestamp>(json, "lastStatusAt"),
      json::required<bool>(json, "isStale"),
  };
}

}  // namespace tolvanic

// Equal descriptors must give equal hashes. textEquals can accept texts that differ in their
// bytes, so a plain std::hash of a string field could break that; the text hash helpers are used
// for this reason. The counts are hashed too, so a descriptor with a changed count is not found
// under its former value.
std::size_t std::hash<tolvanic::MailboxDescriptor>::operator()(const tolvanic::MailboxDescriptor& d) const {
  using namespace tolvanic;
  std::size_t seed = std::hash<MailboxKey>{}(d.key);
  hashCombine(seed, textHash(d.displayName));
  hashCombine(seed, static_cast<std::size_t>(d.role));
  hashCombine(seed, static_cast<std::size_t>(d.roleSource));
  hashCombine(seed, textListHash(d.rawAttributes));
  hashCombine(seed, optionalTextHash(d.hierarchyDelimiter));
  hashCombine(seed, optionalTextHash(d.parentPath));
  hashCombine(seed, d.isSelectable);
  hashCombine(seed, d.isCanonicalForRole);
  hashCombine(seed, hashOptional(d.messageCount));
  hashCombine(seed, hashOptional(d.unreadCount));
  hashCombine(seed, static_cast<std::size_t>(d.countSource));
  hashCombine(seed, hashOptional(d.lastDiscoveredAt));
  hashCombine(seed, hashOptional(d.lastStatusAt));
  hashCombine(seed, d.isStale);
  return seed;
}
