/*
 * Pins down the JSON form of a mail account and the texts derived from it. Most tests start from
 * one plain account with both optional fields empty, change what they are about, and compare
 * against literal JSON or an expected string. The server part of the JSON is kept once as a
 * fragment that the tests join with their own beginnings. Decoding is checked for defaults, for
 * required keys and for the path that a failure inside a nested object reports.
 */
#include "domain/mail_account.h"

#include <gtest/gtest.h>

#include "json_form_checks.h"

namespace tolvanic {
namespace {

const Uuid kId = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kProfile = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

MailAccount plainAccount() {
  return MailAccount{kId,
                     std::nullopt,
                     "ann@example.com",
                     "cred-1",
                     MailAuthentication::password(),
                     {"imap.example.com", 993, MailConnectionSecurity::implicitTLS},
                     {"smtp.example.com", 587, MailConnectionSecurity::startTLS},
                     std::nullopt};
}

// Must describe the same servers as plainAccount(), since the writing test compares the two. It
// has neither a leading comma nor a closing brace, so callers supply both.
const std::string kServers = R"("incoming":{"host":"imap.example.com","port":993,"security":"implicitTLS"},)"
                             R"("outgoing":{"host":"smtp.example.com","port":587,"security":"startTLS"})";

TEST(MailAccount, WritesEveryPresentFieldInDeclarationOrder) {
  // The two empty optionals leave no key behind, not even a null, which is why displayName and
  // proxyBinding are missing from this text.
  EXPECT_EQ(encodeJson(plainAccount()),
            R"({"id":"11111111-2222-4333-8444-555555555555","emailAddress":"ann@example.com",)"
            R"("credentialReference":"cred-1","authentication":{"kind":"password"},)" +
                kServers + "}");
  // With both optionals filled, the key list shows where they belong: displayName right after id,
  // proxyBinding last.
  MailAccount bound = plainAccount();
  bound.displayName = "Ann";
  bound.authentication = MailAuthentication::microsoftOAuth("client");
  bound.proxyBinding = AccountProxyBinding{kProfile, "Home", "Tokyo 1", "Clash File", 600};
  EXPECT_EQ(testing::writtenKeys(bound),
            (std::vector<std::string>{"id", "displayName", "emailAddress", "credentialReference", "authentication",
                                      "incoming", "outgoing", "proxyBinding"}));
  for (const auto& account : {plainAccount(), bound}) EXPECT_EQ(decodeJson<MailAccount>(encodeJson(account)), account);
}

TEST(MailAccount, ReadsDefaultsForCredentialAndAuthentication) {
  const std::string head = R"({"id":"11111111-2222-4333-8444-555555555555","emailAddress":"ann@example.com",)";
  struct Case {
    std::string json;
    std::string credentialReference;
  };
  // A missing and a null credentialReference both read as an empty string, and a missing or null
  // authentication reads as password. The last row also shows that an unknown key is ignored.
  const Case cases[] = {
      {head + kServers + "}", ""},
      {head + R"("credentialReference":null,"authentication":null,)" + kServers + "}", ""},
      {head + R"("credentialReference":"c","displayName":null,"proxyBinding":null,"extra":true,)" + kServers + "}",
       "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto account = decodeJson<MailAccount>(c.json);
    EXPECT_EQ(account.credentialReference, c.credentialReference);
    EXPECT_EQ(account.authentication, MailAuthentication::password());
    EXPECT_FALSE(account.displayName.has_value());
    EXPECT_FALSE(account.proxyBinding.has_value());
  }
  // expectRequiredKeys walks the keys found in the given text, so both optionals need a value here
  // or their absent and null forms would go untested. credentialReference and authentication are
  // left off the required list because they have defaults.
  MailAccount full = plainAccount();
  full.displayName = "Ann";
  full.proxyBinding = AccountProxyBinding{kProfile, "Home", std::nullopt, "Manual SOCKS5", std::nullopt};
  testing::expectRequiredKeys<MailAccount>(encodeJson(full), {"id", "emailAddress", "incoming", "outgoing"});
}

TEST(MailAccount, NestedFailuresCarryTheirPath) {
  using testing::expectDecodingFailure;
  const std::string head = R"({"id":"11111111-2222-4333-8444-555555555555","emailAddress":"a@b.c",)";
  // An unknown security name is a string of the right type with a bad value, hence dataCorrupted.
  // The next call sends the port as a quoted number, which is the wrong type, hence typeMismatch.
  // Both paths begin with the outer key, so a failure can be told apart from one under outgoing.
  expectDecodingFailure<MailAccount>(
      head +
          R"("incoming":{"host":"h","port":993,"security":"TLS"},"outgoing":{"host":"h","port":1,"security":"plain"}})",
      DecodingErrorKind::dataCorrupted, "incoming.security");
  expectDecodingFailure<MailAccount>(
      head +
          R"("incoming":{"host":"h","port":"993","security":"plain"},"outgoing":{"host":"h","port":1,"security":"plain"}})",
      DecodingErrorKind::typeMismatch, "incoming.port");
  expectDecodingFailure<MailAccount>(head + R"("authentication":{"kind":"microsoftOAuth"},)" + kServers + "}",
                                     DecodingErrorKind::keyNotFound, "authentication.clientID");
  expectDecodingFailure<MailAccount>(
      head + R"("proxyBinding":{"profileID":"x","profileName":"p","transportSummary":"t"},)" + kServers + "}",
      DecodingErrorKind::dataCorrupted, "proxyBinding.profileID");
}

TEST(MailAccount, PresentedNameFallsBackToTheAddress) {
  struct Case {
    std::optional<std::string> displayName;
    std::string presented;
  };
  // An empty name falls back to the address just as a missing one does. Three spaces count as a
  // name and are returned as they are, so the name is not trimmed.
  const Case cases[] = {
      {std::nullopt, "ann@example.com"},
      {"", "ann@example.com"},
      {"   ", "   "},
      {" Ann ", " Ann "},
  };
  for (const auto& c : cases) {
    MailAccount account = plainAccount();
    account.displayName = c.displayName;
    EXPECT_EQ(account.presentedName(), c.presented);
  }
}

TEST(MailAccount, ConnectionSummaryShowsTheBinding) {
  struct Case {
    std::optional<AccountProxyBinding> binding;
    std::string summary;
  };
  // The separator is a bullet (U+2022) between two spaces. It depends on whether the third field
  // of the binding is present, not on whether it holds text: an empty string still yields "Clash
  // File • " with nothing after it.
  const Case cases[] = {
      {std::nullopt, "Direct"},
      {AccountProxyBinding{kProfile, "P", std::nullopt, "Clash File", std::nullopt}, "Clash File"},
      {AccountProxyBinding{kProfile, "P", "", "Clash File", std::nullopt}, "Clash File \xE2\x80\xA2 "},
      {AccountProxyBinding{kProfile, "P", "HK 02", "Clash File", std::nullopt}, "Clash File \xE2\x80\xA2 HK 02"},
  };
  for (const auto& c : cases) {
    MailAccount account = plainAccount();
    account.proxyBinding = c.binding;
    EXPECT_EQ(account.connectionSummary(), c.summary);
  }
}

TEST(MailAccount, NormalizedAddressTrimsTheWhitespaceSetAndLowerCasesFully) {
  // The no-break space in front shows that trimming goes beyond ASCII.
  EXPECT_EQ(normalizedAccountAddress("\xC2\xA0 Ann@Example.COM\r\n"), "ann@example.com");
  EXPECT_EQ(normalizedAccountAddress("\xC3\x89MILE@X.FR"), "\xC3\xA9mile@x.fr");
  // İ (U+0130) lower-cases to two code points, i and the combining dot U+0307, so a mapping of one
  // character to one character would fail here.
  EXPECT_EQ(normalizedAccountAddress("\xC4\xB0@x"), "i\xCC\x87@x");
}

}  // namespace
}  // namespace tolvanic
