// The reader's markup helper for tests, doing what a message asks by a word it holds:
// - "tolvanic-test-unbounded": the whole message is parsed first without the pre-scan's bounds, as a shape the
//   pre-scan does not see would be;
// - "tolvanic-test-crash": the helper aborts, as a fault in the parser would end it;
// - "tolvanic-test-hold": the helper waits, without using the processor, until it is killed;
// - "tolvanic-test-grow": the helper takes memory, up to a gigabyte, as a parse of a message that grows would.
// Any other message is built as the real helper builds it.
#include <gumbo.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/messages/reader_markup.h"

int main() {
  return tolvanic::serveMessageMarkup(STDIN_FILENO, STDOUT_FILENO, [](const tolvanic::MessageMarkupRequest& request) {
    const std::string_view html = request.html;
    if (html.find("tolvanic-test-crash") != std::string_view::npos) std::abort();
    if (html.find("tolvanic-test-hold") != std::string_view::npos) {
      for (;;) pause();
    }
    if (html.find("tolvanic-test-grow") != std::string_view::npos) {
      std::vector<std::string> taken;
      for (int i = 0; i < 16; ++i) taken.emplace_back(std::size_t(64) << 20, 'x');
    }
    if (html.find("tolvanic-test-unbounded") != std::string_view::npos) {
      GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
      gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
  });
}
