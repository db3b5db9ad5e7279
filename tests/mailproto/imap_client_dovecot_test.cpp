/*
 * Runs ImapClient against a real Dovecot server and checks discovery, both TLS modes and the kinds
 * of failure reported. The fixture creates a certificate authority and a server with a certificate
 * for imap.test, and `settings` derives matching client settings from them. Each test drives
 * connect, then login, then further commands inside one coroutine.
 */
#include "mailproto/imap_client.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "imap_test_util.h"
#include "mailproto/imap_mailbox_name.h"
#include "support/dovecot_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace tolvanic {
namespace {

const ImapIdParameters kId = {{"name", "Tolvanic"}, {"version", "1.0"}, {"vendor", "Tolvanic"}};

class ImapClientDovecotTest : public ::testing::Test {
 protected:
  ImapClientDovecotTest() : ca_(dir_.path() / "ca"), dovecot_(dir_.path() / "dovecot", ca_.issue({"imap.test"})) {}

  ImapConnectionSettings settings(ImapTransportMode mode, std::string tlsServerName = "imap.test") const {
    ImapConnectionSettings s;
    s.host = "127.0.0.1";
    // Only implicit TLS has a port of its own; STARTTLS and plain connections both begin
    // unencrypted on the ordinary one.
    s.port = mode == ImapTransportMode::implicitTls ? dovecot_.imapsPort() : dovecot_.imapPort();
    s.mode = mode;
    // The certificate is issued for a name while the client dials an address, so the name to
    // verify is passed separately. A test gives another name here to provoke a mismatch.
    s.tlsServerName = std::move(tlsServerName);
    s.extraCaFile = ca_.caCertificatePath();
    return s;
  }

  // Returns the kind of the ImapError and keeps its text in `lastMessage_`, which each later
  // failure overwrites. Exceptions of other types pass through to the test.
  ImapErrorKind failureOf(ImapConnectionSettings s, std::string password) {
    try {
      runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto client = ImapClient::create(ex, s);
        co_await client->connect();
        co_await client->login(dovecot_.user(), password, kId);
      });
    } catch (const ImapError& e) {
      lastMessage_ = e.what();
      return e.kind();
    }
    ADD_FAILURE() << "no failure";
    // Reached only when the login succeeded. No caller expects this kind, so the comparison there
    // fails as well.
    return ImapErrorKind::parseError;
  }

  // The order matters: the authority writes into the directory and the server needs a certificate
  // from the authority. Destruction runs the other way, so the directory goes last.
  TempDir dir_;
  TestCertificateAuthority ca_;
  DovecotServer dovecot_;
  std::string lastMessage_;
};

// Carries the results out of the coroutine so they can be checked afterwards: the ASSERT macros
// contain a plain return, which a coroutine may not have.
struct Discovery {
  std::vector<std::string> capabilities;
  ImapNamespaceData namespaces;
  std::vector<ImapMailboxListing> listings;
  ImapMailboxCounts counts;
  ImapSelectedMailbox inbox;
};

// The pointer refers into `d` and is valid only while its listings stay unchanged; null means that
// no such name was listed.
const ImapMailboxListing* findListing(const Discovery& d, const std::string& display) {
  for (const auto& l : d.listings)
    if (l.displayName == display) return &l;
  return nullptr;
}

TEST_F(ImapClientDovecotTest, DiscoversMailboxesOverImplicitTls) {
  const std::string nonAscii = "Entwürfe/已发送";
  Discovery d = runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<Discovery> {
    Discovery out;
    auto client = ImapClient::create(ex, settings(ImapTransportMode::implicitTls));
    co_await client->connect();
    co_await client->login(dovecot_.user(), dovecot_.password(), kId);
    out.capabilities = co_await client->capabilities();
    out.namespaces = co_await client->namespaces();
    // The name goes out in its encoded form, while the listing is later looked up by the readable
    // one, so the check covers both directions of the conversion.
    co_await client->execute(ImapCommand("CREATE").string(encodeMailboxName(nonAscii)));
    out.listings = co_await client->list("", "*", true);
    out.counts = co_await client->status(encodeMailboxName(nonAscii));
    out.inbox = co_await client->select("INBOX");
    co_await client->noop();
    co_await client->disconnect();
    co_return out;
  });
  for (const char* c : {"IDLE", "NAMESPACE", "SPECIAL-USE", "MOVE", "UIDPLUS", "ID"})
    EXPECT_NE(std::find(d.capabilities.begin(), d.capabilities.end(), c), d.capabilities.end()) << c;
  EXPECT_EQ(d.namespaces.personal, (std::vector<ImapNamespaceEntry>{{"", '/'}}));
  for (const char* role : {"Sent", "Drafts", "Trash", "Junk", "Archive"}) {
    auto* listing = findListing(d, role);
    ASSERT_NE(listing, nullptr) << role;
    // The attribute is the role with a backslash before it, so the mailbox Sent must carry \Sent.
    EXPECT_NE(std::find(listing->attributes.begin(), listing->attributes.end(), std::string("\\") + role),
              listing->attributes.end())
        << role;
  }
  EXPECT_NE(findListing(d, "INBOX"), nullptr);
  auto* folder = findListing(d, nonAscii);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->name, encodeMailboxName(nonAscii));
  EXPECT_EQ(folder->delimiter, '/');
  EXPECT_EQ(d.counts, (ImapMailboxCounts{0, 0}));
  EXPECT_NE(d.inbox.uidValidity, 0u);
  EXPECT_GE(d.inbox.uidNext, 1u);
  EXPECT_EQ(d.inbox.exists, 0u);
}

TEST_F(ImapClientDovecotTest, UpgradesWithStartTlsAndOpensFurtherConnectionsWithStoredCredentials) {
  runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<void> {
    auto client = ImapClient::create(ex, settings(ImapTransportMode::startTls));
    co_await client->connect();
    co_await client->login(dovecot_.user(), dovecot_.password(), kId);
    // No password is passed here: the client has to reuse what its own login was given, and repeat
    // the TLS upgrade for the new connection.
    auto second = co_await client->openAuthenticatedConnection(kId);
    EXPECT_TRUE(second->isTls());
    // SELECT is accepted only after authentication, so an OK shows that the second connection is
    // really logged in.
    auto result = co_await second->execute(ImapCommand("SELECT").string("INBOX"));
    EXPECT_EQ(result.completion.status, ImapStatus::ok);
    co_await second->logout();
    co_await client->disconnect();
  });
}

TEST_F(ImapClientDovecotTest, ClassifiesTlsAndAuthenticationFailures) {
  // The password is correct in both TLS cases, so the wrong server name is the only reason left
  // for the failure.
  EXPECT_EQ(failureOf(settings(ImapTransportMode::implicitTls, "other.test"), dovecot_.password()),
            ImapErrorKind::tlsVerification);
  EXPECT_EQ(failureOf(settings(ImapTransportMode::startTls, "other.test"), dovecot_.password()),
            ImapErrorKind::tlsVerification);
  EXPECT_EQ(failureOf(settings(ImapTransportMode::implicitTls), "wrong"), ImapErrorKind::authenticationFailed);
  EXPECT_EQ(failureOf(settings(ImapTransportMode::plain), "wrong"), ImapErrorKind::authenticationFailed);
  // Checks the text of the most recent failure, the one over the plain connection.
  EXPECT_NE(lastMessage_.find("authentication failed"), std::string::npos) << lastMessage_;
}

}  // namespace
}  // namespace tolvanic
