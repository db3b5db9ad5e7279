#pragma once
// A message's markup built in a child process (the helper program tolvanic-reader-markup), so that the build can be
// stopped at once whatever it is doing: gumbo's parse cannot be interrupted from inside, and a hostile message may
// find a shape the pre-scan does not bound. One child builds all the messages of a document, one after another
// (ReaderMarkupRun): starting a process costs far more than building an ordinary message. The child runs under an
// address-space limit, and under a CPU-time limit moved on before each message, so each message has the same budget;
// the kernel ends it past either, and a fault in it (a parser's crash) ends only the child. The waiting thread
// blocks, using no processor, until the child answers or ends. Without the helper nothing is built: the program
// itself never parses a message.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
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
  // Processor time of one message's build: an ordinary message at the reader's bounds takes a fraction of it.
  std::chrono::seconds cpuTime{5};
  // Address space of one build: the program, its libraries and a parse of a message at the bounds fit well inside.
  std::size_t memoryBytes = std::size_t(2) << 30;
  // Wall time of one document's builds, on `clock`: processor time does not pass while a busy machine runs others,
  // and the largest ordinary message takes well under a third of this at a load of thirty.
  std::chrono::seconds wallTime{60};
  // How long the reader waits on a document's builds, on `clock`, before it shows the message as its text meanwhile.
  std::chrono::seconds textAfter{3};
  Sleeper* clock = &steadyTimerSleeper();
  // One helper is kept started ahead of need by each reader (ReaderMarkupStandby), so that a message shown does not
  // wait for a process to start. The located helper has one; a test's helper only where it asks.
  bool startedAhead = false;
};

// The helper the reader uses: lib/tolvanic/ beside the program's bin/ (as installed), else, for a program that runs
// from its build tree, the tree's; found on first use.
ReaderMarkupHelper readerMarkupHelper();
// Makes the reader use `helper` from now on (a test's helper, limits or none).
void useReaderMarkupHelper(ReaderMarkupHelper helper);

struct ReaderMarkupChild;

// One helper started ahead of need, waiting on its input for a document's requests, for a reader that shows one
// document after another. A process-wide thread of its own starts it, so no GUI thread waits for a start and no
// thread's end takes the helper with it. Its helper is killed and reaped when it goes. Thread-safe.
class ReaderMarkupStandby : public std::enable_shared_from_this<ReaderMarkupStandby> {
 public:
  static std::shared_ptr<ReaderMarkupStandby> make();
  ~ReaderMarkupStandby();
  ReaderMarkupStandby(const ReaderMarkupStandby&) = delete;
  ReaderMarkupStandby& operator=(const ReaderMarkupStandby&) = delete;

  // Has a helper started, unless one waits or is starting, or the reader's helper is not started ahead.
  void prepare();
  // The helper waiting, when it still runs and was started as `helper` says; the next one is prepared behind it.
  std::unique_ptr<ReaderMarkupChild> take(const ReaderMarkupHelper& helper);
  // Whether a helper waits, started (for a test or a bench that waits for it).
  bool ready();

 private:
  ReaderMarkupStandby() = default;
  void startOne();

  std::mutex mutex_;
  std::unique_ptr<ReaderMarkupChild> waiting_;
  bool starting_ = false;
};

// The messages of one document built by one helper, one after another, each within its own CPU time; the helper is
// started at the first build (or taken from `standby`). When a build fails (past its budget, a fault, an answer that
// does not read) that message shows as its text and the helper is gone; the messages after it go to one new helper,
// once per document: when that one fails as well, every message after shows as its text, nothing more started.
// Once `overdue` is cancelled (the document's wall time passed), the message being built and every later one fail
// as past their budget. The helper is killed and reaped on every path; when the run goes with its helper still
// running, the helper is killed then and reaped just after on a thread of the process's own.
class ReaderMarkupRun {
 public:
  explicit ReaderMarkupRun(std::shared_ptr<ReaderMarkupStandby> standby = nullptr);
  ~ReaderMarkupRun();
  ReaderMarkupRun(const ReaderMarkupRun&) = delete;
  ReaderMarkupRun& operator=(const ReaderMarkupRun&) = delete;

  // The markup of one message, or why there is none (each failure logged; a missing helper once). Once `token` is
  // cancelled the helper is killed (SIGKILL) at once and CancellationError thrown.
  MarkupOutcome build(const MessageMarkupRequest& request, const CancellationToken& token,
                      const CancellationToken& overdue = {});

 private:
  std::shared_ptr<ReaderMarkupStandby> standby_;
  std::unique_ptr<ReaderMarkupChild> child_;
  int startsLeft_ = 2;
  std::optional<MarkupFailure> gaveUp_;  // why every later message shows as its text
};

// One message in a run of its own: the helper started for it alone.
MarkupOutcome buildMessageMarkupApart(const MessageMarkupRequest& request, const CancellationToken& token,
                                      const CancellationToken& overdue = {});

// How many helpers this process has started (for the tests and benches that count them).
std::size_t readerMarkupHelperStarts();

}  // namespace tolvanic
