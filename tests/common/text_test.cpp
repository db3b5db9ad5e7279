#include "common/text.h"

#include <unordered_map>
#include <unordered_set>

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

// "é" precomposed (NFC) and decomposed (NFD).
const std::string kCafeNfc = "caf\xC3\xA9";
const std::string kCafeNfd = "cafe\xCC\x81";

TEST(Text, CanonicallyEquivalentTextsAreEqualAndHashAlike) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {kCafeNfc, kCafeNfd, true},
      {"INBOX", "INBOX", true},
      {"\xC3\x85ngstr\xC3\xB6m", "A\xCC\x8Angstro\xCC\x88m", true},  // Ångström
      {"\xE2\x84\xAB", "\xC3\x85", true},                            // ANGSTROM SIGN ~ Å
      {"caf\xC3\xA9", "cafe", false},
      {"Inbox", "INBOX", false},
      {"\xEF\xAC\x81", "fi", false},  // ligature is only compatibility-equivalent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(textEquals(c.a, c.b), c.equal);
    EXPECT_EQ(textCompare(c.a, c.b) == 0, c.equal);
    if (c.equal) {
      EXPECT_EQ(textHash(c.a), textHash(c.b));
    }
  }
}

TEST(Text, UnorderedContainersFindCanonicalEquivalents) {
  std::unordered_set<std::string, TextHash, TextEqual> set{kCafeNfc};
  EXPECT_TRUE(set.contains(kCafeNfd));
  set.insert(kCafeNfd);
  EXPECT_EQ(set.size(), 1u);

  std::unordered_map<std::string, int, TextHash, TextEqual> map;
  map[kCafeNfd] = 1;
  map[kCafeNfc] += 1;
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(kCafeNfd), 2);
}

TEST(Text, OrdersByCodePointsOfNfc) {
  struct Case {
    std::string a, b;
  };
  const Case ascending[] = {
      {"B", "a"},                            // upper case before lower case
      {"a", "ab"},                           // prefix first
      {"cafz", kCafeNfd},                    // NFD "e" + U+0301 < "z" bytewise, but NFC U+00E9 > "z"
      {"\xEF\xBF\xBF", "\xF0\x9F\x98\x80"},  // U+FFFF before U+1F600 (code points, not UTF-16)
  };
  for (const auto& c : ascending) {
    SCOPED_TRACE(c.a + " < " + c.b);
    EXPECT_TRUE(textLess(c.a, c.b));
    EXPECT_FALSE(textLess(c.b, c.a));
  }
}

TEST(Text, FullLowerIsLocaleIndependent) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"INBOX", "inbox"},
      {"Text/Calendar; X-1", "text/calendar; x-1"},
      {"\xC4\xB0NBOX", "i\xCC\x87nbox"},                         // İ keeps its dot as U+0307
      {"I", "i"},                                                // no Turkish dotless ı
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                // ÉTÉ
      {"\xCE\xA3\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x82"},  // ΣΟΣ -> σος (final sigma)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(fullLower(c.input), c.expected);
  }
}

TEST(Text, FullUpperMapsToSeveralLettersAndIgnoresTheLocale) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"inbox", "INBOX"},
      {"\xC3\x9F", "SS"},                        // ß
      {"i", "I"},                                // no Turkish dotted İ
      {"\xEF\xAC\x81", "FI"},                    // the ligature ﬁ
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // an emoji stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(fullUpper(c.input), c.expected);
  }
}

TEST(Text, TrimsTheWhitespaceAndNewlineSet) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0"
       "a"
       "\xE2\x80\x83",
       "a"},  // NBSP, EM SPACE (Zs)
      {"\xE2\x80\xA8"
       "a"
       "\xE2\x80\xA9",
       "a"},  // LINE / PARAGRAPH SEPARATOR
      {"\xC2\x85"
       "a"
       "\xE3\x80\x80",
       "a"},  // NEL, IDEOGRAPHIC SPACE
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},  // ZERO WIDTH SPACE is not in the set
      {"\xEF\xBB\xBF"
       "a",
       "\xEF\xBB\xBF"
       "a"},  // BOM is not in the set
      {" \xC2\xA0 ", ""},
      {"", ""},
      {" a \xC3\xA9 b\t", "a \xC3\xA9 b"},  // ASCII ends, other letters inside
      {"\ta\xC2\xA0 ", "a"},                // an ASCII start, white space beyond ASCII at the end
      {" \xFF a\xFE\n", "\xFF a\xFE"},      // bytes that are no UTF-8 are kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trimWhitespaceAndNewlines(c.input), c.expected);
    EXPECT_EQ(takeTrimmed(std::string(c.input)), c.expected);
  }
  EXPECT_EQ(removeWhitespaceAndNewlines("ab cd\xC2\xA0"
                                        "ef\tgh"),
            "abcdefgh");
}

TEST(Text, CountsGraphemeClusters) {
  struct Case {
    std::string input;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {kCafeNfd, 4},
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},  // thumbs up + skin tone
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},  // flag DE
      {"\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(graphemeCount(c.input), c.count);
  }
  EXPECT_EQ(graphemePrefix(kCafeNfd, 4), kCafeNfd);
  EXPECT_EQ(graphemePrefix(kCafeNfd + "x", 4), kCafeNfd);
  EXPECT_EQ(graphemePrefix("ab\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
                           "c",
                           3),
            "ab\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
  EXPECT_EQ(graphemePrefix("ab", 5), "ab");
}

TEST(Text, ValidatesUtf8) {
  EXPECT_TRUE(isValidUtf8(kCafeNfd));
  EXPECT_FALSE(isValidUtf8("\xC3"));
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // encoded surrogate
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong "/"
}

TEST(Text, MalformedTextsCompareByBytes) {
  EXPECT_FALSE(textEquals("a\xC3", "a\xFF"));
  EXPECT_TRUE(textEquals("a\xC3", "a\xC3"));
  EXPECT_EQ(textHash("a\xC3"), textHash(std::string("a\xC3")));
}

TEST(Text, ReplacesEachMaximalIllFormedSubpartWithOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {kCafeNfd, kCafeNfd},  // valid text is kept byte for byte
      {"a\xFF"
       "b",
       "a" + r + "b"},  // a byte that never starts a sequence
      {"\xE2\x82", r},  // a truncated three-byte sequence is one subpart
      {"\xE2\x82"
       "a",
       r + "a"},
      {"\xF0\x80\x80", r + r + r},          // F0 80 cannot start a sequence
      {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
      {"\xC0\xAF", r + r},                  // an overlong "/"
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"x\xF0\x9F\x98"
       "y\xF0\x9F\x98\x80",
       "x" + r + "y\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(replacingInvalidUtf8(c.in), c.out);
    EXPECT_TRUE(isValidUtf8(replacingInvalidUtf8(c.in)));
  }
}

}  // namespace
}  // namespace tolvanic
