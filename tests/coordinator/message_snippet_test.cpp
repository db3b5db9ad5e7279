/*
 * Checks how makeSnippet turns the text or HTML part of a message body into a short preview. A
 * table pairs small bodies with the exact result, covering the choice of part, blanks, tags and
 * entities. The tests after it fix the length limit in user-perceived characters and feed in
 * megabytes of badly closed HTML.
 */
#include "coordinator/message_snippet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/text.h"

namespace tolvanic {
namespace {

struct SnippetCase {
  // Becomes part of the test's name, so it must be unique and free of blanks and punctuation.
  std::string name;
  std::optional<std::string> text;
  std::optional<std::string> html;
  // Without a value, no snippet at all is expected, which differs from an empty string.
  std::optional<std::string> snippet;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SnippetCase.
void PrintTo(const SnippetCase& c, std::ostream* os) { *os << c.name; }

class MessageSnippetTable : public ::testing::TestWithParam<SnippetCase> {};

TEST_P(MessageSnippetTable, FlattensThePartItReads) {
  const auto& c = GetParam();
  MessageBody body;
  body.textBody = c.text;
  body.htmlBody = c.html;
  EXPECT_EQ(makeSnippet(body), c.snippet);
}

// Empty text counts as missing and lets the HTML through, while text of blanks alone is still
// chosen and gives nothing. In "a <!-- b <script>c" the comment never closes, so everything from
// the first "<" to the next ">" goes as one tag, "b" included, and "a c" is left. A name must
// match in full to lose its content: "styles" is an ordinary tag, so "kept" survives.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MessageSnippetTable,
    ::testing::Values(
        SnippetCase{"TextRunsOfSpacesAndNewlines", "  \n\t Hello   \r\n\n  world \n ", std::nullopt, "Hello world"},
        SnippetCase{"TextWinsOverHtml", "plain", "<p>rich</p>", "plain"},
        SnippetCase{"HtmlNoBreakSpaceAndLineBreakTag", std::nullopt, "<p>Hello&nbsp;there</p><br/>", "Hello there"},
        SnippetCase{"EmptyTextFallsBackToHtml", "", "<b>bold</b> move", "bold move"},
        SnippetCase{"WhitespaceOnlyTextHidesHtml", " \n\t ", "<p>visible</p>", std::nullopt},
        SnippetCase{"UpperCaseEntityAndOthersStay", std::nullopt, "A&NBSP;B &amp; C &#160; D",
                    "A&NBSP;B &amp; C &#160; D"},
        SnippetCase{"TagSpanningLinesIsOneBlank", std::nullopt, "one<a\nhref=\"x\">two", "one two"},
        SnippetCase{"EmptyAngleBracketsAreNoTag", std::nullopt, "a <> b", "a <> b"},
        SnippetCase{"UnclosedTagStays", std::nullopt, "a < b and c", "a < b and c"},
        SnippetCase{"GreaterThanAloneStays", std::nullopt, "x > y <i>z</i>", "x > y z"},
        SnippetCase{"TagsOnlyGiveNothing", std::nullopt, "<div><br></div>", std::nullopt},
        // Style sheets, scripts and comments are not words of the message.
        SnippetCase{"StyleScriptAndCommentsAreDropped", std::nullopt,
                    "<html><head><STYLE type=\"text/css\">p { color: red }</STYLE><!-- a <b>note</b> -->"
                    "<script>var a = '<p>';</script></head><body><p>Hello</p><styles>kept</styles></body>",
                    "Hello kept"},
        SnippetCase{"UnclosedCommentAndScriptStay", std::nullopt, "a <!-- b <script>c", "a c"},
        SnippetCase{"NoParts", std::nullopt, std::nullopt, std::nullopt},
        SnippetCase{"EmptyTextWithoutHtml", "", std::nullopt, std::nullopt},
        // U+2003 (a separator) collapses with the rest; U+00A0 is a separator too.
        SnippetCase{"UnicodeSeparatorsCollapse", "a\u2003\u00A0 b\u2028c", std::nullopt, "a b c"},
        // Vertical tab is no pattern space: it stays between words but is trimmed at the ends.
        SnippetCase{"VerticalTabKeptInsideTrimmedOutside", "\va\vb\v", std::nullopt, "a\vb"},
        SnippetCase{"InvalidUtf8ReadAsReplacement", std::string("ok \xFF end"), std::nullopt, "ok \xEF\xBF\xBD end"}),
    [](const auto& info) { return info.param.name; });

TEST(MessageSnippet, KeepsTwoHundredUserPerceivedCharactersWithoutEllipsis) {
  MessageBody plain;
  plain.textBody = std::string(250, 'x');
  const auto cut = makeSnippet(plain);
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, std::string(200, 'x'));

  // "e" + combining acute, a family emoji of seven code points, and a flag: each one character.
  const std::string combining = "e\xCC\x81";
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // Flags in a row have no separator; their code points pair up from the start, so 500 of them
  // make 250 characters.
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE";
  for (const auto& unit : {combining, family, flag}) {
    std::string text;
    for (int i = 0; i < 250; ++i) text += unit;
    MessageBody body;
    body.textBody = text;
    const auto snippet = makeSnippet(body);
    ASSERT_TRUE(snippet);
    EXPECT_EQ(graphemeCount(*snippet), 200u);
    // Shows that whole units are kept: 200 times 3, 18 and 8 bytes give 600, 3600 and 1600. A
    // limit in bytes or code points would cut sooner.
    EXPECT_EQ(snippet->size(), 200 * unit.size());
  }
}

TEST(MessageSnippet, ManyUnclosedStylesScriptsAndCommentsAreReadInOnePass) {
  std::string html = "<p>start</p>";
  // No "</style" here is directly followed by its ">". Searching the rest of the text again for
  // each opener would take quadratic time over these 2.6 million bytes.
  for (int i = 0; i < 100000; ++i) html += "<style><script><!--</style";
  MessageBody body;
  body.htmlBody = html;
  const auto snippet = makeSnippet(body);
  ASSERT_TRUE(snippet);
  EXPECT_EQ(snippet->substr(0, 5), "start");
}

TEST(MessageSnippet, LargeHtmlIsReadInOnePass) {
  // Megabytes of nested tags and a long unclosed tail: linear work, no recursion.
  std::string html;
  for (int i = 0; i < 200000; ++i) html += "<span>w</span> ";
  // 1,048,576 possible tag starts with no ">" after them: a search to the end from each would take
  // about 2^39 steps.
  html += std::string(1 << 20, '<');
  MessageBody body;
  body.htmlBody = html;
  const auto snippet = makeSnippet(body);
  ASSERT_TRUE(snippet);
  // Blanks count towards the limit: "w" and blank alternate, so the 200 characters are 100 of
  // each.
  EXPECT_EQ(graphemeCount(*snippet), 200u);
  EXPECT_EQ(snippet->substr(0, 7), "w w w w");
}

}  // namespace
}  // namespace tolvanic
