/*
 * Tables of cases check the two text functions for app passwords, one that strips whitespace and
 * one that accepts or refuses a text. Read together, they show that validity is judged after
 * whitespace is gone, so a password pasted in groups of four passes, while hyphens survive and
 * make it fail.
 */
#include "domain/gmail_app_password.h"

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

TEST(GmailAppPassword, NormalizedRemovesEveryWhitespaceCharacterOnly) {
  struct Case {
    std::string input, normalized;
  };
  const Case cases[] = {
      {"abcd efgh ijkl mnop", "abcdefghijklmnop"}, {"abcd\tefgh\nijkl\xC2\xA0mnop", "abcdefghijklmnop"},
      {" ab\r\ncd\xE2\x80\xA8 ", "abcd"},          {"abcd-efgh-ijkl-mnop", "abcd-efgh-ijkl-mnop"},
      {"AbCd \xC3\xA9", "AbCd\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(GmailAppPassword::normalized(c.input), c.normalized);
  }
}

TEST(GmailAppPassword, ValidIsSixteenAsciiLettersOrDigits) {
  struct Case {
    std::string input;
    bool valid;
  };
  // Of the two rows ending in é, the first has 15 letters and so 16 characters, the second has 14
  // letters and so 16 UTF-8 bytes; whichever unit is counted, é must still be refused.
  const Case cases[] = {
      {"abcdefghijklmnop", true},
      {"ABCDEFGHIJKLMNOP", true},
      {"ab12CD34ef56GH78", true},
      {" abcd efgh\tijkl\xC2\xA0mnop\n", true},
      {"abcdefghijklmno", false},
      {"abcdefghijklmnopq", false},
      {"abcd-efgh-ijkl-mnop", false},
      {"abcdefghijklmno\xC3\xA9", false},
      {"abcdefghijklmn\xC3\xA9", false},  // 15 letters plus é: 16 characters but not ASCII
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(GmailAppPassword::isValid(c.input), c.valid);
  }
}

}  // namespace
}  // namespace tolvanic
