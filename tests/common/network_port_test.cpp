/*
 * Checks that a stored 64-bit integer becomes a port only if it fits 16 bits unsigned, rather than
 * being cut down to its low bits.
 */
#include "common/network_port.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace tolvanic {
namespace {

TEST(NetworkPortTest, KeepsTheTcpRangeAndRefusesEverythingElseInsteadOfWrapping) {
  struct Case {
    std::int64_t stored;
    std::optional<NetworkPort> expected;
  };
  const Case cases[] = {
      {0, NetworkPort{0}},         {1, NetworkPort{1}},         {993, NetworkPort{993}},
      {65535, NetworkPort{65535}}, {65536, std::nullopt},       {65536 + 993, std::nullopt},  // would wrap to 993
      {4294968376, std::nullopt},                                // would wrap to 1080 through 32 bits
      {-1, std::nullopt},          {-65536 + 25, std::nullopt},  // would wrap to 25
      {INT64_MIN, std::nullopt},   {INT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Comparing optionals keeps port 0, a value, apart from nullopt, a refusal.
    EXPECT_EQ(networkPort(c.stored), c.expected);
  }
}

}  // namespace
}  // namespace tolvanic
