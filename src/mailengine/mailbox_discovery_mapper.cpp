/*
 * Converts one raw mailbox listing into the descriptors of a discovery result. map() first
 * resolves a role for every mailbox, then picks one canonical path per role from that complete
 * list, and only then builds the descriptors, because each must know whether it won its role.
 * Names serve as identity and are compared in raw form, while display names are decoded.
 * Capabilities, attributes and warning texts pass through UTF-8 repair on the way out.
 */
#include "mailengine/mailbox_discovery_mapper.h"

#include <algorithm>
#include <set>
#include <type_traits>
#include <variant>

#include "common/text.h"
#include "domain/mailbox_key.h"
#include "mailproto/imap_mailbox_name.h"
#include "mailproto/imap_message.h"

namespace tolvanic {

namespace {

// INBOX is the one mailbox name that IMAP treats as case-insensitive; other names must match
// exactly.
bool isInboxName(std::string_view name) { return fullLower(name) == "inbox"; }

bool isSelectable(const std::vector<std::string>& attributes) {
  return std::none_of(attributes.begin(), attributes.end(),
                      [](const std::string& attribute) { return fullLower(attribute) == "\\noselect"; });
}

// Finds the counts by exact name, and for INBOX then in any letter case: counts stored under
// "INBOX" are found for a mailbox listed as "Inbox". The pointer leads into the caller's map and
// lasts only as long as that entry.
const MailboxStatusCounts* statusCounts(const std::map<std::string, MailboxStatusCounts>& byName,
                                        const std::string& name) {
  if (auto exact = byName.find(name); exact != byName.end()) return &exact->second;
  if (!isInboxName(name)) return nullptr;
  for (const auto& [key, counts] : byName) {
    if (isInboxName(key)) return &counts;
  }
  return nullptr;
}

// Texts a server sent, made UTF-8 for everything downstream (the store writes them as JSON text). An attribute that
// needed repair matches no known one, so it stays an unknown attribute.
std::vector<std::string> repairedTexts(std::vector<std::string> texts) {
  for (auto& text : texts) text = repairedUtf8(std::move(text));
  return texts;
}

MailboxDiscoveryWarning repairedWarning(MailboxDiscoveryWarning warning) {
  std::visit(
      [](auto& value) {
        using Value = std::decay_t<decltype(value)>;
        // Chosen at compile time for each alternative: InboxMissingFromBaseListing has no reason
        // and passes through unchanged.
        if constexpr (requires { value.reason; }) value.reason = repairedUtf8(std::move(value.reason));
        if constexpr (std::is_same_v<Value, MailboxDiscoveryWarning::StatusFailed>)
          value.mailbox = repairedUtf8(std::move(value.mailbox));
      },
      warning.value);
  return warning;
}

// IMAP's delimiter is one 7-bit character; any other byte splits no name.
std::optional<std::string> asciiDelimiter(const std::optional<std::string>& delimiter) {
  // An empty delimiter passes this check and is kept; displayNameAndParentPath() treats it like an
  // absent one.
  if (!delimiter ||
      std::any_of(delimiter->begin(), delimiter->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::nullopt;
  return delimiter;
}

}  // namespace

// Splits the name into non-empty pieces; the last is the display name and the others, rejoined,
// are the parent. With "/", "Work/2024/May" gives "May" and "Work/2024". Dropped empty pieces do
// not return in the parent: "/a//b/c" gives "c" and "a/b", so the parent can differ from the raw
// prefix.
std::pair<std::string, std::optional<std::string>> MailboxDiscoveryMapper::displayNameAndParentPath(
    const std::string& name, const std::optional<std::string>& delimiter) {
  std::string separator;
  if (delimiter && !delimiter->empty()) {
    separator = *delimiter;
  } else if (name.find('/') != std::string::npos) {
    separator = "/";
  } else if (name.find('.') != std::string::npos) {
    separator = ".";
  } else {
    return {name, std::nullopt};
  }
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // After a trailing separator start equals the size; that last round finds an empty piece and
  // stops.
  while (start <= name.size()) {
    const auto end = name.find(separator, start);
    const auto piece = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string::npos) break;
    start = end + separator.size();
  }
  // A name made only of separators has no pieces and is shown whole.
  if (pieces.empty()) return {name, std::nullopt};
  if (pieces.size() == 1) return {pieces.front(), std::nullopt};
  std::string parent = pieces.front();
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) parent += separator + pieces[i];
  return {pieces.back(), parent};
}

MailboxDiscoveryResult MailboxDiscoveryMapper::map(const Input& input) const {
  std::vector<MailboxRoleResolver::Resolved> resolved;
  resolved.reserve(input.mailboxes.size());
  // Keeps the order of input.mailboxes, so the descriptor loop below can pair both lists by index.
  for (const auto& mailbox : input.mailboxes) resolved.push_back({mailbox.name, roleResolver_.resolve(mailbox)});

  std::map<MailboxRole, std::optional<std::string>> canonicalByRole;
  for (const auto& entry : resolved) {
    const auto role = entry.resolution.role;
    // Mailboxes without a resolved role compete for nothing, and a role already decided is not
    // computed again.
    if (entry.resolution.roleSource == MailboxRoleSource::none || canonicalByRole.count(role)) continue;
    canonicalByRole[role] = roleResolver_.canonicalPath(role, resolved);
  }

  MailboxDiscoveryResult result;
  result.accountID = input.accountID;
  result.scope = MailboxDiscoveryScope::personalOnly;
  result.isCompleteBaseList = input.isCompleteBaseList;
  result.isNamespaceInferred = input.isNamespaceInferred;
  result.capabilities = repairedTexts(input.capabilities);
  // Sorted after the repair, since repairing can change a text and with it its place.
  std::sort(result.capabilities.begin(), result.capabilities.end(),
            [](const std::string& a, const std::string& b) { return textLess(a, b); });
  for (const auto& warning : input.warnings) result.warnings.push_back(repairedWarning(warning));
  result.refreshedAt = input.refreshedAt;

  for (std::size_t i = 0; i < input.mailboxes.size(); ++i) {
    const auto& raw = input.mailboxes[i];
    const auto& resolution = resolved[i].resolution;
    MailboxDescriptor descriptor;
    descriptor.key = MailboxKey(input.accountID, MailboxNamespaceKind::personal, raw.name);
    const auto delimiter = asciiDelimiter(raw.hierarchyDelimiter);
    auto [displayName, parentPath] = displayNameAndParentPath(raw.name, delimiter);
    // Shown decoded; the key and the parent stay in the wire form that commands send back. A piece never splits an
    // encoded run: the delimiter is printable ASCII, which stands for itself.
    descriptor.displayName = decodeMailboxName(displayName).value_or(std::move(displayName));
    descriptor.parentPath = std::move(parentPath);
    descriptor.role = resolution.role;
    descriptor.roleSource = resolution.roleSource;
    descriptor.rawAttributes = repairedTexts(raw.rawAttributes);
    descriptor.hierarchyDelimiter = delimiter;
    descriptor.isSelectable = isSelectable(raw.rawAttributes);
    const auto canonical = canonicalByRole.find(resolution.role);
    // For mailboxes without a role the lookup finds no entry, unless another mailbox resolved to
    // the same role; the path comparison then decides.
    descriptor.isCanonicalForRole = canonical != canonicalByRole.end() && canonical->second == raw.name;
    // The count source records whether a STATUS answer was found at all; with one, either number
    // may still be absent.
    if (const auto* counts = statusCounts(input.statusCountsByName, raw.name)) {
      descriptor.messageCount = counts->messageCount;
      descriptor.unreadCount = counts->unreadCount;
      descriptor.countSource = MailboxCountSource::serverStatus;
      descriptor.lastStatusAt = input.statusRefreshedAt;
    } else {
      descriptor.countSource = MailboxCountSource::unknown;
    }
    descriptor.lastDiscoveredAt = input.refreshedAt;
    descriptor.isStale = false;
    result.mailboxes.push_back(std::move(descriptor));
  }
  return result;
}

}  // namespace tolvanic
