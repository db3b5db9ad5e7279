/*
 * Checks how account and mailbox diagnostics clean their text and how they turn into display rows.
 * The constructors of AccountDiagnostics and MailboxDiagnostics mask and shorten what they are
 * given, and DiagnosticsDisplayRow::rows then lists the result as label and value pairs. The row
 * tests fix the order, the wording for unknown values and which rows are left out. Timestamps are
 * checked in UTC under a changed local zone, which is process-wide state and is put back
 * afterwards.
 */
#include "diagnostics/diagnostics_display_row.h"
#include "diagnostics/operational_diagnostics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tolvanic {
namespace {

const std::string B = "\u2022\u2022\u2022";
const Uuid kAccount = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");

using Rows = std::vector<std::pair<std::string, std::string>>;

// Also checks the accessibility text of each row it passes. The result is a list, not a map,
// because order matters and labels such as "Mailbox key" repeat for each mailbox.
Rows labelsAndValues(const AccountDiagnostics& account) {
  Rows out;
  for (const auto& row : DiagnosticsDisplayRow::rows(account)) {
    EXPECT_EQ(row.accessibilityText, row.label + ": " + row.value);
    out.emplace_back(row.label, row.value);
  }
  return out;
}

AccountDiagnostics bareAccount(std::vector<MailboxDiagnostics> mailboxes = {}) {
  return AccountDiagnostics(kAccount, "alice@example.com", std::nullopt, std::nullopt, std::nullopt, {},
                            std::move(mailboxes));
}

// An unknown generation or queue length still gets a row with a placeholder, but an unknown
// lifecycle state gets none.
TEST(DiagnosticsRowsTest, AccountWithNothingKnownGivesThreeRows) {
  EXPECT_EQ(labelsAndValues(bareAccount()), (Rows{{"Lifecycle generation", "registry unavailable"},
                                                  {"Command gate queue", "no active session"},
                                                  {"Discovery warnings", "none"}}));
}

TEST(DiagnosticsRowsTest, EverythingKnown) {
  const Timestamp reconciled = Timestamp::fromUnixSeconds(1772355907.75);  // 2026-03-01T09:05:07.75Z
  // The generation and the first UIDVALIDITY are the largest 64-bit and 32-bit unsigned values,
  // which would show as -1 if printed as signed. A queue of 0 is a known value and reads "0
  // queued", not "no active session".
  const AccountDiagnostics account(
      kAccount, "alice@example.com", std::uint64_t{18446744073709551615ULL}, "active", std::int64_t{0},
      {"LIST timed out", "mailbox Junk has no role"},
      {MailboxDiagnostics("key-a", "INBOX", 4294967295u, reconciled, MailboxCountSource::reconciledCache, 12, 3),
       MailboxDiagnostics("key-b", "Archive", std::nullopt, std::nullopt, MailboxCountSource::staleCache, std::nullopt,
                          std::nullopt)});
  // Four account rows, then seven for the first mailbox and five for the second, whose unknown
  // message and unread counts give no rows.
  EXPECT_EQ(labelsAndValues(account), (Rows{{"Lifecycle generation", "18446744073709551615"},
                                            {"Lifecycle state", "active"},
                                            {"Command gate queue", "0 queued"},
                                            {"Discovery warnings", "LIST timed out; mailbox Junk has no role"},
                                            {"Mailbox key", "key-a"},
                                            {"Mailbox path", "INBOX"},
                                            {"UIDVALIDITY", "4294967295"},
                                            {"Last reconciled", "2026-03-01T09:05:07Z"},
                                            {"Count source", "reconciledCache"},
                                            {"Messages", "12"},
                                            {"Unread", "3"},
                                            {"Mailbox key", "key-b"},
                                            {"Mailbox path", "Archive"},
                                            {"UIDVALIDITY", "no sync state"},
                                            {"Last reconciled", "never"},
                                            {"Count source", "staleCache"}}));
}

TEST(DiagnosticsValuesTest, ConstructorsSanitiseAndMask) {
  const std::string longWarning(250, 'w');
  // The second warning loses everything after "token", since a credential takes the rest of its
  // line. In the mailbox key and path the bar and the slash are not address characters, so the
  // text around the address survives.
  const AccountDiagnostics account(kAccount, "  Alice@Example.com ", 3, "auth failed: password: hunter2", std::nullopt,
                                   {longWarning, "token=abc for carol@example.net"},
                                   {MailboxDiagnostics("id|dave@example.org", "Users/dave@example.org/INBOX", 1,
                                                       std::nullopt, MailboxCountSource::serverStatus, 1, 0)});
  EXPECT_EQ(account.maskedEmailAddress, "A" + B + "@Example.com");
  EXPECT_EQ(account.lifecycleStateDescription, "auth failed: password " + B);
  ASSERT_EQ(account.discoveryWarnings.size(), 2u);
  EXPECT_EQ(account.discoveryWarnings[0], std::string(200, 'w') + "\u2026");
  EXPECT_EQ(account.discoveryWarnings[1], "token " + B);
  EXPECT_EQ(account.mailboxes[0].mailboxKey, "id|" + B);
  EXPECT_EQ(account.mailboxes[0].rawMailboxPath, "Users/" + B + "/INBOX");

  for (const char* address : {"", "not-an-address", "@example.com"}) {
    EXPECT_EQ(
        AccountDiagnostics(kAccount, address, std::nullopt, std::nullopt, std::nullopt, {}, {}).maskedEmailAddress, B)
        << address;
  }
}

TEST(DiagnosticsTimestampTest, UtcWhateverTheLocalZone) {
  const char* previous = std::getenv("TZ");
  // Copied before setenv runs, because the pointer from getenv may no longer be valid after the
  // environment changes.
  const std::string saved = previous ? previous : "";
  // Tokyo is nine hours ahead of UTC, so formatting in local time would give 18:05:07 in the first
  // check below.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  EXPECT_EQ(DiagnosticsTimestampFormatting::string(Timestamp::fromUnixSeconds(1772355907.999)), "2026-03-01T09:05:07Z");
  EXPECT_EQ(DiagnosticsTimestampFormatting::string(Timestamp::fromReferenceSeconds(0)), "2001-01-01T00:00:00Z");
  // Fractions round down, not towards zero: -0.5 belongs to the last second of 1969, where
  // truncation would give 1970-01-01T00:00:00Z.
  EXPECT_EQ(DiagnosticsTimestampFormatting::string(Timestamp::fromUnixSeconds(-0.5)), "1969-12-31T23:59:59Z");
  EXPECT_EQ(DiagnosticsTimestampFormatting::string(std::nullopt), "never");
  // Later tests in this process share the zone. A variable that was unset is removed again, as an
  // empty TZ is not the same as none.
  if (previous)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Two rows built separately with equal label and value have the same id.
TEST(DiagnosticsRowsTest, IdentityIsLabelAndValue) {
  const DiagnosticsDisplayRow a("Unread", "3");
  EXPECT_EQ(a.id(), "Unread|3");
  EXPECT_EQ(a.id(), DiagnosticsDisplayRow("Unread", "3").id());
  EXPECT_NE(a.id(), DiagnosticsDisplayRow("Messages", "3").id());
}

}  // namespace
}  // namespace tolvanic
