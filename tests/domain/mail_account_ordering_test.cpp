/*
 * Account lists are sorted by normalized address, with the id breaking ties, and the result is
 * compared by display name. The display names serve as tags here, so a wrong order can be read
 * straight from the failure output. The sort returns a new vector and is expected to leave its
 * input untouched.
 */
#include "domain/mail_account_ordering.h"

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

// `id` has to be valid UUID text, because the parse result is dereferenced without a check.
MailAccount account(const char* id, std::string address, std::optional<std::string> name = std::nullopt) {
  return MailAccount{*Uuid::parse(id), std::move(name), std::move(address), "", MailAuthentication::password(), {}, {},
                     std::nullopt};
}

std::vector<std::string> names(const std::vector<MailAccount>& accounts) {
  std::vector<std::string> result;
  for (const auto& a : accounts) result.push_back(a.displayName.value_or("?"));
  return result;
}

TEST(MailAccountOrdering, SortsByTrimmedLowerCasedAddressThenId) {
  const char* low = "00000000-0000-4000-8000-000000000001";
  const char* high = "F0000000-0000-4000-8000-000000000001";
  std::vector<MailAccount> input{
      account(low, " Bob@x.com", "bob"),
      account(high, "ann@x.com", "ann-high"),
      account(low, "ANN@x.com\t", "ann-low"),
      account(low, "\xC3\xA9va@x.com", "eva-nfc"),  // é sorts after every ASCII letter
      account(low, "zed@x.com", "zed"),
      account(high, "E\xCC\x81va@x.com", "eva-nfd-high"),  // canonically equal key, larger id
      account(low, "carl@x.com", "carl"),
  };
  auto sorted = MailAccountOrdering::sorted(input);
  EXPECT_EQ(names(sorted),
            (std::vector<std::string>{"ann-low", "ann-high", "bob", "carl", "zed", "eva-nfc", "eva-nfd-high"}));
  EXPECT_EQ(names(input).front(), "bob");  // input left as it was
}

TEST(MailAccountOrdering, IsStableForEqualKeysAndIds) {
  const char* id = "00000000-0000-4000-8000-000000000001";
  // The three addresses share the key a@x and the id, which leaves input order as the sole way to
  // tell them apart.
  std::vector<MailAccount> input{account(id, "a@x", "first"), account(id, " A@X ", "second"),
                                 account(id, "a@x", "third")};
  EXPECT_EQ(names(MailAccountOrdering::sorted(input)), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(MailAccountOrdering::sorted({}).empty());
}

}  // namespace
}  // namespace tolvanic
