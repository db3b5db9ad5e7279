#pragma once
// The helper's sandbox, entered before it reads its request: a fault in the parser then acts as nobody. No new
// privileges, an empty environment, only its request (standard input) and its answer (standard output) open, and a
// seccomp filter that allows reading the one and writing the other, memory, signals to itself and ending; anything
// else (opening a file, making a socket, starting a program) ends the helper with SIGSYS. Builds with AddressSanitizer
// or ThreadSanitizer go without the filter: their runtimes need what it forbids.

#include <initializer_list>

namespace tolvanic {

// False when a step failed: the helper then builds nothing. `alsoAllowed`: system calls (SCMP_SYS numbers) a test's
// helper needs beside the build's own.
bool enterMarkupSandbox(std::initializer_list<int> alsoAllowed = {});

}  // namespace tolvanic
