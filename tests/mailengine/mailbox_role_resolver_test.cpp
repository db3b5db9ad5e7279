/*
 * Pins how a mailbox gets its role and how one mailbox is chosen to stand for a role. A table of
 * names and attributes goes through resolve, and each result is compared as a pair of role and
 * source, so a right role found the wrong way still fails. The second test feeds resolve's results
 * into canonicalPath, which picks a path by source first and by path order second.
 */
#include "mailengine/mailbox_role_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvanic {
namespace {

using Resolution = MailboxRoleResolver::Resolution;
constexpr auto specialUse = MailboxRoleSource::specialUse;
constexpr auto byName = MailboxRoleSource::nameFallback;
constexpr auto none = MailboxRoleSource::none;

struct RoleCase {
  std::string name;
  std::vector<std::string> attributes;
  MailboxRole role;
  MailboxRoleSource source;
};

// The source column tells which rule decided. Junk with only \Noselect still resolves by name,
// because an attribute that names no role does not block the fallback. For Everything the server
// lists \Archive first, yet \All wins, so the order in the message does not matter.
TEST(MailboxRoleResolver, ResolvesByAttributeThenByNameThenCustom) {
  const std::vector<RoleCase> cases{
      // Special use wins over the name, attributes in any letter case, table order between attributes.
      {"Trash", {"\\Sent"}, MailboxRole::sent, specialUse},
      {"Whatever", {"\\HasNoChildren", "\\SENT"}, MailboxRole::sent, specialUse},
      {"Everything", {"\\Archive", "\\All"}, MailboxRole::allMail, specialUse},
      {"Bin", {"\\Flagged", "\\Trash"}, MailboxRole::trash, specialUse},
      {"INBOX", {"\\Inbox"}, MailboxRole::inbox, specialUse},
      {"Junk", {"\\Noselect"}, MailboxRole::junk, byName},
      // Names: whole name, last piece, last two pieces joined by a blank.
      {"inbox", {}, MailboxRole::inbox, byName},
      {"InBoX", {}, MailboxRole::inbox, byName},
      {"Sent Items", {}, MailboxRole::sent, byName},
      {"INBOX.Sent", {}, MailboxRole::sent, byName},
      {"[Gmail]/Sent Mail", {}, MailboxRole::sent, byName},
      {"Archive/Sent", {}, MailboxRole::sent, byName},
      {"Archives", {}, MailboxRole::archive, byName},
      {"INBOX.Deleted.Messages", {}, MailboxRole::trash, byName},
      {"Junk E-mail", {}, MailboxRole::junk, byName},
      {"[Gmail]/Starred", {}, MailboxRole::flagged, byName},
      {"All Mail", {}, MailboxRole::allMail, byName},
      {"已发送", {}, MailboxRole::sent, byName},
      {"草稿箱", {}, MailboxRole::drafts, byName},
      {"垃圾邮件", {}, MailboxRole::junk, byName},
      {"INBOX/已删除", {}, MailboxRole::trash, byName},
      {"SPAM", {}, MailboxRole::junk, byName},
      // Not a role.
      {"Trash.Old", {}, MailboxRole::custom, none},
      {"Sentinel", {}, MailboxRole::custom, none},
      {"INBOX/Sub", {}, MailboxRole::custom, none},
      {"./", {}, MailboxRole::custom, none},
      {"", {}, MailboxRole::custom, none},
  };
  const MailboxRoleResolver resolver;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolver.resolve(c.name, c.attributes), (Resolution{c.role, c.source}));
  }
}

TEST(MailboxRoleResolver, CanonicalMailboxPrefersSpecialUseThenTheSmallestPath) {
  const MailboxRoleResolver resolver;
  // Pairs each path with its resolution, the form canonicalPath takes, so both steps run on the
  // same input.
  auto resolveAll = [&](const std::vector<RawDiscoveredMailbox>& raw) {
    std::vector<MailboxRoleResolver::Resolved> resolved;
    for (const auto& mailbox : raw) resolved.push_back({mailbox.name, resolver.resolve(mailbox)});
    return resolved;
  };
  struct Case {
    std::vector<RawDiscoveredMailbox> mailboxes;
    MailboxRole role;
    std::optional<std::string> canonical;
  };
  // Sent beats Sent Items because a prefix sorts first, but loses once Sent Items carries \Sent.
  // Abc beats Zed among the two marked \Trash, and the unmarked Trash is passed over. Two custom
  // mailboxes still give no canonical path.
  const std::vector<Case> cases{
      {{{"Sent Items", "/", {}}, {"Sent", "/", {}}}, MailboxRole::sent, "Sent"},
      {{{"Sent", "/", {}}, {"Sent Items", "/", {"\\Sent"}}}, MailboxRole::sent, "Sent Items"},
      {{{"Zed", "/", {"\\Trash"}}, {"Abc", "/", {"\\Trash"}}, {"Trash", "/", {}}}, MailboxRole::trash, "Abc"},
      {{{"Projects", "/", {}}, {"Other", "/", {}}}, MailboxRole::custom, std::nullopt},
      {{{"Sent", "/", {}}}, MailboxRole::drafts, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolver.canonicalPath(c.role, resolveAll(c.mailboxes)), c.canonical);
  }
}

}  // namespace
}  // namespace tolvanic
