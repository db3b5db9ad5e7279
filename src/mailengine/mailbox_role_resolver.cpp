/*
 * Decides which role a mailbox plays and which mailbox represents a role. resolve() checks the
 * server's attributes against one table, then hands the name to resolveByName(), which decodes it,
 * lowers it and tries the name table. Both tables are scanned in order and the first hit wins, so
 * reordering their rows can change results. canonicalPath() works afterwards on the collected
 * resolutions and settles cases where several mailboxes share a role.
 */
#include "mailengine/mailbox_role_resolver.h"

#include <algorithm>

#include "common/text.h"
#include "mailproto/imap_mailbox_name.h"

namespace tolvanic {

namespace {

// Splits at every "/" and ".", dropping empty pieces.
std::vector<std::string_view> namePieces(std::string_view name) {
  // The pieces are views into the caller's text, which must outlive them.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is stored without a separate case.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '.') {
      if (i > start) pieces.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

// Tries the whole name, then its last piece, then the last two joined by a space.
// "inbox.sent.items" fails on the whole and on "items", but matches as "sent items". Parents alone
// decide nothing: "sent/2024" tries "2024" and "sent 2024" and matches neither. The names must
// already be lower case.
bool matchesName(const std::vector<std::string>& names, const std::string& lowered) {
  auto contains = [&](std::string_view candidate) {
    return std::find(names.begin(), names.end(), candidate) != names.end();
  };
  if (contains(lowered)) return true;
  const auto pieces = namePieces(lowered);
  if (pieces.empty()) return false;
  if (contains(pieces.back())) return true;
  if (pieces.size() < 2) return false;
  std::string lastTwo(pieces[pieces.size() - 2]);
  lastTwo += ' ';
  lastTwo += pieces.back();
  return contains(lastTwo);
}

int sourceRank(MailboxRoleSource source) { return source == MailboxRoleSource::specialUse ? 0 : 1; }

}  // namespace

const std::vector<std::pair<std::string_view, MailboxRole>>& MailboxRoleResolver::specialUseRoleTable() {
  static const std::vector<std::pair<std::string_view, MailboxRole>> table{
      {"\\inbox", MailboxRole::inbox},     {"\\sent", MailboxRole::sent},       {"\\drafts", MailboxRole::drafts},
      {"\\junk", MailboxRole::junk},       {"\\trash", MailboxRole::trash},     {"\\all", MailboxRole::allMail},
      {"\\archive", MailboxRole::archive}, {"\\flagged", MailboxRole::flagged},
  };
  return table;
}

const std::vector<std::pair<MailboxRole, std::vector<std::string>>>& MailboxRoleResolver::roleNameTable() {
  // Built once on first use (thread-safe static) and only read afterwards.
  static const std::vector<std::pair<MailboxRole, std::vector<std::string>>> table{
      {MailboxRole::sent, {"sent", "sent messages", "sent items", "[gmail]/sent mail", "已发送"}},
      {MailboxRole::drafts, {"drafts", "[gmail]/drafts", "草稿箱"}},
      {MailboxRole::junk, {"junk", "spam", "junk e-mail", "junk email", "[gmail]/spam", "垃圾邮件"}},
      {MailboxRole::trash, {"trash", "deleted messages", "deleted items", "[gmail]/trash", "已删除"}},
      {MailboxRole::allMail, {"all mail", "[gmail]/all mail"}},
      {MailboxRole::archive, {"archive", "archives"}},
      {MailboxRole::flagged, {"starred", "flagged", "[gmail]/starred"}},
  };
  return table;
}

MailboxRoleResolver::Resolution MailboxRoleResolver::resolve(std::string_view name,
                                                             const std::vector<std::string>& rawAttributes) const {
  std::vector<std::string> lowered;
  lowered.reserve(rawAttributes.size());
  for (const auto& attribute : rawAttributes) lowered.push_back(fullLower(attribute));
  // The table drives the outer loop, so its order decides and not the server's: "\Trash" listed
  // before "\Sent" still gives sent.
  for (const auto& [attribute, role] : specialUseRoleTable()) {
    if (std::find(lowered.begin(), lowered.end(), attribute) != lowered.end()) {
      return {role, MailboxRoleSource::specialUse};
    }
  }
  if (auto byName = resolveByName(name)) return *byName;
  return {};
}

std::optional<MailboxRoleResolver::Resolution> MailboxRoleResolver::resolveByName(std::string_view name) const {
  // Names arrive in their wire form: "&XfJT0ZAB-" is matched as the 已发送 it stands for.
  const std::string lowered = fullLower(decodeMailboxName(name).value_or(std::string(name)));
  // Only the whole name counts here, so a folder such as "work/inbox" does not become the inbox.
  if (lowered == "inbox") return Resolution{MailboxRole::inbox, MailboxRoleSource::nameFallback};
  for (const auto& [role, names] : roleNameTable()) {
    if (matchesName(names, lowered)) return Resolution{role, MailboxRoleSource::nameFallback};
  }
  return std::nullopt;
}

std::optional<std::string> MailboxRoleResolver::canonicalPath(MailboxRole role,
                                                              const std::vector<Resolved>& mailboxes) const {
  const Resolved* choice = nullptr;
  for (const auto& candidate : mailboxes) {
    const auto& resolution = candidate.resolution;
    // Entries without a source are skipped even when the role matches, so a default resolution is
    // never chosen.
    if (resolution.role != role || resolution.roleSource == MailboxRoleSource::none) continue;
    if (!choice) {
      choice = &candidate;
      continue;
    }
    const int rank = sourceRank(resolution.roleSource);
    const int chosenRank = sourceRank(choice->resolution.roleSource);
    // With "Sent" matched by name and "Outbox" marked "\Sent", "Outbox" wins whatever the listing
    // order. On equal rank and path the earlier entry stays.
    if (rank < chosenRank || (rank == chosenRank && textLess(candidate.path, choice->path))) choice = &candidate;
  }
  if (!choice) return std::nullopt;
  return choice->path;
}

}  // namespace tolvanic
