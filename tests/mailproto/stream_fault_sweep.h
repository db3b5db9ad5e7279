#pragma once
// A client session against a memory stream that fails at its Nth read or Nth write, for every N in turn.

#include <gtest/gtest.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "async/manual_clock.h"
#include "coordinator_faces/mailbox_operation_failure_classification.h"
#include "support/memory_stream.h"
#include "support/run_coroutine.h"

namespace tolvanic {

struct SessionCall {
  std::string name;
  std::function<asio::awaitable<void>()> run;
  bool neverFails = false;  // best effort by contract (a disconnect): a fault in it is swallowed
};

// Makes a client on `executor` that opens its stream with `opener` and times itself with `clock`, and returns the
// session's calls in order (their captures keep the client alive).
using SessionFactory =
    std::function<std::vector<SessionCall>(asio::any_io_executor executor, MailStreamOpener opener, Sleeper& clock)>;

// Points a client's settings (ImapConnectionSettings, SmtpClientOptions) at a memory stream timed by `clock`;
// `host` only names the server, nothing is dialled.
template <typename Settings>
void useMemoryStream(Settings& settings, MailStreamOpener opener, Sleeper& clock, const std::string& host) {
  settings.host = host;
  settings.port = 1;
  settings.tlsServerName = host;
  settings.sleeper = &clock;
  settings.openStream = std::move(opener);
}

// Checks the error of a call: `struck` for the call the fault hit, otherwise for a later call.
using SessionErrorCheck = std::function<void(const std::exception_ptr& error, bool struck)>;

struct SessionRun {
  std::vector<std::exception_ptr> errors;  // per call; null when it passed
  std::vector<std::size_t> operations;     // reads and writes each call started
  std::vector<std::string> names;
  std::vector<bool> neverFails;
  std::optional<std::size_t> struckIn;  // the call during which the fault hit
  bool hung = false;
  bool workLeft = false;  // sleeps or handlers still pending after the session
  std::string peerFailures;
  std::string peerReport;
};

// Runs the whole session once on the manual clock, which nobody advances: every step must complete from the
// stream alone, so a call that waits for time or for bytes that cannot come is a hang.
inline SessionRun runSession(const ScriptedPeer::Script& script, std::optional<MemoryStreamPeer::Fault> fault,
                             const SessionFactory& factory) {
  ManualClock clock;
  MemoryStreamPeer peer(script, fault);
  asio::io_context io;
  SessionRun run;
  {
    auto calls = factory(io.get_executor(), peer.opener(), clock);
    run.errors.resize(calls.size());
    run.operations.resize(calls.size());
    for (const auto& call : calls) {
      run.names.push_back(call.name);
      run.neverFails.push_back(call.neverFails);
    }
    auto session = [&]() -> asio::awaitable<void> {
      for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::size_t before = peer.reads() + peer.writes();
        const bool faultedBefore = peer.faulted();
        try {
          co_await calls[i].run();
        } catch (...) {
          run.errors[i] = std::current_exception();
        }
        run.operations[i] = peer.reads() + peer.writes() - before;
        if (!faultedBefore && peer.faulted()) run.struckIn = i;
      }
    };
    try {
      runUntilQuiet(io, session);
    } catch (const HangError&) {
      run.hung = true;
      clock.advance(std::chrono::hours(24 * 365));  // lets the time-outs end what hung before the client goes
      do {
        io.restart();
      } while (io.poll() > 0);
    }
    run.workLeft = clock.sleeperCount() > 0;
    io.restart();
    io.poll();
    run.workLeft = run.workLeft || !io.stopped();
  }
  do {
    io.restart();
  } while (io.poll() > 0);
  run.peerFailures = peer.failures();
  run.peerReport = peer.report();
  return run;
}

// The session in full, then once with a fault at each read and once at each write until a run no longer reaches
// its fault: the call the fault hits fails once (`check` with struck = true), the calls before it pass, every later
// call fails at once without touching the stream (`check` with struck = false); each error counts as offline;
// nothing hangs and nothing stays pending.
inline void sweepStreamFaults(const ScriptedPeer::Script& script, const SessionFactory& factory,
                              const SessionErrorCheck& check) {
  {
    SCOPED_TRACE("no fault");
    auto run = runSession(script, std::nullopt, factory);
    EXPECT_FALSE(run.hung);
    EXPECT_FALSE(run.workLeft);
    EXPECT_EQ(run.peerReport, "");
    for (const auto& error : run.errors) EXPECT_FALSE(error);
  }
  for (auto on : {MemoryStreamPeer::Operation::read, MemoryStreamPeer::Operation::write}) {
    const std::string what = on == MemoryStreamPeer::Operation::read ? "read " : "write ";
    for (std::size_t index = 1;; ++index) {
      SCOPED_TRACE("fault at " + what + std::to_string(index));
      auto run = runSession(script, MemoryStreamPeer::Fault{on, index}, factory);
      EXPECT_FALSE(run.hung);
      EXPECT_FALSE(run.workLeft);
      EXPECT_EQ(run.peerFailures, "");
      if (!run.struckIn) {
        for (const auto& error : run.errors) EXPECT_FALSE(error);
        EXPECT_EQ(run.peerReport, "") << "no fault, yet the session stopped early";
        break;
      }
      for (std::size_t call = 0; call < run.errors.size(); ++call) {
        SCOPED_TRACE(run.names[call]);
        const auto& error = run.errors[call];
        if (call < *run.struckIn || run.neverFails[call]) {
          EXPECT_FALSE(error);
        } else {
          EXPECT_TRUE(error) << "the call passed after the connection broke";
        }
        if (call > *run.struckIn) {
          EXPECT_EQ(run.operations[call], 0u) << "a call after the failure used the stream";
        }
        if (!error) continue;
        check(error, call == *run.struckIn);
        EXPECT_EQ(rawText(classifyMailboxOperationFailure(error)), "offline");
      }
    }
  }
}

}  // namespace tolvanic
