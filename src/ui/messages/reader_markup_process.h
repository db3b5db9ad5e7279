#pragma once
// A message's markup built in a child process of its own (the helper program tolvanic-reader-markup), so that the
// build can be stopped at once whatever it is doing: gumbo's parse cannot be interrupted from inside, and a hostile
// message may find a shape the pre-scan does not bound. The child runs under a CPU-time and an address-space limit;
// the kernel ends it past either, and a fault in it (a parser's crash) ends only the child. The waiting thread
// blocks, using no processor, until the child answers or ends.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "async/cancellation.h"
#include "ui/messages/reader_markup.h"

namespace tolvanic {

struct ReaderMarkupHelper {
  static constexpr char kFile[] = "tolvanic-reader-markup";
  // Absolute path of the helper; empty when none was found: the build then runs in this process.
  std::string executable;
  // Processor time of one build: an ordinary message at the reader's bounds takes a fraction of it.
  std::chrono::seconds cpuTime{5};
  // Address space of one build: the program, its libraries and a parse of a message at the bounds fit well inside.
  std::size_t memoryBytes = std::size_t(2) << 30;
};

// The helper the reader uses: lib/tolvanic/ beside the program's bin/ (as installed), else, for a program that runs
// from its build tree, the tree's; found on first use.
ReaderMarkupHelper readerMarkupHelper();
// Makes the reader use `helper` from now on (a test's helper, limits or none).
void useReaderMarkupHelper(ReaderMarkupHelper helper);

// The markup built by the reader's helper within its limits. Nothing when the build failed: past its budget, ended
// by a fault, or with an answer that does not read. Once `token` is cancelled the child is killed (SIGKILL) at once
// and CancellationError thrown.
std::optional<MessageMarkup> buildMessageMarkupApart(const MessageMarkupRequest& request,
                                                     const CancellationToken& token);

}  // namespace tolvanic
