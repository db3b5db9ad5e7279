/*
 * Writes log entries as text and checks a recorded log against an expected one, position by
 * position.
 */
#include "coordinator/support/call_expectations.h"

#include <gtest/gtest.h>

namespace tolvanic {

std::string call(const std::string& name, const std::string& arguments) { return name + "(" + arguments + ")"; }

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

void expectCalls(std::vector<std::string> actual, const std::vector<std::string>& expected) {
  // Removed before the sizes are compared, so watch entries shift neither the count nor the
  // positions.
  std::erase_if(actual, [](const std::string& entry) { return entry.starts_with("client.watchInboxEvents("); });
  ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const auto& want = expected[i];
    // Dropping the last two characters leaves the prefix: "client.connect(A,*)" compares only
    // "client.connect(A,".
    if (want.ends_with("*)"))
      EXPECT_EQ(actual[i].substr(0, want.size() - 2), want.substr(0, want.size() - 2)) << "entry " << i;
    else
      EXPECT_EQ(actual[i], want) << "entry " << i;
  }
}

}  // namespace tolvanic
