#pragma once
// A message's markup built in a child process of its own (the helper program tolvanic-reader-markup), so that the
// build can be stopped at once whatever it is doing: gumbo's parse cannot be interrupted from inside, and a hostile
// message may find a shape the pre-scan does not bound. The child runs under a CPU-time and an address-space limit;
// the kernel ends it past either, and a fault in it (a parser's crash) ends only the child. The waiting thread
// blocks, using no processor, until the child answers or ends. Without the helper nothing is built: the program
// itself never parses a message.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "async/cancellation.h"
#include "async/clock.h"
#include "ui/messages/reader_markup.h"

namespace tolvanic {

struct ReaderMarkupHelper {
  static constexpr char kFile[] = "tolvanic-reader-markup";
  // Absolute path of the helper; empty when none was found: every message then shows as text.
  std::string executable;
  // Processor time of one build: an ordinary message at the reader's bounds takes a fraction of it.
  std::chrono::seconds cpuTime{5};
  // Address space of one build: the program, its libraries and a parse of a message at the bounds fit well inside.
  std::size_t memoryBytes = std::size_t(2) << 30;
  // Wall time of one document's builds, on `clock`: processor time does not pass while a busy machine runs others,
  // and the largest ordinary message takes well under a third of this at a load of thirty.
  std::chrono::seconds wallTime{60};
  // How long the reader waits on a document's builds, on `clock`, before it shows the message as its text meanwhile.
  std::chrono::seconds textAfter{3};
  Sleeper* clock = &steadyTimerSleeper();
};

// The helper the reader uses: lib/tolvanic/ beside the program's bin/ (as installed), else, for a program that runs
// from its build tree, the tree's; found on first use.
ReaderMarkupHelper readerMarkupHelper();
// Makes the reader use `helper` from now on (a test's helper, limits or none).
void useReaderMarkupHelper(ReaderMarkupHelper helper);

// The markup built by the reader's helper within its limits, or why there is none: no helper, no start, past its
// budget, ended by a fault, or an answer that does not read (each logged; a missing helper once). The message is never
// parsed in this process. Once `token` is cancelled the child is killed (SIGKILL) at once and CancellationError
// thrown; once `overdue` is (the wall time passed) it is killed and the build counts as past its budget. The child is
// killed and reaped on every path.
MarkupOutcome buildMessageMarkupApart(const MessageMarkupRequest& request, const CancellationToken& token,
                                      const CancellationToken& overdue = {});

}  // namespace tolvanic
