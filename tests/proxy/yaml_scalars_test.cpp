/*
 * Checks the two halves of writing a string as YAML: plainYamlScalarIsText tells whether an
 * unquoted scalar would be read as text, and yamlDoubleQuoted writes any string as a quoted
 * scalar. The first is held against a table, against the schema's expressions and against
 * megabyte-long input. The second is parsed back with yaml-cpp and compared with exact spellings.
 */
#include "proxy/yaml_scalars.h"

#include "support/short_texts.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <regex>
#include <string>
#include <vector>

namespace tolvanic {
namespace {

TEST(PlainYamlScalarIsText, ResolvesTheCoreSchema) {
  // True means the value stays text. Spelling decides: "NULL" is null but "nULL" is text, a sign
  // is allowed on decimals but not before 0x, and digits outside ASCII are no number.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"", false},      {"~", false},    {"null", false}, {"NULL", false},  {"nULL", true},   {"True", false},
      {"FALSE", false}, {"yes", true},   {"on", true},    {"42", false},    {"-0", false},    {"+7", false},
      {"0o17", false},  {"0o8", true},   {"0o", true},    {"0x1F", false},  {"0xg", true},    {"0X1F", true},
      {"-0x1", true},   {"1.", false},   {".5", false},   {".", true},      {"1.5e3", false}, {"1e+3", false},
      {"1e", true},     {"e3", true},    {"1.2.3", true}, {"+.inf", false}, {"-.INF", false}, {".Inf", false},
      {"-.nan", true},  {".NaN", false}, {"1_000", true}, {"HK 01", true},  {" 1", true},     {"--1", true},
      {"1e5e5", true},  {"١٢", true},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(plainYamlScalarIsText(value), text) << '"' << value << '"';
}

// The core schema's own expressions, run on short texts only (std::regex recurses once per character).
TEST(PlainYamlScalarIsText, AgreesWithTheSchemaExpressionsOnEveryShortText) {
  // The empty first alternative matches the empty text, which the schema reads as null.
  const std::regex nonText(
      "|~|null|Null|NULL|true|True|TRUE|false|False|FALSE"
      "|[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+"
      "|[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?"
      "|[-+]?\\.(inf|Inf|INF)|\\.nan|\\.NaN|\\.NAN");
  // These ten characters can spell decimals, exponents, octal and hex, along with near misses such
  // as "0o8", but not null, true, inf or nan; those words rest on the table above.
  for (const auto& text : testing::allTextsOver("0.18e+-xoa", 5))
    ASSERT_EQ(plainYamlScalarIsText(text), !std::regex_match(text, nonText)) << text;
}

TEST(PlainYamlScalarIsText, LongRunsOfDigitsAreNumbersWithoutDeepRecursion) {
  const std::string digits(1024 * 1024, '7');
  EXPECT_FALSE(plainYamlScalarIsText(digits));
  // Integer part, fraction and exponent are each a megabyte long, so no single part may be matched
  // by recursion.
  EXPECT_FALSE(plainYamlScalarIsText("-" + digits + "." + digits + "e+" + digits));
  // Only the last character makes this text, so the verdict can't be given before the whole run is
  // scanned.
  EXPECT_TRUE(plainYamlScalarIsText(digits + "x"));
  EXPECT_FALSE(plainYamlScalarIsText("0x" + std::string(digits.size(), 'f')));
}

std::string readBack(const std::string& scalar) { return YAML::Load("v: " + scalar)["v"].as<std::string>(); }

// Encodes one code point by hand: U+20AC takes the three-byte branch and gives E2 82 AC.
// Surrogates and values above 0x10FFFF are not checked, so callers must leave them out.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(YamlDoubleQuoted, EveryCodePointReadsBackAlone) {
  std::vector<char32_t> codePoints;
  for (char32_t c = 0; c < 0x3000; ++c) codePoints.push_back(c);
  // Edges beyond the full sweep: both sides of the surrogate gap, the byte order mark, the last
  // three-byte values, and the first and last four-byte ones.
  for (char32_t c : {0xD7FFu, 0xE000u, 0xFEFFu, 0xFFFDu, 0xFFFEu, 0xFFFFu, 0x10000u, 0x1F1EDu, 0x10FFFFu})
    codePoints.push_back(c);
  for (char32_t c : codePoints) {
    const std::string text = "<" + utf8(c) + ">";
    const std::string scalar = yamlDoubleQuoted(text);
    ASSERT_EQ(readBack(scalar), text) << "U+" << std::hex << static_cast<unsigned>(c) << " as " << scalar;
  }
}

TEST(YamlDoubleQuoted, WritesBreaksAndControlsAsEscapes) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"plain text", R"("plain text")"},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1B\x7F")"},
      {"\u0085\u2028\u2029\uFEFF", R"("\x85\u2028\u2029\uFEFF")"},
      {"\"\\'", R"("\"\\'")"},
      {"\xff", "\"\uFFFD\""},
  };
  for (const auto& [value, scalar] : rows) EXPECT_EQ(yamlDoubleQuoted(value), scalar);
}

}  // namespace
}  // namespace tolvanic
