// tolvanic-reader-markup: builds the markup of one document's messages for the reader, which starts it for each
// document (or ahead of one) under an address-space limit and moves its CPU-time limit on before each message
// (reader_markup_process.h). The requests come on standard input one after another, each message's markup goes to
// standard output before the next request is read. It reads them only inside its sandbox (reader_markup_sandbox.h).
#include <malloc.h>
#include <sys/prctl.h>

#include <csignal>
#include <unistd.h>

#include "ui/messages/reader_markup.h"
#include "ui/messages/reader_markup_sandbox.h"

int main() {
  prctl(PR_SET_DUMPABLE, 0);         // a fault here writes no core file: it would hold a message
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // no build outlives the reader that asked for it
  if (!tolvanic::enterMarkupSandbox()) return 2;
  // Memory a build gave back stays for the next: taking it from the kernel again costs a fault for each page.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  tolvanic::warmMessageMarkup();  // started ahead of need: the first message asked for finds everything touched
  return tolvanic::serveMessageMarkup(STDIN_FILENO, STDOUT_FILENO);
}
