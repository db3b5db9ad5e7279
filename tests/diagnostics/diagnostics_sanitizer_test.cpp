/*
 * Pins down the exact text DiagnosticsSanitizer returns, both from sanitize, which masks
 * credentials and addresses and then cuts to a maximum, and from maskEmailAddress, which keeps the
 * first character and the domain. Table rows run through one parameterized body, while the tests
 * for cutting, very long input and invalid bytes build their own lists. Some rows span several
 * lines, since data lines that follow an AUTH or AUTHENTICATE command are masked too, though a
 * similar word without such a command stays. One test compares against a separate ICU expression,
 * and the last calls sanitize from eight threads.
 */
#include "diagnostics/diagnostics_sanitizer.h"

#include "support/short_texts.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

#include <string>
#include <thread>
#include <vector>

namespace tolvanic {
namespace {

// Three characters towards a maximum but nine bytes in UTF-8. Its fixed width keeps the length of
// a masked value from showing.
const std::string B = "\u2022\u2022\u2022";  // the bullets

// The name becomes part of the test's name through caseName, so it must be unique within its suite
// and hold just letters, digits and underscores.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SanitizeTable : public ::testing::TestWithParam<Case> {};

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// No expected text in the tables comes near 200 characters, so cutting plays no part in these
// rows.
TEST_P(SanitizeTable, GivesExactOutput) {
  EXPECT_EQ(DiagnosticsSanitizer::sanitize(GetParam().input, 200), GetParam().expected);
}

// A colon or equals sign, with any blanks around it, becomes one space and the rest of the line
// becomes one set of bullets. That is why the address after "token:" is not masked separately. The
// word keeps its case, and without a separator nothing changes.
INSTANTIATE_TEST_SUITE_P(
    CredentialWords, SanitizeTable,
    ::testing::Values(Case{"password_colon", "password: hunter2", "password " + B},
                      Case{"passwd_equals_tight", "PASSWD=hunter2 more", "PASSWD " + B},
                      Case{"secret_tab", "Secret\t=\t abc def", "Secret " + B},
                      Case{"token_mixed_case", "ToKeN:xyz", "ToKeN " + B},
                      Case{"authorization_header", "Authorization: Bearer abc.def", "Authorization " + B},
                      Case{"hyphenated_header", "X-Token: abcdef", "X-Token " + B},
                      Case{"word_then_word_unchanged", "password reset required", "password reset required"},
                      Case{"address_after_credential_goes_with_line", "token: bob@example.com", "token " + B},
                      Case{"only_first_line_changes", "password: a\nnext line stays",
                           "password " + B + "\nnext line stays"}),
    caseName);

// The tag, command and mechanism stay readable and just the data after them is masked, so a
// mechanism with no data leaves the line as it was.
INSTANTIATE_TEST_SUITE_P(
    AuthenticationLines, SanitizeTable,
    ::testing::Values(Case{"auth_plain_with_data", "AUTH PLAIN AGJvYgBodW50ZXIy", "AUTH PLAIN " + B},
                      Case{"authenticate_lower_case", "authenticate xoauth2 dXNlcj1ib2I=", "authenticate xoauth2 " + B},
                      Case{"tagged_command_keeps_tag", "a1 AUTHENTICATE PLAIN AGJvYgBw", "a1 AUTHENTICATE PLAIN " + B},
                      Case{"mechanism_without_data_unchanged", "AUTH LOGIN", "AUTH LOGIN"}),
    caseName);

// Here the whole address gives way to bullets, domain included, unlike in maskEmailAddress.
INSTANTIATE_TEST_SUITE_P(Addresses, SanitizeTable,
                         ::testing::Values(Case{"address_in_sentence",
                                                "mail from alice.smith+x@mail.example.org was refused",
                                                "mail from " + B + " was refused"},
                                           Case{"empty", "", ""}),
                         caseName);

// Credential forms that the three long-standing rules let through.
INSTANTIATE_TEST_SUITE_P(
    MendedForms, SanitizeTable,
    ::testing::Values(
        Case{"json_quoted_key", R"({"password":"hunter2","user":"bob"})", R"({"password" )" + B},
        Case{"json_quoted_key_with_blank", R"(body {"refresh_token": "0.AAA"})", R"(body {"refresh_token" )" + B},
        Case{"underscore_prefixed_token", "api_token=abc", "api_token " + B},
        Case{"refresh_token", "grant_type=refresh_token&refresh_token=0.AAA",
             "grant_type=refresh_token&refresh_token " + B},
        Case{"access_token", "access_token=eyJ0eXAi", "access_token " + B},
        Case{"client_secret", "client_secret = s3cr3t", "client_secret " + B},
        Case{"single_quoted_key", "{'client_secret': 'x'}", "{'client_secret' " + B},
        Case{"imap_login", "a1 LOGIN bob hunter2", "a1 LOGIN bob " + B},
        Case{"imap_login_lower_quoted", "C: a2 login \"bob\" \"hunt er\"", "C: a2 login \"bob\" " + B},
        Case{"imap_login_with_address", "a1 LOGIN bob@example.com hunter2", "a1 LOGIN " + B + " " + B},
        Case{"smtp_auth_login_continuations",
             "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: Ym9i\nS: 334 UGFzc3dvcmQ6\nC: aHVudGVyMg==\nS: 235 2.7.0 ok",
             "C: AUTH LOGIN\nS: 334 " + B + "\nC: " + B + "\nS: 334 " + B + "\nC: " + B + "\nS: 235 2.7.0 ok"},
        Case{"smtp_auth_login_with_initial_user", "AUTH LOGIN Ym9i\naHVudGVyMg==\n250 ok",
             "AUTH LOGIN " + B + "\n" + B + "\n250 ok"},
        Case{"imap_authenticate_continuation", "a1 AUTHENTICATE PLAIN\r\n+ \r\nAGJvYgBodW50ZXIy\r\na1 OK done",
             "a1 AUTHENTICATE PLAIN\r\n+ \r\n" + B + "\r\na1 OK done"},
        Case{"word_after_ordinary_auth_sentence", "auth failed for account\nRetrying",
             "auth failed " + B + "\nRetrying"},
        Case{"base64_word_without_auth_kept", "Unavailable", "Unavailable"}),
    caseName);

std::string repeated(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// The ellipsis comes on top of the maximum: 201 characters become 200 plus the ellipsis. It
// appears only when something was cut, so empty input with a maximum of 0 stays empty.
TEST(DiagnosticsSanitizerTruncation, CutsAtMaximumGraphemeCount) {
  const std::string exactly200 = repeated("x", 200);
  EXPECT_EQ(DiagnosticsSanitizer::sanitize(exactly200, 200), exactly200);
  EXPECT_EQ(DiagnosticsSanitizer::sanitize(exactly200 + "y", 200), exactly200 + "\u2026");
  EXPECT_EQ(DiagnosticsSanitizer::sanitize("abc", 0), "\u2026");
  EXPECT_EQ(DiagnosticsSanitizer::sanitize("", 0), "");
}

TEST(DiagnosticsSanitizerTruncation, NeverSplitsACharacterMadeOfSeveralCodePoints) {
  const std::string thumbsUpDark = "\U0001F44D\U0001F3FF";  // emoji with a skin-tone modifier
  // Three emoji held together by two U+200D joiners: five code points and 18 bytes, yet one
  // character on screen.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  // Spelled as a letter plus a combining accent, because the precomposed letter would be a single
  // code point and prove nothing here.
  const std::string e_acute = "e\u0301";
  // 199 plain characters, then one cluster at position 200, then more.
  for (const std::string& cluster : {thumbsUpDark, family, e_acute}) {
    // Exactly 200 clusters, so it passes uncut without the "zz". Counting code points instead
    // would keep just the first person of the family.
    const std::string prefix = repeated("a", 199) + cluster;
    EXPECT_EQ(DiagnosticsSanitizer::sanitize(prefix + "zz", 200), prefix + "\u2026");
    EXPECT_EQ(DiagnosticsSanitizer::sanitize(prefix, 200), prefix);
  }
}

TEST(DiagnosticsSanitizerTruncation, AppliesAfterMasking) {
  // 190 characters plus a password value far past 200: masking first keeps it short.
  const std::string text = repeated("a", 190) + " token=" + repeated("s", 100);
  // Before masking the text has 190 + 7 + 100 = 297 characters; afterwards it has 190 + 7 + 3 =
  // 200, which just fits. Cutting first would have left an ellipsis at the end.
  EXPECT_EQ(DiagnosticsSanitizer::sanitize(text, 200), repeated("a", 190) + " token " + B);
}

// Used by tests that loop over their rows themselves. The name appears just in failure messages,
// so it has no naming rules to meet.
struct MaskCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Surrounding blanks are trimmed, Unicode ones included, and the text is split at the first at
// sign. If either side is empty, or there is no at sign, the result is bare bullets, even for
// empty input. Invalid bytes become U+FFFD in the parts that are kept.
TEST(DiagnosticsSanitizerMask, Table) {
  const std::vector<MaskCase> cases = {
      {"plain", "alice@example.com", "a" + B + "@example.com"},
      {"blanks_around", " \t Bob@Example.COM\n", "B" + B + "@Example.COM"},
      {"starts_with_at", "@example.com", B},
      {"ends_with_at", "alice@", B},
      {"no_at", "alice", B},
      {"empty", "", B},
      {"blank_only", " \u00A0\u2028", B},
      {"two_at_signs", "a@b@c", "a" + B + "@b@c"},
      {"first_character_is_a_cluster", "e\u0301ric@x.org", "e\u0301" + B + "@x.org"},
      {"invalid_first_byte", "\377bob@x.org", "\uFFFD" + B + "@x.org"},
      {"invalid_domain_bytes", "bob@x\xc3(\xed\xa0\x80.org", "b" + B + "@x\uFFFD(\uFFFD\uFFFD\uFFFD.org"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiagnosticsSanitizer::maskEmailAddress(c.input), c.expected) << c.name;
  }
}

// Texts from servers (mailbox paths, replies) built to be large or malformed.
TEST(DiagnosticsSanitizerHostileInput, LongRunsAreMaskedOrCutNeverShownInPart) {
  const std::string run(128 * 1024, 'a');
  // Six bytes repeated 20480 times make 122880 bytes of short runs without an at sign, so the
  // first 200 characters come through unchanged.
  const std::string blanks = repeated("a.b-c ", 20 * 1024);
  // The sizes are chosen around 64 KiB. The "x " filler takes 65530 bytes, so the 15-byte address
  // after it straddles 65536 and must vanish whole. The 4000 addresses take 56000 bytes and shrink
  // to four characters each with their blank, so fifty of them fill the 200.
  const std::vector<MaskCase> cases = {
      // One token past the cap: nothing of it can be shown safely, nothing of it is.
      {"address_characters_without_at", run, "\u2026"},
      {"address_cut_by_the_cap_is_dropped", repeated("x ", 32 * 1024 - 3) + "bob@example.org",
       repeated("x ", 100) + "\u2026"},
      {"masking_shrinks_the_text_before_the_cap", repeated("a@example.org ", 4000) + "tail",
       repeated(B + " ", 50) + "\u2026"},
      {"address_characters_with_blanks", blanks, blanks.substr(0, 200) + "\u2026"},
      {"long_address", run + "@example.org", "\u2026"},
      {"address_within_the_cap", std::string(60 * 1024, 'a') + "@example.org", B},
  };
  for (const auto& c : cases) EXPECT_EQ(DiagnosticsSanitizer::sanitize(c.input, 200), c.expected) << c.name;
}

TEST(DiagnosticsSanitizerHostileInput, OutputIsAlwaysValidUtf8) {
  // An encoded surrogate gives one U+FFFD for each of its three bytes, while a sequence that
  // merely breaks off gives one for the lot. In the last row the bad byte splits the run of
  // address characters, so the "b" before it stays visible.
  const std::vector<MaskCase> cases = {
      {"invalid_bytes", "mailbox \xff\xfe/\xc3", "mailbox \uFFFD\uFFFD/\uFFFD"},
      {"encoded_surrogate", "x\xed\xa0\x80y", "x\uFFFD\uFFFD\uFFFDy"},
      {"truncated_sequence_at_the_end", "\xe2\x80", "\uFFFD"},
      {"address_with_invalid_bytes", "b\x80ob@example.org", "b\uFFFD" + B},
  };
  for (const auto& c : cases) EXPECT_EQ(DiagnosticsSanitizer::sanitize(c.input, 200), c.expected) << c.name;
}

// The address expression starts only where a run of address characters starts; the long-standing
// expression, which may start anywhere, must mask exactly the same text on every short input.
TEST(DiagnosticsSanitizerHostileInput, AddressMaskingAgreesWithTheUnanchoredExpression) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> unanchored(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})"), 0, parseError, status));
  // Must stop the test here, because compile returns null on failure and the pattern is
  // dereferenced below.
  ASSERT_TRUE(U_SUCCESS(status));
  auto reference = [&](const std::string& text) {
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(unanchored->matcher(icu::UnicodeString::fromUTF8(text), error));
    std::string out;
    matcher->replaceAll(icu::UnicodeString::fromUTF8(B), error).toUTF8String(out);
    return out;
  };
  // The alphabet has letters, a dot, the at sign and "!", which belongs to no address and so ends
  // a run. ASSERT stops at the first mismatch instead of reporting a flood of them.
  for (const auto& text : testing::allTextsOver("ab.@!", 7))
    ASSERT_EQ(DiagnosticsSanitizer::sanitize(text, 200), reference(text)) << text;
}

TEST(DiagnosticsSanitizerThreads, ConcurrentCallersAgree) {
  const std::string input = "a1 LOGIN bob hunter2 and carol@example.net\npassword=x";
  // Worked out before any thread starts, so the threads are compared with a single-threaded
  // result. The input brings the login, address and password rules into play together.
  const std::string expected = DiagnosticsSanitizer::sanitize(input, 200);
  std::vector<std::thread> threads;
  // One counter per thread, sized up front, lets each thread write its own element without a lock.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop goes on changing it; the rest can be
    // captured by reference because the threads are joined before those objects go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (DiagnosticsSanitizer::sanitize(input, 200) != expected) ++mismatches[t];
      }
    });
  }
  // Joining also makes the counts written by the threads visible to the loop below.
  for (auto& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace tolvanic
