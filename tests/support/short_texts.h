#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvanic::testing {

// Every text of at most `maxLength` characters drawn from `alphabet`, shortest first: for checking a rewrite
// against a reference on all small inputs.
inline std::vector<std::string> allTextsOver(std::string_view alphabet, std::size_t maxLength) {
  std::vector<std::string> texts = {""};
  for (std::size_t length = 1, from = 0; length <= maxLength; ++length) {
    const std::size_t to = texts.size();
    for (std::size_t i = from; i < to; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  return texts;
}

}  // namespace tolvanic::testing
