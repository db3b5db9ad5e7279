/*
 * Checks a text that is either verbatim or a key with arguments, and is turned into words only
 * when shown. The plain-string form is a prefix plus Base64 of a JSON array, with the key first
 * and the arguments after it; anything that does not read as that form becomes verbatim text.
 * Further tests cover equality, lookup in a given table and locale, and display in the interface
 * language installed at the moment of the call.
 */
#include "domain/deferred_localized_text.h"

#include <map>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "domain/mail_workspace_errors.h"
#include "domain/mail_workspace_refresh.h"
#include "support/interface_text_fixture.h"

namespace tolvanic {
namespace {

using Text = DeferredLocalizedText;

// Builds the plain-string form from any JSON, so tests can feed in arrays that the writer itself
// would not produce.
std::string form(std::string_view json) { return std::string(Text::serializedPrefix) + base64Encode(json); }

TEST(DeferredLocalizedText, PlainStringFormRoundTripsKeysAndArguments) {
  // Covers an empty key, empty arguments, quotes, control characters and text beyond ASCII. One
  // literal is broken after \x9F because a hex escape swallows every hex digit that follows, and
  // the next letter is an "e".
  const Text cases[] = {
      Text::localized("account missing"),
      Text::localized("Failed: %@", {"timeout"}),
      Text::localized("%1$@ \xE2\x80\x94 %2$@", {"Gr\xC3\xBC\xC3\x9F"
                                                 "e",
                                                 "\xE6\x97\xA5\xE6\x9C\xAC"}),
      Text::localized("quote \" back\\slash /solidus/", {"</script>", "\\\"", ""}),
      Text::localized("", {}),
      Text::localized("\xF0\x9F\x93\xAB", {"a\nb\tc\x01"}),
  };
  for (const auto& text : cases) {
    const auto written = text.serializedString();
    SCOPED_TRACE(written);
    ASSERT_TRUE(written.starts_with("tolvanic-l10n-v1:"));
    const auto back = Text::fromSerializedString(written);
    ASSERT_NE(back.localizedValue(), nullptr);
    EXPECT_EQ(back.localizedValue()->key, text.localizedValue()->key);
    EXPECT_EQ(back.localizedValue()->arguments, text.localizedValue()->arguments);
  }
  // One argument: a two-element array, solidus escaped by the writer.
  EXPECT_EQ(Text::localized("a/b", {"c"}).serializedString(), form(R"(["a\/b","c"])"));
}

TEST(DeferredLocalizedText, MalformedPlainStringFormsReadAsVerbatimOfTheWholeInput) {
  // Each row breaks one condition: exact lower-case prefix at the very start, strict Base64 with
  // padding and no blanks, valid UTF-8 and JSON, and a non-empty array of strings alone.
  const std::string cases[] = {
      "tolvanic-l10n-v1:",
      "TOLVANIC-L10N-V1:" + base64Encode(R"(["k"])"),
      "tolvanic-l10n-v1:WyJrIl0",     // padding removed (["k"])
      "tolvanic-l10n-v1:WyJr Il0=",   // space inside
      "tolvanic-l10n-v1:WyJrIl0=\n",  // line break
      "tolvanic-l10n-v1:not base64!",
      form("[]"),
      form("{}"),
      form(R"({"key":"k"})"),
      form("[1]"),
      form(R"(["k",null])"),
      form(R"(["k",["x"]])"),
      form(R"([["x"]])"),
      form(R"("str")"),
      form("42"),
      form(R"(["k")"),     // truncated JSON
      form("[\"\xFF\"]"),  // not UTF-8
      " tolvanic-l10n-v1:" + base64Encode(R"(["k"])"),
      "plain server text",
  };
  for (const auto& input : cases) {
    SCOPED_TRACE(input);
    const auto text = Text::fromSerializedString(input);
    ASSERT_NE(text.verbatimValue(), nullptr);
    // The whole input comes back, prefix included, so nothing is lost when reading fails.
    EXPECT_EQ(text.verbatimValue()->text, input);
  }
}

// Writing adds no marker to verbatim text, so the round trip does not keep the difference between
// a lookalike and a real key.
TEST(DeferredLocalizedText, VerbatimIsWrittenUnmarkedSoAFormLookalikeComesBackAsAKey) {
  const auto lookalike = form(R"(["Failed: %@","x"])");
  const auto back = Text::fromSerializedString(Text::verbatim(lookalike).serializedString());
  ASSERT_NE(back.localizedValue(), nullptr);
  EXPECT_EQ(back.localizedValue()->key, "Failed: %@");
  EXPECT_EQ(Text::verbatim("server said no").serializedString(), "server said no");
}

TEST(DeferredLocalizedText, EqualityTreatsABareKeyAsItsVerbatimText) {
  struct Case {
    Text a, b;
    bool equal;
  };
  // A key equals verbatim text just when it has no arguments. Canonically equivalent spellings are
  // equal, such as U+00E9 and "e" with U+0301, but letter case still counts and an extra empty
  // argument makes a difference. A string literal converts to the text type by itself.
  const Case cases[] = {
      {Text::localized("k"), Text::verbatim("k"), true},
      {Text::verbatim("k"), Text::localized("k"), true},
      {"k", Text::verbatim("k"), true},
      {Text::localized("k", {"a"}), Text::verbatim("k"), false},
      {Text::localized("k", {"a"}), Text::localized("k", {"a"}), true},
      {Text::localized("k", {"a"}), Text::localized("k", {"a", ""}), false},
      {Text::localized("k", {"a"}), Text::localized("k", {"b"}), false},
      {Text::verbatim("Offline"), Text::verbatim("offline"), false},
      {Text::verbatim("caf\xC3\xA9"), Text::verbatim("cafe\xCC\x81"), true},  // canonically equivalent
      {Text::localized("caf\xC3\xA9"), Text::verbatim("cafe\xCC\x81"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    // Checked both ways round, since the two sides may hold different kinds of text.
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(DeferredLocalizedText, RefreshStatusesAndResultsCompareReasonsAsDeferredTexts) {
  using Status = MailWorkspaceRefreshStatus;
  // The reasons differ in kind but are equal as texts, so the statuses are equal; the next line
  // shows that the status kind counts as well.
  EXPECT_EQ(Status::cacheFallback(Text::localized("k")), Status::cacheFallback(Text::verbatim("k")));
  EXPECT_NE(Status::cacheFallback(Text::localized("k")), Status::failure(Text::verbatim("k")));
  EXPECT_NE(Status::failure(Text::localized("k", {"x"})), Status::failure(Text::verbatim("k")));
  EXPECT_NE(Status::synced(), Status::unsupported());
  EXPECT_EQ(Status::accountDeleting(), Status::accountDeleting());

  MessageSummary summary;
  summary.subject = "hi";
  const MailWorkspaceRefreshResult one{{summary}, Status::failure("k")};
  EXPECT_EQ(one, (MailWorkspaceRefreshResult{{summary}, Status::failure(Text::verbatim("k"))}));
  EXPECT_NE(one, (MailWorkspaceRefreshResult{{summary, summary}, Status::failure("k")}));
  EXPECT_NE(one, (MailWorkspaceRefreshResult{{}, Status::failure("k")}));
}

TEST(DeferredLocalizedText, ResolvesInTheBundleAndLocaleItIsGiven) {
  // A key missing from the table stands for itself: "no entry %@" is still formatted with its
  // argument. Verbatim text is not looked up, even when the table has an entry for it.
  const MapTable german({{"Failed: %@", "Fehlgeschlagen: %@"}, {"100% done", "100 % fertig"}});
  const InterfaceLocale de{"de"};
  EXPECT_EQ(Text::localized("Failed: %@", {"Zeit"}).resolve(german, de), "Fehlgeschlagen: Zeit");
  EXPECT_EQ(Text::localized("no entry %@", {"x"}).resolve(german, de), "no entry x");
  EXPECT_EQ(Text::localized("100% done").resolve(german, de), "100 % fertig");
  EXPECT_EQ(Text::localized("50%% and %@").resolve(german, de), "50%% and %@");  // no arguments: no formatting
  EXPECT_EQ(Text::verbatim("Failed: %@").resolve(german, de), "Failed: %@");
}

// A server's error text can arrive as a verbatim reason, travel in the plain-string form and be read back as a key
// with arguments of the sender's choosing. It is shown as text and never read as a printf format.
TEST(DeferredLocalizedText, AHostileReasonReadBackAsAKeyIsFormattedSafely) {
  const MapTable empty({});
  const InterfaceLocale en{"en"};
  // Without arguments the key is shown as it stands. With one, the first %@ takes it, while %s and
  // %n remain plain text, and %lld and positions beyond the list give nothing, which leaves the
  // three trailing spaces. In the last row the first of eight %@ yields "%@", which is not
  // expanded again, and the other seven yield nothing.
  const struct {
    std::string json;
    std::string shown;
  } cases[] = {
      {R"(["%s%s%s%n%n %@ %9$@ %lld"])", "%s%s%s%n%n %@ %9$@ %lld"},
      {R"(["%s%n %@ %9$@ %lld %2147483647$@","a"])", "%s%n a   "},
      {R"(["%@%@%@%@%@%@%@%@","%@"])", "%@"},
  };
  for (const auto& c : cases) {
    // Verbatim text is written unmarked, so this trip turns it into a key, as the assertion below
    // confirms.
    const auto reason = Text::fromSerializedString(Text::verbatim(form(c.json)).serializedString());
    ASSERT_NE(reason.localizedValue(), nullptr);
    EXPECT_EQ(reason.resolve(empty, en), c.shown);
  }
}

TEST(DeferredLocalizedText, DisplayTextAndHardFailureFollowTheInterfaceLanguageOfTheMoment) {
  const auto text = Text::localized("Failed: %@", {"x"});
  const MailWorkspaceHardRefreshFailure failure(text);
  EXPECT_EQ(failure.description(), "Failed: x");
  {
    // The German source applies for the lifetime of this object; after the closing brace the same
    // failure reads in English again.
    InstalledSource german(std::make_shared<FixedSource>(
        std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{{"Failed: %@", "Fehler: %@"}}),
        "de"));
    EXPECT_EQ(text.displayText(), "Fehler: x");
    EXPECT_EQ(failure.description(), "Fehler: x");
    // what() also follows the current language, so its words are not settled when the failure is
    // created.
    EXPECT_STREQ(failure.what(), "Fehler: x");
  }
  EXPECT_EQ(failure.description(), "Failed: x");
  EXPECT_EQ(failure, MailWorkspaceHardRefreshFailure(Text::localized("Failed: %@", {"x"})));
  EXPECT_NE(failure, MailWorkspaceHardRefreshFailure(Text::localized("Failed: %@", {"y"})));
}

}  // namespace
}  // namespace tolvanic
