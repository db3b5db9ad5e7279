// tolvanic-reader-markup: builds one message's markup for the reader, which starts it for each message under a
// CPU-time and an address-space limit (reader_markup_process.h). The request comes on standard input, the markup goes
// to standard output. It reads the request only inside its sandbox (reader_markup_sandbox.h).
#include <sys/prctl.h>

#include <csignal>
#include <unistd.h>

#include "ui/messages/reader_markup.h"
#include "ui/messages/reader_markup_sandbox.h"

int main() {
  prctl(PR_SET_DUMPABLE, 0);         // a fault here writes no core file: it would hold a message
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // no build outlives the reader that asked for it
  if (!tolvanic::enterMarkupSandbox()) return 2;
  return tolvanic::serveMessageMarkup(STDIN_FILENO, STDOUT_FILENO);
}
