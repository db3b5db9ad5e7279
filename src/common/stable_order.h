#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tolvanic {

// std::stable_sort for elements that are dear to move (summaries with a dozen strings): the positions are sorted,
// then each cycle of the permutation is walked, so that every element moves about once and no second array of them
// is needed, where sorting the elements themselves moves each about log2(n) times.
template <class T, class Less>
void stableSortMovingOnce(std::vector<T>& items, Less less) {
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(items[a], items[b]); });
  // order[i]: the position of the element that belongs at i; a position done is marked by pointing at itself.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    T held = std::move(items[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = at;
      at = from;
    }
    items[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace tolvanic
