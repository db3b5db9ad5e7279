#include "common/stable_order.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

// The order std::stable_sort gives, ties included, for inputs whose permutations hold one long cycle, many short
// ones, fixed points and equal keys; the elements are strings, so a moved-from one left behind would show.
TEST(StableOrder, SortsAsStableSortDoesMovingOnlyWholeElements) {
  using Item = std::pair<int, std::string>;
  auto byKey = [](const Item& a, const Item& b) { return a.first < b.first; };
  std::vector<std::vector<int>> keys = {
      {}, {7}, {1, 2, 3}, {3, 2, 1}, {2, 1, 4, 3, 6, 5}, {5, 1, 2, 3, 4}, {2, 2, 1, 1, 3, 3, 1}, {4, 4, 4, 4}};
  std::vector<int> mixed;
  for (int i = 0; i < 300; ++i) mixed.push_back((i * 37) % 23);
  keys.push_back(mixed);
  for (const auto& row : keys) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < row.size(); ++i) {
      items.emplace_back(row[i], "item number " + std::to_string(i) + " of a row long enough not to fit inline");
    }
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(), byKey);
    stableSortMovingOnce(items, byKey);
    EXPECT_EQ(items, expected) << "keys of size " << row.size();
  }
}

}  // namespace
}  // namespace tolvanic
