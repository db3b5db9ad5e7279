// tolvanic-reader-markup: builds one message's markup for the reader, which starts it for each message under a
// CPU-time and an address-space limit (reader_markup_process.h). The request comes on standard input, the markup goes
// to standard output.
#include <sys/prctl.h>

#include <csignal>
#include <unistd.h>

#include "ui/messages/reader_markup.h"

int main() {
  prctl(PR_SET_DUMPABLE, 0);         // a fault here writes no core file: it would hold a message
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // no build outlives the reader that asked for it
  return tolvanic::serveMessageMarkup(STDIN_FILENO, STDOUT_FILENO);
}
