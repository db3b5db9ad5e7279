/*
 * Checks the UUID type from its text side: parsing accepts either letter case and refuses other
 * shapes, and output is uppercase unless lowercase is asked for. The later tests take random
 * values, read the version and variant digits out of their text, and compare the ordering of
 * values with the ordering of strings.
 */
#include "common/uuid.h"

#include <set>
#include <unordered_set>

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

TEST(Uuid, ParsesEitherCaseAndWritesCanonicalUpperCase) {
  const char* canonical = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  for (const char* text : {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                           "e621E1f8-C36c-495A-93fC-0c247a3E6e5F"}) {
    SCOPED_TRACE(text);
    auto uuid = Uuid::parse(text);
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->text(), canonical);
    EXPECT_EQ(uuid->lowercaseText(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  }
}

// Several inputs keep the full 36 characters, with a wrong separator, a leading space or a shifted
// dash, so a length check alone would not refuse them.
TEST(Uuid, RefusesMalformedText) {
  for (const char* text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                           "E621E1F8-C36C-495A-93FC-0C247A3E6E5FA", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                           "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                           " E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Uuid::parse(text).has_value());
  }
}

TEST(Uuid, DefaultIsZero) {
  EXPECT_TRUE(Uuid().isZero());
  EXPECT_EQ(Uuid().text(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, RandomIsVersion4AndDistinct) {
  std::unordered_set<Uuid> seen;
  for (int i = 0; i < 1000; ++i) {
    Uuid uuid = Uuid::random();
    // With dashes counted, index 14 opens the third group and holds the version; index 19 opens
    // the fourth and holds the variant.
    EXPECT_EQ(uuid.text()[14], '4');
    EXPECT_NE(std::string("89AB").find(uuid.text()[19]), std::string::npos);
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, ByteOrderMatchesTextOrder) {
  std::set<Uuid> byBytes;
  std::set<std::string> byText;
  for (int i = 0; i < 200; ++i) {
    Uuid uuid = Uuid::random();
    byBytes.insert(uuid);
    byText.insert(uuid.text());
  }
  std::vector<std::string> fromBytes;
  for (const auto& uuid : byBytes) fromBytes.push_back(uuid.text());
  // Uppercase hex sorts like unsigned bytes because '0' to '9' precede 'A' to 'F' in ASCII.
  EXPECT_EQ(fromBytes, std::vector<std::string>(byText.begin(), byText.end()));
}

}  // namespace
}  // namespace tolvanic
