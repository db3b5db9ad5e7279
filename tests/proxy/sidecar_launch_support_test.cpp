/*
 * Checks the helpers around launching a proxy engine: finding its executable, reading its
 * configuration and log, probing its ports and listing its processes. The text parsers run over
 * tables of input and expected result, with the input printed on failure. The probes are
 * coroutines run on an event loop thread against scripted loopback servers. Their timeouts follow
 * a manual clock, so a test decides when time passes and must wait for a sleep to be pending
 * before it advances.
 */
#include "proxy/sidecar_launch_support.h"

#include "proxy/loopback_http_get.h"

#include "async/manual_clock.h"
#include "proxy/mihomo_locator.h"
#include "proxy/orphan_processes.h"
#include "proxy/private_files.h"
#include "proxy/sidecar_test_support.h"
#include "support/ports.h"
#include "support/recording_http_server.h"
#include "support/run_coroutine.h"
#include "support/scripted_peer.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tolvanic {
namespace {

namespace fs = std::filesystem;

// The key has to start in the first column. The twenty-digit value is past the largest
// std::int64_t, 9223372036854775807, and gives no port instead of a wrapped one.
TEST(ReadMixedPort, FindsOnlyALineLeadingKeyFollowedByDigits) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> rows = {
      {"mixed-port: 20001\nmode: rule", 20001},
      {"mode: rule\nmixed-port:20003", 20003},  // no space after the colon
      {"mixed-port:\t 7890", 7890},
      {"mixed-port:\n20005", 20005},          // white space includes line breaks
      {"  mixed-port: 20001", std::nullopt},  // indented
      {"# mixed-port: 1\nmixed-port: 2", 2},
      {"socks-port: 20001", std::nullopt},
      {"mixed-port: abc\nmixed-port: 9", 9},               // the first line that matches
      {"mixed-port: 99999999999999999999", std::nullopt},  // does not fit
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(readMixedPort(text), expected) << text;
}

// Normalising serves the comparison: "/data/./x" equals "/data/x", so nothing is added and the old
// spelling stays. In the third row the empty entries of "::/a" and the empty addition are dropped,
// and "/b/" repeats "/b", which leaves "/a:/b". A variable with no folder left is removed
// altogether.
TEST(EnvironmentWithSafePaths, AppendsNormalisedNewFoldersAndKeepsEverythingElse) {
  struct Row {
    std::vector<std::string> environment;
    std::vector<std::string> additional;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {{"HOME=/root"}, {"/data/proxy-profiles/"}, {"HOME=/root", "SAFE_PATHS=/data/proxy-profiles"}},
      {{"SAFE_PATHS=/a:/data/./x"}, {"/data/x"}, {"SAFE_PATHS=/a:/data/./x"}},  // already there once normalised
      {{"SAFE_PATHS=::/a"}, {"", "/b", "/b/"}, {"SAFE_PATHS=/a:/b"}},
      {{"SAFE_PATHS="}, {}, {}},
      {{"PATH=/bin"}, {}, {"PATH=/bin"}},
  };
  for (const auto& row : rows) EXPECT_EQ(environmentWithSafePaths(row.environment, row.additional), row.expected);
}

// The keys may come in either order and in either quoting style. Port 85536 must be refused by
// range: cut to 16 bits it would become 85536 - 65536 = 20000, a valid port of something else.
TEST(ReadEngineController, TakesTheLoopbackControllerAndItsSecretFromTheYaml) {
  const std::vector<std::pair<std::string, std::optional<EngineController>>> rows = {
      {"mixed-port: 1\nexternal-controller: 127.0.0.1:41234\nsecret: \"s3cret\"", EngineController{41234, "s3cret"}},
      {"mixed-port: 1\nexternal-controller: 127.0.0.1:41234", EngineController{41234, ""}},  // no secret: none sent
      {"mixed-port: 1\nsecret: \"it's \\\"q\\\"\"\nexternal-controller: '127.0.0.1:2'",
       EngineController{2, "it's \"q\""}},
      {"mixed-port: 1", std::nullopt},
      {"mixed-port: 1\nexternal-controller: 0.0.0.0:41234", std::nullopt},  // never asked anywhere but loopback
      {"mixed-port: 1\nexternal-controller: 127.0.0.1:", std::nullopt},
      {"mixed-port: 1\nexternal-controller: 127.0.0.1:0", std::nullopt},
      {"mixed-port: 1\nexternal-controller: 127.0.0.1:85536", std::nullopt},
      {"mixed-port: 1\nexternal-controller: 127.0.0.1:9090x", std::nullopt},
      {"mixed-port: 1\nexternal-controller: [127.0.0.1:1]", std::nullopt},
      {"mixed-port: [1\n", std::nullopt},  // not YAML
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(readEngineController(text), expected) << text;
}

// The engine's own words for a listener it cannot open: which port each line names.
TEST(PortsLoggedAsTaken, ReadsThePortOfEveryListenerTheEngineCouldNotBind) {
  // Ports come back in the order of the log lines, and a line saying that a listener is up adds
  // none. A bind failure whose port cannot be read still counts, as 0, so the caller can tell it
  // from a log without failures, which gives an empty list. For "[::1]:7890" the port is what
  // follows the last colon.
  const std::vector<std::pair<std::string, std::vector<NetworkPort>>> rows = {
      {"time=\"t\" level=error msg=\"Start Mixed(http+socks) server error: listen tcp 127.0.0.1:20001: bind: address "
       "already in use\"",
       {20001}},
      {"level=info msg=\"Start initial configuration in progress\"\nlevel=error msg=\"External controller listen "
       "error: listen tcp 127.0.0.1:41234: bind: address already in use\"\nlevel=info msg=\"Mixed(http+socks) proxy "
       "listening at: 127.0.0.1:20001\"",
       {41234}},
      {"msg=\"External controller listen error: listen tcp 127.0.0.1:41234: bind: address already in use\"\nmsg=\"Start "
       "Mixed(http+socks) server error: listen tcp 127.0.0.1:20001: bind: address already in use\"",
       {41234, 20001}},
      {"listen tcp [::1]:7890: bind: address already in use", {7890}},
      {"bind: address already in use", {0}},                          // no address named
      {"listen tcp 127.0.0.1:x: bind: address already in use", {0}},  // none that can be read
      {"level=info msg=\"RESTful API listening at: 127.0.0.1:41234\"", {}},
      {"", {}},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(portsLoggedAsTaken(text), expected) << text;
}

TEST(ProbeEngineController, TrueOnlyWhenTheControllerNamesTheMixedPortAsItsOwn) {
  using testing::RecordingHttpServer;
  struct Row {
    const char* name;
    RecordingHttpServer::Reply reply;
    bool ready;
  };
  // The port has to be a JSON number equal to the one asked about, so 0, 20003 and the text
  // "20001" all fail. In the chunked row the size 14 is hexadecimal, 20 bytes, the exact length of
  // {"mixed-port":20001}.
  const std::vector<Row> rows = {
      {"its listener is on the port", {200, R"({"port":0,"mixed-port":20001,"mode":"rule"})"}, true},
      {"no listener (yet, or its bind failed)", {200, R"({"port":0,"mixed-port":0})"}, false},
      {"a listener on another port", {200, R"({"mixed-port":20003})"}, false},
      {"the port as text", {200, R"({"mixed-port":"20001"})"}, false},
      {"not the secret it knows", {401, R"({"message":"Unauthorized"})"}, false},
      {"not JSON", {200, "mixed-port: 20001"}, false},
      {"its length told by the connection's end", {200, R"({"mixed-port":20001})", {}, false}, true},
      {"in chunks",
       {200, "14\r\n{\"mixed-port\":20001}\r\n0\r\n\r\n", {}, false, {}, "Transfer-Encoding: chunked\r\n"},
       true},
      {"a chunk larger than any answer",
       {200, "FFFFFFFFFFFFFFFF\r\n{}\r\n0\r\n\r\n", {}, false, {}, "Transfer-Encoding: chunked\r\n"},
       false},
  };
  testing::EventLoopThread loop;
  // Not advanced in this test, so a slow machine cannot turn a ready controller into a timeout.
  ManualClock clock;
  const CancellationToken never;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingHttpServer controller(row.reply);
    EXPECT_EQ(loop.run(probeEngineController({controller.port(), "s3cret"}, 20001, clock, never)), row.ready);
    // One request for each probe: a bad answer is reported at once, and trying again is left to
    // the caller.
    ASSERT_EQ(controller.requests().size(), 1u);
    EXPECT_EQ(controller.requests()[0].requestLine, "GET /configs HTTP/1.1");
    EXPECT_EQ(controller.requests()[0].headers.at("authorization"), "Bearer s3cret");
  }
  // A refused connection is an ordinary false and not an exception, as it is what an engine still
  // starting looks like.
  const ClosedLoopbackPort closed;
  EXPECT_FALSE(loop.run(probeEngineController({closed.port(), "s3cret"}, 20001, clock, never)));
}

TEST(ProbeEngineController, AControllerThatDoesNotAnswerWithinItsTimeOnTheSleeperFailsTheProbe) {
  using testing::RecordingHttpServer;
  testing::EventLoopThread loop;
  ManualClock clock;
  // The reply itself would pass the probe, so a false can come only from the time limit.
  RecordingHttpServer stalled({200, R"({"mixed-port":20001})", std::chrono::hours(1)});
  const CancellationToken never;
  // Started without waiting, because this thread has to move the clock while the probe is held up.
  auto probe = startOn(loop.executor(), probeEngineController({stalled.port(), "s"}, 20001, clock, never));
  // The sleep must be registered before time moves. Advancing earlier would set its deadline one
  // second after the new time, and the probe would not end.
  ASSERT_TRUE(clock.waitForSleepDueIn(std::chrono::seconds(1)));
  clock.advance(std::chrono::seconds(1));
  EXPECT_FALSE(resultWithin(std::move(probe), std::chrono::seconds(10)));
}

// Content-Length 2 with four bytes present gives "bo"; with too few bytes there is no response at
// all. In the chunked row, sizes 4 and A (10) join into the 14 bytes {"a":123456789, and the
// extension after the semicolon is ignored. A 64-bit FFFFFFFFFFFFFFFF plus 2 for the line end
// wraps to 1, and ...FFFE plus 2 wraps to 0, so a bounds check made after the addition would let
// both through.
TEST(ParseHttpResponse, TakesTheStatusAndTheWholeBodyHoweverItsEndIsTold) {
  const std::vector<std::pair<std::string, std::optional<LoopbackHttpResponse>>> rows = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody", LoopbackHttpResponse{200, "body"}},
      {"HTTP/1.1 200 OK\r\ncontent-length:2\r\n\r\nbody", LoopbackHttpResponse{200, "bo"}},
      {"HTTP/1.0 401 Unauthorized\r\n\r\n{}", LoopbackHttpResponse{401, "{}"}},  // to the connection's end
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{\"a\"\r\nA;x=1\r\n:123456789\r\n0\r\n\r\n",
       LoopbackHttpResponse{200, "{\"a\":123456789"}},
      {"HTTP/1.1 204\r\n\r\n", LoopbackHttpResponse{204, ""}},                               // no reason phrase
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nbody", std::nullopt},                    // cut short
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n", std::nullopt},  // no last chunk
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nz\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", std::nullopt},  // no end of head
      {"HTTP/2 200\r\n\r\n", std::nullopt},
      {"SSH-2.0-OpenSSH\r\n\r\n", std::nullopt},
      {"HTTP/1.1 2000 OK\r\n\r\n", std::nullopt},
      {"HTTP/1.1 -04 OK\r\n\r\n", std::nullopt},  // digits only
      {"HTTP/1.1 +04 OK\r\n\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n", std::nullopt},  // past std::size_t
      // Chunk sizes that wrap when the line end after them is added.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\n{}\r\n0\r\n\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffe\r\n{}\r\n0\r\n\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n{}\r\n0\r\n\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n{}\r\n0\r\n\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [raw, expected] : rows) EXPECT_EQ(parseHttpResponse(raw), expected) << raw;
}

using socks5_bytes::of;

// Put after the expected greeting, this leaves the probe waiting for a reply that does not come.
const ScriptedPeer::Step kHang{ScriptedPeer::Step::Kind::hang, {}, {}};

// The greeting 5, 1, 0 means SOCKS version 5, one method offered, no authentication. The one
// accepted answer is 5, 0, the same version and that method chosen.
TEST(ProbeSOCKS5, TrueOnlyForTheGreetingAnsweredWithNoAuthentication) {
  struct Row {
    ScriptedPeer::Script script;
    bool ready;
  };
  const std::vector<Row> rows = {
      {{ScriptedPeer::expect(of({5, 1, 0})), ScriptedPeer::send(of({5, 0}))}, true},
      {{ScriptedPeer::expect(of({5, 1, 0})), ScriptedPeer::send(of({5, 0xFF}))}, false},  // no method acceptable
      {{ScriptedPeer::expect(of({5, 1, 0})), ScriptedPeer::send(of({4, 0}))}, false},     // not SOCKS5
      {{ScriptedPeer::expect(of({5, 1, 0})), ScriptedPeer::close()}, false},              // closed unanswered
  };
  testing::EventLoopThread loop;
  // Stays still, so each false here comes from the peer's answer or the refused connection and not
  // from a timeout.
  ManualClock clock;
  const CancellationToken never;
  for (const auto& row : rows) {
    ScriptedPeer peer(row.script);
    EXPECT_EQ(loop.run(probeSOCKS5(peer.port(), clock, never)), row.ready);
    EXPECT_EQ(peer.waitDone(), "");
  }
  const ClosedLoopbackPort closed;
  EXPECT_FALSE(loop.run(probeSOCKS5(closed.port(), clock, never)));  // nothing listens
}

TEST(ProbeSOCKS5, AStepUnansweredForItsTimeOnTheSleeperFailsTheProbe) {
  testing::EventLoopThread loop;
  ManualClock clock;
  ScriptedPeer peer({ScriptedPeer::expect(of({5, 1, 0})), kHang});
  const CancellationToken never;
  auto probe = startOn(loop.executor(), probeSOCKS5(peer.port(), clock, never));
  // Once the greeting has been taken, what remains unanswered is the wait for the reply, the step
  // under test.
  ASSERT_TRUE(peer.waitForSteps(1));
  ASSERT_TRUE(clock.waitForSleepDueIn(std::chrono::milliseconds(150)));
  // The pending sleep may still be the greeting's, which ended: firing it changes nothing. Time moves only in whole
  // steps until the unanswered one gives up.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The zero wait merely polls the probe. The real-time limit ends the loop if the probe never
  // gives up, and the check after it then fails instead of hanging.
  while (probe.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < giveUp) {
    // Waits up to 10 ms of real time for a sleep due in 150 ms. If none is pending the clock stays
    // put and the loop looks again.
    if (clock.waitForSleepDueIn(std::chrono::milliseconds(150), std::chrono::milliseconds(10)))
      clock.advance(std::chrono::milliseconds(150));
  }
  EXPECT_FALSE(resultWithin(std::move(probe), std::chrono::seconds(1)));
}

// Cancellation surfaces as an exception, so a caller can tell it from a port that is not ready.
// The clock does not move, which leaves cancelling as the one way for this probe to end.
TEST(ProbeSOCKS5, ACancelledProbeThrowsCancellation) {
  testing::EventLoopThread loop;
  ManualClock clock;
  ScriptedPeer peer({ScriptedPeer::expect(of({5, 1, 0})), kHang});
  CancellationSource source;
  auto probe = startOn(loop.executor(), probeSOCKS5(peer.port(), clock, source.token()));
  // Makes the cancellation arrive while the probe is waiting for the reply, not before it has
  // begun.
  ASSERT_TRUE(peer.waitForSteps(1));
  source.cancel();
  EXPECT_THROW(resultWithin(std::move(probe), std::chrono::seconds(10)), CancellationError);
}

// The path is matched as plain text anywhere in the line, so 9001 is kept although it is a tail on
// a longer file name. A returned process therefore mentions the configuration but need not be the
// engine. "x13" is dropped as it is not a number.
TEST(ProcessListing, KeepsNumericFirstFieldsOfLinesMentioningThePath) {
  std::string listing =
      "    1 /sbin/init\n"
      "  812 /opt/tolvanic/mihomo -d /r/sidecars/A-mihomo -f /r/A-mihomo.yaml\n"
      "  x13 /opt/tolvanic/mihomo -f /r/A-mihomo.yaml\n"
      "\n"
      " 9001 tail -f /r/A-mihomo.yaml.pid\n"
      "  77 vim /r/B-mihomo.yaml\n";
  EXPECT_EQ(processIDsInListing(listing, "/r/A-mihomo.yaml"), (std::vector<pid_t>{812, 9001}));
}

TEST(ProcessListing, FindsARunningProcessByAPathInItsCommandLine) {
  TempDir temp;
  auto marker = (temp.path() / "X-mihomo.yaml").string();
  // The argument after the script becomes the shell's $0: it has no effect on the script but shows
  // in the command line. The trailing "true" keeps the shell from replacing itself with sleep,
  // which would lose the marker.
  ServerProcess process({"/bin/sh", {"-c", "sleep 30; true", marker}, {}, {}, temp.path(), "marked"});
  testing::EventLoopThread loop;
  // Exactly one process may match: the sleep child does not carry the marker, and the helper must
  // not report a process of its own.
  EXPECT_EQ(loop.run(processIDsUsingConfig(marker)), std::vector<pid_t>{process.pid()});
}

TEST(MihomoLocator, TakesTheFirstExecutableFileAndNeverARelativePath) {
  TempDir temp;
  auto folder = temp.path() / "folder";
  fs::create_directories(folder);
  auto plain = temp.path() / "plain";
  testing::writeText(plain, "not a program");
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  auto engine = temp.path() / "mihomo";
  testing::writeText(engine, "#!/bin/sh\n");
  fs::permissions(engine, fs::perms::owner_all);
  auto previous = fs::current_path();
  // The current folder belongs to the whole process, so it is put back at the end, before the
  // temporary folder is removed.
  fs::current_path(temp.path());  // a planted "mihomo" right here must not be picked up

  // Each entry ahead of the engine fails for its own reason: a relative path, a folder, a file
  // without execute permission and a missing file.
  MihomoLocator locator{
      {"mihomo", folder.string(), plain.string(), (temp.path() / "missing").string(), engine.string()}};
  EXPECT_EQ(locator.locate(), engine.string());
  // Both spellings lead to a real executable in the current folder, so it is their being relative
  // that rules them out.
  EXPECT_THROW((MihomoLocator{{"mihomo", "./mihomo"}}.locate()), MihomoLocatorError);
  fs::current_path(previous);
}

// The engine is not shipped: the error tells the user every place they can put it, and none they cannot.
TEST(MihomoLocator, NotFoundNamesTheEngineAndEveryPlaceItLooked) {
  const std::string libexec = "/opt/tolvanic/libexec/tolvanic/mihomo";
  const std::string beside = "/opt/tolvanic/bin/mihomo";
  try {
    // The bare name is skipped without being searched, so it appears neither in searchedPaths()
    // nor in the message.
    MihomoLocator{{"mihomo", libexec, beside}}.locate();
    FAIL() << "found an engine";
  } catch (const MihomoLocatorError& error) {
    EXPECT_EQ(error.searchedPaths(), (std::vector<std::string>{libexec, beside}));
    EXPECT_EQ(std::string(error.what()),
              "The Clash-compatible proxy engine (mihomo) was not found. Tolvanic does not include it: install "
              "mihomo and place its executable at " +
                  libexec + " or " + beside + ".");
  }
}

// Two places are derived from the application's own path: /usr/bin/tolvanic gives
// /usr/libexec/tolvanic/mihomo, through the parent of its folder, and then /usr/bin/mihomo. An
// absolute setting goes ahead of both.
TEST(MihomoLocator, DefaultPathsAreTheSettingThenBesideTheApplication) {
  EXPECT_EQ(MihomoLocator::defaultSearchPaths(std::string("/etc/engine/mihomo"), "/usr/bin/tolvanic"),
            (std::vector<std::string>{"/etc/engine/mihomo", "/usr/libexec/tolvanic/mihomo", "/usr/bin/mihomo"}));
  // A relative setting would depend on the current folder: ignored.
  EXPECT_EQ(MihomoLocator::defaultSearchPaths(std::string("Resources/mihomo"), "/opt/t/bin/tolvanic"),
            (std::vector<std::string>{"/opt/t/libexec/tolvanic/mihomo", "/opt/t/bin/mihomo"}));
}

TEST(ReadFileTail, ReturnsTheLastBytesWithACutCharacterReplaced) {
  TempDir temp;
  auto log = temp.path() / "engine.log";
  // The log does not exist yet, and a missing file reads as empty text instead of an error.
  EXPECT_EQ(readFileTail(log, 4096), "");
  testing::writeText(log, "ab\xC3\xA9z");  // "abéz": the last 2 bytes cut "é" in half
  // The last two bytes are A9 and z. A9 alone is not valid UTF-8 and becomes U+FFFD, which takes
  // three bytes, so the result can be longer than the limit: 4 bytes for a limit of 2.
  EXPECT_EQ(readFileTail(log, 2), "\xEF\xBF\xBDz");
  // A limit beyond the file's 5 bytes returns it whole, with nothing cut or replaced.
  EXPECT_EQ(readFileTail(log, 4096), "ab\xC3\xA9z");
}

}  // namespace
}  // namespace tolvanic
