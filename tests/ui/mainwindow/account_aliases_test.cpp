/*
 * Covers the names users give their mail accounts: how they are cleaned, stored and read back. An
 * AccountAliases value maps an account id's text to a name; setAlias writes the map, and
 * displayName reads it or falls back to a name cut from the address. rawValue and fromRawValue
 * turn the map into JSON and back, and saveAccountAlias and readAccountAliases carry that JSON
 * through UserDefaults.
 */
#include "ui/mainwindow/account_aliases.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

// The parsed id is dereferenced unchecked, so callers must pass well-formed UUID text.
MailAccount account(const std::string& id, const std::string& address) {
  MailAccount result;
  result.id = *Uuid::parse(id);
  result.emailAddress = address;
  return result;
}

// The hex letters are upper case because the JSON tests expect these very strings as keys,
// matching what id.text() gives.
const std::string kFirst = "00000000-0000-0000-0000-0000000000A1";
const std::string kSecond = "00000000-0000-0000-0000-0000000000B2";

TEST(AccountAliases, FallbackNameIsThePartBeforeTheFirstAt) {
  struct Case {
    std::string address, expected;
  };
  // Trimming comes before the cut. With nothing before the first at sign, the whole trimmed
  // address is the name, so it is empty only for a blank address.
  const Case cases[] = {
      {"ada@example.com", "ada"},
      {"  ada@example.com \n", "ada"},
      {"a@b@example.com", "a"},
      {"@example.com", "@example.com"},
      {" @example.com ", "@example.com"},
      {"no-at-sign", "no-at-sign"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(AccountAliases::fallbackName(account(kFirst, c.address)), c.expected);
  }
}

TEST(AccountAliases, SetAliasStoresTrimmedTextUnlessBlankOrTheFallback) {
  const MailAccount ada = account(kFirst, "ada@example.com");
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string typed;
    // No value means that the map has no entry at all, not an empty one.
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"trimmed", std::nullopt, "  Work  ", "Work"},
      {"unchanged fallback stores nothing", std::nullopt, "ada", std::nullopt},
      {"the fallback removes an alias", "Work", "ada", std::nullopt},
      {"letter case differs from the fallback", std::nullopt, "Ada", "Ada"},
      {"empty removes", "Work", "", std::nullopt},
      {"blank removes", "Work", " \t\n", std::nullopt},
      {"replaces", "Work", "Home", "Home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountAliases aliases;
    // Seeded directly, so the removal cases start from an entry without relying on setAlias.
    if (c.before) aliases.overrides[ada.id.text()] = *c.before;
    aliases.setAlias(c.typed, ada);
    const auto found = aliases.overrides.find(ada.id.text());
    EXPECT_EQ(found == aliases.overrides.end() ? std::nullopt : std::optional(found->second), c.stored);
    EXPECT_EQ(aliases.displayName(ada), c.stored.value_or("ada"));
  }
}

TEST(AccountAliases, DisplayNameIgnoresBlankEntriesAndLowerCaseKeys) {
  const MailAccount ada = account(kFirst, "ada@example.com");
  AccountAliases aliases;
  aliases.overrides[ada.id.text()] = "   ";
  EXPECT_EQ(aliases.displayName(ada), "ada");
  aliases.overrides.clear();
  // The id ends in A1, so its lower-case text ends in a1 and is another key: the lookup is exact.
  aliases.overrides[ada.id.lowercaseText()] = "Work";
  EXPECT_EQ(aliases.displayName(ada), "ada");
  aliases.overrides[ada.id.text()] = "  Work \n";  // written by other means: trimmed when read
  EXPECT_EQ(aliases.displayName(ada), "Work");
}

TEST(AccountAliases, RawValueIsCompactJsonWithSortedKeys) {
  AccountAliases aliases;
  // The later key goes in first, so the order expected below can't come from insertion.
  aliases.setAlias("Zed", account(kSecond, "b@example.com"));
  aliases.setAlias("Ada \"the first\"", account(kFirst, "a@example.com"));
  EXPECT_EQ(aliases.rawValue(), "{\"" + kFirst + "\":\"Ada \\\"the first\\\"\",\"" + kSecond + "\":\"Zed\"}");
  EXPECT_EQ(AccountAliases{}.rawValue(), "{}");
  EXPECT_EQ(AccountAliases::fromRawValue(aliases.rawValue()), aliases);
}

TEST(AccountAliases, UndecodableRawValuesGiveNothing) {
  // One value that is not a string spoils the whole object, and an empty text is not the same as
  // an empty object.
  for (const char* raw : {"[\"a\"]", "{\"A\":1}", "{\"A\":null}", "not json", "", "\"text\""}) {
    SCOPED_TRACE(raw);
    EXPECT_FALSE(AccountAliases::fromRawValue(raw).has_value());
  }
  EXPECT_TRUE(AccountAliases::fromRawValue("{}").has_value());
}

TEST(AccountAliases, SavingReadsAppliesAndWritesThePreference) {
  QTemporaryDir folder;
  UserDefaults defaults(folder.filePath("defaults.ini"));
  const MailAccount ada = account(kFirst, "ada@example.com");
  const MailAccount bob = account(kSecond, "bob@example.com");
  EXPECT_EQ(readAccountAliases(defaults), AccountAliases{});
  defaults.setString(kAccountAliasesStorageKey, "[1,2]");  // broken: reads as no aliases until the next save
  EXPECT_EQ(readAccountAliases(defaults).displayName(ada), "ada");
  saveAccountAlias(defaults, bob, " Bob at work ");
  // The second save must keep the entry for bob, so saving changes the stored map rather than
  // replacing it.
  saveAccountAlias(defaults, ada, "Ada");
  EXPECT_EQ(defaults.string(kAccountAliasesStorageKey),
            "{\"" + kFirst + "\":\"Ada\",\"" + kSecond + "\":\"Bob at work\"}");
  saveAccountAlias(defaults, ada, "ada");
  EXPECT_EQ(readAccountAliases(defaults).displayName(ada), "ada");
  EXPECT_EQ(readAccountAliases(defaults).displayName(bob), "Bob at work");
}

}  // namespace
}  // namespace tolvanic
