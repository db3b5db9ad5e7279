#include "common/format_text.h"

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

using Args = std::vector<FormatArgument>;

TEST(FormatText, FillsPlaceholdersAndCopiesEverythingElse) {
  struct Case {
    std::string format;
    Args arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"Failed: %@", {std::string("timeout")}, "Failed: timeout"},
      {"%@ and %@", {std::string("a"), std::string("b")}, "a and b"},
      {"%2$@ before %1$@", {std::string("a"), std::string("b")}, "b before a"},
      {"%1$@ %1$@", {std::string("x")}, "x x"},
      {"%lld unread", {std::int64_t{-42}}, "-42 unread"},
      {"%2$lld of %1$lld", {std::int64_t{10}, std::int64_t{3}}, "3 of 10"},
      {"100%% done %@", {std::string("now")}, "100% done now"},
      {"%@ with %lld", {std::int64_t{7}, std::string("eight")}, "7 with eight"},  // wrong kinds: shown as text
      {"caf\xC3\xA9 %@", {std::string("\xE2\x9C\x93")}, "caf\xC3\xA9 \xE2\x9C\x93"},
      // An argument is inserted, never read as a format itself.
      {"%@", {std::string("%@ %s %n %1$@")}, "%@ %s %n %1$@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(formatText(c.format, c.arguments), c.expected);
  }
}

// Formats can come from outside (a translation, a server's text read back as a key): mismatched and hostile
// placeholders give a string, never a crash or a read past the arguments.
TEST(FormatText, HostileAndMismatchedPlaceholdersAreHarmless) {
  struct Case {
    std::string format;
    Args arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"%@ %@ %@", {std::string("one")}, "one  "},
      {"%3$@|%0$@|%99999999999999999999$@", {std::string("a")}, "|%0$@|%99999999999999999999$@"},
      {"%s %d %x %n %p %*d %.9999f", {std::string("a")}, "%s %d %x %n %p %*d %.9999f"},
      {"%lld %ld %lu", {}, " %ld %lu"},
      {"%", {}, "%"},
      {"trailing %", {std::string("a")}, "trailing %"},
      {"%1$", {std::string("a")}, "%1$"},
      {"%$@", {std::string("a")}, "%$@"},
      {"%%%@%%", {std::string("a")}, "%a%"},
      {std::string("nul\0%@", 6), {std::string("a")}, std::string("nul\0a", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(formatText(c.format, c.arguments), c.expected);
  }
  // Many placeholders and no arguments: linear, empty output.
  EXPECT_EQ(formatText(std::string(200000, '%') + "@", {}), std::string(100000, '%') + "@");
  std::string many;
  for (int i = 0; i < 50000; ++i) many += "%@";
  EXPECT_EQ(formatText(many, {}), "");
}

}  // namespace
}  // namespace tolvanic
