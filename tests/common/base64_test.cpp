#include "common/base64.h"

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::string bytes;
  for (int i = 0; i < 260; ++i) {
    bytes += char(i * 37);
    const auto encoded = base64Encode(bytes);
    ASSERT_EQ(encoded.size() % 4, 0u);
    ASSERT_EQ(base64DecodeStrict(encoded), bytes) << i;
  }
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  EXPECT_EQ(base64Encode("\xFB\xFF"), "+/8=");
}

TEST(Base64, StrictDecodingRefusesAnythingButCanonicalStandardBase64) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"", std::string()},
      {"Zm9v", std::string("foo")},
      {"Zm8=", std::string("fo")},
      {"Zg==", std::string("f")},
      {"Zg", std::nullopt},      // padding removed
      {"Zm8", std::nullopt},     // padding removed
      {"Zm 9v", std::nullopt},   // space inside
      {"Zm9v\n", std::nullopt},  // line break
      {"Zm9v\r\nZm9v", std::nullopt},
      {"Zg=a", std::nullopt},      // pad in the middle of the last group
      {"Zg==Zm9v", std::nullopt},  // pad before the end
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zh==", std::nullopt},  // non-zero bits left over
      {"Zm9=", std::nullopt},
      {"-_8=", std::nullopt},  // URL-safe alphabet
      {"Zm9v\xC3\xA9", std::nullopt},
      {std::string("Zm\0v", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64DecodeStrict(c.text), c.expected);
  }
}

}  // namespace
}  // namespace tolvanic
