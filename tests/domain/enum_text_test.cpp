/*
 * Checks that each enum's raw texts, their order and their JSON form are exactly as listed, and
 * that near misses are refused. One template walks all cases of an enum, converting each to text
 * and JSON and back, so a new, renamed or reordered case fails until its list here is changed.
 */
#include "domain/enum_text.h"

#include <gtest/gtest.h>

#include "domain/mail_connection_security.h"
#include "domain/mail_protocol.h"
#include "domain/mailbox_count_source.h"
#include "domain/mailbox_discovery_scope.h"
#include "domain/mailbox_namespace_kind.h"
#include "domain/mailbox_role.h"
#include "domain/mailbox_role_source.h"
#include "domain/message_mutation.h"
#include "domain/proxy_transport_kind.h"

namespace tolvanic {
namespace {

// Every case's raw text in declaration order, its JSON form, and that near misses do not read.
template <class E>
void expectRawTexts(const std::vector<std::string>& expected) {
  std::vector<std::string> texts;
  for (E value : allCases<E>()) {
    texts.emplace_back(rawText(value));
    EXPECT_EQ(fromRawText<E>(rawText(value)), value);
    EXPECT_EQ(encodeJson(value), "\"" + std::string(rawText(value)) + "\"");
    EXPECT_EQ(decodeJson<E>(encodeJson(value)), value);
    std::string upper(rawText(value));
    // Shifts the first letter to upper case, as in "inbox" to "Inbox". This relies on the raw text
    // starting with a lower-case ASCII letter, as each listed text does.
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    EXPECT_FALSE(fromRawText<E>(upper).has_value()) << upper;
    EXPECT_THROW(decodeJson<E>("\"" + upper + "\""), DecodingError);
    EXPECT_FALSE(fromRawText<E>(" " + std::string(rawText(value))).has_value());
  }
  // Compared as a whole, so order and number of cases count too.
  EXPECT_EQ(texts, expected);
  EXPECT_FALSE(fromRawText<E>("").has_value());
  // A bare number is refused, so a case cannot be read by its position.
  EXPECT_THROW(decodeJson<E>("0"), DecodingError);
}

TEST(EnumText, RawTextsInDeclarationOrderMatchedExactly) {
  expectRawTexts<MailboxNamespaceKind>({"personal", "otherUser", "shared"});
  expectRawTexts<MailboxRole>({"inbox", "flagged", "sent", "drafts", "junk", "trash", "archive", "allMail", "custom"});
  expectRawTexts<MailboxRoleSource>({"specialUse", "nameFallback", "none"});
  expectRawTexts<MailboxCountSource>({"serverStatus", "reconciledCache", "staleCache", "unknown"});
  expectRawTexts<MailConnectionSecurity>({"implicitTLS", "startTLS", "plain"});
  expectRawTexts<MailProtocol>({"imap", "smtp"});
  expectRawTexts<ProxyTransportKind>({"socks5", "httpConnect"});
  expectRawTexts<MessageMutation>({"markRead", "archive", "moveToTrash"});
  // Compared by enum value, not raw text, so the list has exactly one scope.
  EXPECT_EQ(allMailboxDiscoveryScopes(), std::vector<MailboxDiscoveryScope>{MailboxDiscoveryScope::personalOnly});
}

TEST(EnumText, OtherTextsFailToRead) {
  // Includes texts that belong to another enum, a wrong capital and a trailing blank.
  for (const char* text : {R"("delete")", R"("SOCKS5")", R"("MarkRead")", R"("socks5 ")"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeJson<MessageMutation>(text), DecodingError);
  }
  EXPECT_THROW(decodeJson<ProxyTransportKind>(R"("SOCKS5")"), DecodingError);
}

}  // namespace
}  // namespace tolvanic
