#pragma once
// Message HTML that grows in the HTML5 tree builder far past its own size. Shared by the reader's document tests and
// its benchmark.

#include <cstddef>
#include <string>

namespace tolvanic::growing_html {

// About `bytes` of misnested markup that the tree builder grows into some 12 elements per byte: `formatting`
// formatting elements of distinct attributes closed off by the end of their block, then short blocks whose text
// rebuilds all of them each time (7.4 KB give some 90,000 elements).
inline std::string misnested(std::size_t bytes = 7400, int formatting = 150) {
  std::string html = "<dd>";
  for (int i = 0; i < formatting; ++i) html += "<b c=" + std::to_string(i) + ">";
  html += "</dd>";
  while (html.size() + 10 <= bytes) html += "<dd>x</dd>";
  return html;
}

}  // namespace tolvanic::growing_html
