#include "ui/messages/reader_markup_sandbox.h"

#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace tolvanic {
namespace {

struct FilterFree {
  void operator()(void* filter) const { seccomp_release(filter); }
};

}  // namespace

bool enterMarkupSandbox(std::initializer_list<int> alsoAllowed) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (clearenv() != 0) return false;
  // Standard error too: an assertion's message has nowhere to go, and the abort that follows says enough.
  if (::syscall(SYS_close_range, 2, ~0U, 0) != 0) return false;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's runtime starts a tracer at the end and reads files of its own: no filter can let it.
  return true;
#endif
  std::unique_ptr<void, FilterFree> filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
  if (!filter) return false;
  bool ok = true;
  const auto allow = [&](int call) { ok = ok && seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) == 0; };
  // The request in, the answer out: nothing else can be read or written.
  ok = ok && seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(read), 1, SCMP_A0(SCMP_CMP_EQ, STDIN_FILENO)) == 0;
  ok = ok &&
       seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(write), 1, SCMP_A0(SCMP_CMP_EQ, STDOUT_FILENO)) == 0;
  // An assertion's message to the closed standard error fails, and its abort ends the helper as a fault.
  ok = ok &&
       seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(write), 1, SCMP_A0(SCMP_CMP_EQ, STDERR_FILENO)) == 0;
  ok = ok &&
       seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(close), 1, SCMP_A0(SCMP_CMP_LE, STDOUT_FILENO)) == 0;
  // Memory, as malloc takes and gives it back.
  for (const int call :
       {SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(mprotect)})
    allow(call);
  // Ending, also by abort (which raises its signal against itself), and what signal handling needs on the way.
  for (const int call : {SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),
                         SCMP_SYS(rt_sigaction), SCMP_SYS(getpid), SCMP_SYS(gettid)})
    allow(call);
  // Signals reach this process alone: another of the same user is neither ended nor found. The kernel reads the ids
  // as 32-bit; so are they compared. The helper has one thread (the filter allows it no other), whose id is its own.
  const scmp_datum_t process = static_cast<scmp_datum_t>(::getpid());
  const scmp_datum_t thread = static_cast<scmp_datum_t>(::gettid());
  const auto towardsSelf = [&](int call, std::initializer_list<scmp_arg_cmp> ids) {
    ok = ok && seccomp_rule_add_array(filter.get(), SCMP_ACT_ALLOW, call, static_cast<unsigned>(ids.size()),
                                      ids.begin()) == 0;
  };
  towardsSelf(SCMP_SYS(kill), {SCMP_A0_32(SCMP_CMP_EQ, process)});
  towardsSelf(SCMP_SYS(rt_sigqueueinfo), {SCMP_A0_32(SCMP_CMP_EQ, process)});
  towardsSelf(SCMP_SYS(tkill), {SCMP_A0_32(SCMP_CMP_EQ, thread)});
  towardsSelf(SCMP_SYS(tgkill), {SCMP_A0_32(SCMP_CMP_EQ, process), SCMP_A1_32(SCMP_CMP_EQ, thread)});
  towardsSelf(SCMP_SYS(rt_tgsigqueueinfo), {SCMP_A0_32(SCMP_CMP_EQ, process), SCMP_A1_32(SCMP_CMP_EQ, thread)});
  for (const int call : alsoAllowed) allow(call);
  return ok && seccomp_load(filter.get()) == 0;
}

}  // namespace tolvanic
