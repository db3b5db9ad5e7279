/*
 * Tests the client side of the SOCKS5 handshake without a network, by handing server bytes to the
 * handshake object and comparing what it wants to send. A table of rows describes whole
 * conversations, and one helper plays a row in chunks and collects the outcome. Two tests share
 * that table, one giving the bytes in one piece and one splitting them in two at each offset, so
 * the result must not depend on how reads fall. The remaining tests check the greeting, an
 * incomplete reply, held bytes and input after a failure.
 */
#include "proxy/socks5_handshake.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvanic {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = SOCKS5UpstreamConnectorError::Kind;

// Takes ints so that values such as 0xFF and character literals can stand in one list without
// casts. Each is cut to its low 8 bits.
Bytes bytes(std::initializer_list<int> values) {
  Bytes result;
  for (int value : values) {
    result.push_back(static_cast<std::uint8_t>(value));
  }
  return result;
}

// The left side is taken by value, so chains such as kNoAuth + kReplyOkIPv4 build a new vector and
// leave the shared constants unchanged.
Bytes operator+(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

const Bytes kNoAuth = bytes({0x05, 0x00});
const Bytes kUserPass = bytes({0x05, 0x02});
const Bytes kAuthOk = bytes({0x01, 0x00});
const Bytes kReplyOkIPv4 = bytes({0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x1F, 0x90});

// One conversation and its expected result. A row without an expected error must end connected,
// and one with an error must end failed.
struct Row {
  std::string name;
  std::optional<SOCKS5Credentials> credentials;
  std::string targetHost;
  // Wider than a port so that -1 and 65536 reach the handshake unchanged and its own range check
  // is what rejects them.
  std::int64_t targetPort;
  Bytes server;        // everything the server sends
  Bytes expectedSent;  // everything the client sends after its greeting
  std::optional<SOCKS5UpstreamConnectorError> expectedError;
  // Server bytes that follow the complete reply and so belong to the target, not to the handshake.
  Bytes expectedHeld;
};

struct Outcome {
  Bytes sent;
  std::optional<SOCKS5UpstreamConnectorError> error;
  // Assigned only after the feeding loop, which ends normally or on the first error, so it is set
  // on both paths.
  SOCKS5HandshakeState state;
  Bytes held;
};

// Feeds `server` in chunks that end at the given offsets.
Outcome run(const Row& row, const std::vector<std::size_t>& cuts) {
  // The greeting is not requested here, which is why the expected bytes of a row start with the
  // message after it.
  SOCKS5Handshake handshake(row.targetHost, row.targetPort, row.credentials);
  Outcome outcome;
  std::size_t start = 0;
  std::vector<std::size_t> ends = cuts;
  // The end of the data is the last cut. With 12 server bytes, cuts of {5} give chunks of 5 and 7
  // bytes, and no cuts give one chunk of 12.
  ends.push_back(row.server.size());
  for (std::size_t end : ends) {
    try {
      // Output is appended to the same vector on each call, so bytes produced before a later throw
      // stay in the outcome. The refused authentication row relies on this: its user name message
      // is expected along with the error.
      handshake.receive(std::span(row.server.data() + start, end - start), outcome.sent);
    } catch (const SOCKS5UpstreamConnectorError& error) {
      // Feeding stops at the first error. What happens to input after a failure has its own test.
      outcome.error = error;
      break;
    }
    start = end;
  }
  outcome.state = handshake.state();
  // Taken after a failure too, where the rows expect nothing to be held.
  outcome.held = handshake.takeHeldBytes();
  return outcome;
}

// The table is built on the first call and shared by both tests that walk it, so they must not
// change it.
const std::vector<Row>& rows() {
  // Ports in the expected requests are big-endian: 993 is 0x03E1, 143 is 0x008F and 25 is 0x0019.
  // A domain target carries its length first, 0x0C for the 12 characters of mail.example. Rows
  // with a bad port or an overlong host still let the server accept the method, then expect no
  // bytes sent, so the target is checked before any part of the request goes out. The 256-byte
  // user name and password rows expect the same, because their length field is a single byte with
  // a maximum of 255.
  static const std::vector<Row> table = {
      {"ipv4 target, no credentials",
       std::nullopt,
       "192.0.2.10",
       993,
       kNoAuth + kReplyOkIPv4,
       bytes({0x05, 0x01, 0x00, 0x01, 0xC0, 0x00, 0x02, 0x0A, 0x03, 0xE1}),
       std::nullopt,
       {}},
      {"domain target of 12 characters",
       std::nullopt,
       "mail.example",
       25,
       kNoAuth + kReplyOkIPv4,
       bytes({0x05, 0x01, 0x00, 0x03, 0x0C}) + text("mail.example") + bytes({0x00, 0x19}),
       std::nullopt,
       {}},
      {"port 0 is sent as 00 00",
       std::nullopt,
       "10.0.0.1",
       0,
       kNoAuth + kReplyOkIPv4,
       bytes({0x05, 0x01, 0x00, 0x01, 10, 0, 0, 1, 0x00, 0x00}),
       std::nullopt,
       {}},
      {"credentials offered, server picks no authentication",
       SOCKS5Credentials{"u", "p"},
       "10.0.0.1",
       143,
       kNoAuth + kReplyOkIPv4,
       bytes({0x05, 0x01, 0x00, 0x01, 10, 0, 0, 1, 0x00, 0x8F}),
       std::nullopt,
       {}},
      {"user name and password",
       SOCKS5Credentials{"alice", "secret"},
       "10.0.0.1",
       143,
       kUserPass + kAuthOk + kReplyOkIPv4,
       bytes({0x01, 0x05}) + text("alice") + bytes({0x06}) + text("secret") +
           bytes({0x05, 0x01, 0x00, 0x01, 10, 0, 0, 1, 0x00, 0x8F}),
       std::nullopt,
       {}},
      {"empty user name and password",
       SOCKS5Credentials{"", ""},
       "10.0.0.1",
       143,
       kUserPass + kAuthOk + kReplyOkIPv4,
       bytes({0x01, 0x00, 0x00, 0x05, 0x01, 0x00, 0x01, 10, 0, 0, 1, 0x00, 0x8F}),
       std::nullopt,
       {}},
      {"target bytes with the reply are held", std::nullopt, "10.0.0.1", 143,
       kNoAuth + kReplyOkIPv4 + text("* OK ready\r\n"), bytes({0x05, 0x01, 0x00, 0x01, 10, 0, 0, 1, 0x00, 0x8F}),
       std::nullopt, text("* OK ready\r\n")},
      {"reply with a domain address of 10 bytes", std::nullopt, "10.0.0.1", 143,
       kNoAuth + bytes({0x05, 0x00, 0x00, 0x03, 10}) + text("abcdefghij") + bytes({0x00, 0x50}) + text("X"),
       bytes({0x05, 0x01, 0x00, 0x01, 10, 0, 0, 1, 0x00, 0x8F}), std::nullopt, text("X")},
      {"reply with an IPv6 address",
       std::nullopt,
       "10.0.0.1",
       143,
       kNoAuth + bytes({0x05, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x50}),
       bytes({0x05, 0x01, 0x00, 0x01, 10, 0, 0, 1, 0x00, 0x8F}),
       std::nullopt,
       {}},
      {"no credentials, server asks for them",
       std::nullopt,
       "10.0.0.1",
       143,
       kUserPass,
       {},
       SOCKS5UpstreamConnectorError(Kind::invalidMethodSelection),
       {}},
      {"no acceptable method",
       SOCKS5Credentials{"u", "p"},
       "10.0.0.1",
       143,
       bytes({0x05, 0xFF}),
       {},
       SOCKS5UpstreamConnectorError(Kind::invalidMethodSelection),
       {}},
      {"method selection of version 4",
       std::nullopt,
       "10.0.0.1",
       143,
       bytes({0x04, 0x00}),
       {},
       SOCKS5UpstreamConnectorError(Kind::invalidMethodSelection),
       {}},
      {"user name of 256 bytes is not sent",
       SOCKS5Credentials{std::string(256, 'u'), "p"},
       "10.0.0.1",
       143,
       kUserPass,
       {},
       SOCKS5UpstreamConnectorError(Kind::authenticationRejected),
       {}},
      {"password of 256 bytes is not sent",
       SOCKS5Credentials{"u", std::string(256, 'p')},
       "10.0.0.1",
       143,
       kUserPass,
       {},
       SOCKS5UpstreamConnectorError(Kind::authenticationRejected),
       {}},
      {"authentication refused",
       SOCKS5Credentials{"u", "p"},
       "10.0.0.1",
       143,
       kUserPass + bytes({0x01, 0x01}),
       bytes({0x01, 0x01, 'u', 0x01, 'p'}),
       SOCKS5UpstreamConnectorError(Kind::authenticationRejected),
       {}},
      {"authentication reply of version 5",
       SOCKS5Credentials{"u", "p"},
       "10.0.0.1",
       143,
       kUserPass + bytes({0x05, 0x00}),
       bytes({0x01, 0x01, 'u', 0x01, 'p'}),
       SOCKS5UpstreamConnectorError(Kind::invalidAuthReply),
       {}},
      {"port 65536",
       std::nullopt,
       "10.0.0.1",
       65536,
       kNoAuth,
       {},
       SOCKS5UpstreamConnectorError::invalidTargetPort(65536),
       {}},
      {"port -1", std::nullopt, "10.0.0.1", -1, kNoAuth, {}, SOCKS5UpstreamConnectorError::invalidTargetPort(-1), {}},
      {"host name of 256 bytes",
       std::nullopt,
       std::string(256, 'h'),
       143,
       kNoAuth,
       {},
       SOCKS5UpstreamConnectorError::targetHostTooLong(std::string(256, 'h')),
       {}},
      {"connect refused with REP 5",
       std::nullopt,
       "10.0.0.1",
       143,
       kNoAuth + bytes({0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0}),
       bytes({0x05, 0x01, 0x00, 0x01, 10, 0, 0, 1, 0x00, 0x8F}),
       SOCKS5UpstreamConnectorError::connectRejected(5),
       {}},
      {"reply of version 4",
       std::nullopt,
       "10.0.0.1",
       143,
       kNoAuth + bytes({0x04, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0}),
       bytes({0x05, 0x01, 0x00, 0x01, 10, 0, 0, 1, 0x00, 0x8F}),
       SOCKS5UpstreamConnectorError(Kind::invalidResponse),
       {}},
      {"reply with address type 2 fails at 5 bytes",
       std::nullopt,
       "10.0.0.1",
       143,
       kNoAuth + bytes({0x05, 0x00, 0x00, 0x02, 0x00}),
       bytes({0x05, 0x01, 0x00, 0x01, 10, 0, 0, 1, 0x00, 0x8F}),
       SOCKS5UpstreamConnectorError(Kind::invalidResponse),
       {}},
  };
  return table;
}

// The second byte counts the methods that follow: one (0x00) without credentials, two (0x00 and
// 0x02) with them. No authentication stays on offer in both cases, so a server may still pick it.
TEST(SOCKS5Handshake, GreetingOffersUserNamePasswordOnlyWithCredentials) {
  EXPECT_EQ(SOCKS5Handshake("h", 1, std::nullopt).greeting(), bytes({0x05, 0x01, 0x00}));
  EXPECT_EQ(SOCKS5Handshake("h", 1, SOCKS5Credentials{"u", "p"}).greeting(), bytes({0x05, 0x02, 0x00, 0x02}));
}

TEST(SOCKS5Handshake, ServerBytesInOneRead) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    Outcome outcome = run(row, {});
    EXPECT_EQ(outcome.sent, row.expectedSent);
    EXPECT_EQ(outcome.error, row.expectedError);
    // The final state follows from the expected error, so a row does not need to name it.
    EXPECT_EQ(outcome.state, row.expectedError ? SOCKS5HandshakeState::failed : SOCKS5HandshakeState::connected);
    EXPECT_EQ(outcome.held, row.expectedHeld);
  }
}

// Catches a parser that assumes a message arrives whole, or that loses its partial input between
// calls.
TEST(SOCKS5Handshake, ServerBytesSplitAtEveryOffset) {
  for (const auto& row : rows()) {
    // Starts at 1 and stops before the size so that neither chunk is empty. The 12 bytes of
    // kNoAuth + kReplyOkIPv4 give 11 splits.
    for (std::size_t cut = 1; cut < row.server.size(); ++cut) {
      SCOPED_TRACE(row.name + ", split at " + std::to_string(cut));
      Outcome outcome = run(row, {cut});
      EXPECT_EQ(outcome.sent, row.expectedSent);
      EXPECT_EQ(outcome.error, row.expectedError);
      EXPECT_EQ(outcome.held, row.expectedHeld);
    }
  }
}

TEST(SOCKS5Handshake, IncompleteReplyWaitsForEveryByte) {
  // ATYP 3 with LEN 10 needs 4 + 1 + 10 + 2 = 17 bytes.
  SOCKS5Handshake handshake("10.0.0.1", 143, std::nullopt);
  Bytes sent;
  // The method selection is consumed first, so the reply below starts on a fresh message.
  handshake.receive(kNoAuth, sent);
  Bytes reply = bytes({0x05, 0x00, 0x00, 0x03, 10}) + text("abcdefghij") + bytes({0x00, 0x50});
  ASSERT_EQ(reply.size(), 17u);
  // One byte short, the second port byte is still missing. Being connected here would let that
  // byte pass as the first one from the target.
  handshake.receive(std::span(reply.data(), 16), sent);
  EXPECT_EQ(handshake.state(), SOCKS5HandshakeState::waitingForConnectReply);
  handshake.receive(std::span(reply.data() + 16, 1), sent);
  EXPECT_EQ(handshake.state(), SOCKS5HandshakeState::connected);
  EXPECT_TRUE(handshake.takeHeldBytes().empty());
}

// Target bytes can arrive in the same read as the reply or in a later one, and both must come out
// in order of arrival.
TEST(SOCKS5Handshake, BytesAfterConnectAreHeldInOrderUntilTaken) {
  SOCKS5Handshake handshake("10.0.0.1", 143, std::nullopt);
  Bytes sent;
  handshake.receive(kNoAuth + kReplyOkIPv4 + text("one "), sent);
  handshake.receive(text("two"), sent);
  EXPECT_EQ(handshake.takeHeldBytes(), text("one two"));
  // Taking empties the buffer, so the same bytes cannot be delivered twice.
  EXPECT_TRUE(handshake.takeHeldBytes().empty());
}

TEST(SOCKS5Handshake, BytesAfterFailureAreIgnored) {
  SOCKS5Handshake handshake("10.0.0.1", 143, std::nullopt);
  Bytes sent;
  EXPECT_THROW(handshake.receive(bytes({0x05, 0xFF}), sent), SOCKS5UpstreamConnectorError);
  // This input would complete a fresh handshake. After the failure it must neither throw again nor
  // revive the connection.
  EXPECT_NO_THROW(handshake.receive(kNoAuth + kReplyOkIPv4, sent));
  EXPECT_EQ(handshake.state(), SOCKS5HandshakeState::failed);
  // No request was written in answer to the late method selection.
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace tolvanic
