#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "mailproto/imap_connection.h"
#include "mailproto/imap_message.h"

namespace tolvanic {

using ImapIdParameters = std::vector<std::pair<std::string, std::string>>;

// Returns a fresh XOAUTH2 access token each time it is called.
using ImapAccessTokenSource = std::function<asio::awaitable<std::string>(CancellationToken)>;

struct ImapMailboxListing {
  std::string name;                     // wire form (modified UTF-7): pass this back to commands unchanged
  std::string displayName;              // UTF-8 (the wire form when it does not decode)
  std::vector<std::string> attributes;  // raw texts as the server sent them, e.g. "\HasNoChildren", "\Sent"
  std::optional<char> delimiter;
  bool operator==(const ImapMailboxListing&) const = default;
};

struct ImapMailboxCounts {
  std::optional<std::uint64_t> messages;
  std::optional<std::uint64_t> unseen;
  bool operator==(const ImapMailboxCounts&) const = default;
};

// What SELECT reports. Values the server leaves out are 0 (callers treat UIDVALIDITY 0 as invalid).
struct ImapSelectedMailbox {
  std::uint32_t exists = 0;
  std::uint32_t uidValidity = 0;
  std::uint32_t uidNext = 0;
  std::vector<std::string> flags;
  bool readOnly = false;
  // The flags that can be stored for good, as sent ("\\*": new keywords too); nullopt when the server did not say,
  // which allows every flag.
  std::optional<std::vector<std::string>> permanentFlags;
  bool operator==(const ImapSelectedMailbox&) const = default;
  // Whether `flag` may be stored in this mailbox (case-insensitive).
  bool allowsFlag(std::string_view flag) const;
};

// An IMAP client for one account's server. It owns a primary connection and opens further connections (IDLE)
// with the credentials of the last successful authentication.
//
// Contract:
// - Every operation runs on the client's strand; callers may call from any executor. Commands on the primary
//   connection are serialised in call order (see ImapConnection).
// - Errors are ImapError (kinds in imap_error.h) or CancellationError, never wrapped.
// - The client never reconnects the primary connection by itself; after a connection-level error, connect() again.
// - The client knows nothing of accounts, proxies or stores: host, port, mode and TLS server name come from the caller.
class ImapClient : public Actor, public std::enable_shared_from_this<ImapClient> {
 public:
  static std::shared_ptr<ImapClient> create(asio::any_io_executor executor, ImapConnectionSettings settings);
  ~ImapClient();

  // Opens the primary connection (TLS as configured, greeting, capabilities). Replaces an earlier one.
  asio::awaitable<void> connect(CancellationToken token);
  asio::awaitable<void> connect();

  // LOGIN (RFC 3501 section 6.2.3), then ID (RFC 2971) when announced; a refused ID fails the login.
  // The credentials are kept for every later connection of this client.
  asio::awaitable<void> login(std::string user, std::string password, ImapIdParameters id, CancellationToken token);
  asio::awaitable<void> login(std::string user, std::string password, ImapIdParameters id);
  // AUTHENTICATE XOAUTH2 (with SASL-IR when announced), then ID as for login.
  asio::awaitable<void> authenticateXOAuth2(std::string user, std::string accessToken, ImapIdParameters id,
                                            CancellationToken token);
  asio::awaitable<void> authenticateXOAuth2(std::string user, std::string accessToken, ImapIdParameters id);
  // From now on, authenticating a further connection asks `source` for a fresh token instead of reusing one.
  void registerReauthenticationSource(std::string user, ImapAccessTokenSource source);

  asio::awaitable<std::vector<std::string>> capabilities(CancellationToken token);
  asio::awaitable<std::vector<std::string>> capabilities();

  // NAMESPACE (RFC 2342); unsupported when not announced.
  asio::awaitable<ImapNamespaceData> namespaces(CancellationToken token);
  asio::awaitable<ImapNamespaceData> namespaces();
  // LIST reference pattern [RETURN (SPECIAL-USE)] (RFC 6154); `specialUse` only when SPECIAL-USE is announced,
  // else unsupported.
  asio::awaitable<std::vector<ImapMailboxListing>> list(std::string reference, std::string pattern, bool specialUse,
                                                        CancellationToken token);
  asio::awaitable<std::vector<ImapMailboxListing>> list(std::string reference, std::string pattern,
                                                        bool specialUse = false);
  // STATUS mailbox (MESSAGES UNSEEN).
  asio::awaitable<ImapMailboxCounts> status(std::string mailbox, CancellationToken token);
  asio::awaitable<ImapMailboxCounts> status(std::string mailbox);
  asio::awaitable<ImapSelectedMailbox> select(std::string mailbox, CancellationToken token);
  asio::awaitable<ImapSelectedMailbox> select(std::string mailbox);
  asio::awaitable<void> noop(CancellationToken token);
  asio::awaitable<void> noop();

  // --- Selected-mailbox operations (SELECT first) ---

  // UID SEARCH SINCE d-Mon-yyyy UNDELETED (RFC 3501 section 6.4.4); the caller picks the calendar day. Messages
  // flagged \Deleted are left out: they wait for an EXPUNGE (see moveMessage).
  asio::awaitable<std::vector<std::uint32_t>> searchUidsSince(int year, int month, int day, CancellationToken token);
  asio::awaitable<std::vector<std::uint32_t>> searchUidsSince(int year, int month, int day);
  // UID FETCH of the summary items for the given UIDs (sent as compressed ranges), or for first:last (an explicit
  // upper bound, never "*"). Only answers carrying a requested UID and an ENVELOPE count: unsolicited FETCH
  // responses (flag changes by other clients) and answers without a UID are skipped. Server order is kept.
  asio::awaitable<std::vector<ImapMessageInfo>> fetchMessageInfos(std::vector<std::uint32_t> uids,
                                                                  CancellationToken token);
  asio::awaitable<std::vector<ImapMessageInfo>> fetchMessageInfos(std::vector<std::uint32_t> uids);
  asio::awaitable<std::vector<ImapMessageInfo>> fetchMessageInfosInRange(std::uint32_t first, std::uint32_t last,
                                                                         CancellationToken token);
  asio::awaitable<std::vector<ImapMessageInfo>> fetchMessageInfosInRange(std::uint32_t first, std::uint32_t last);
  // The summaries of each set of UIDs, its UID FETCH pipelined behind the ones before it (see
  // ImapConnection::executePipelined), so the server never waits between them; `onBatch(i, infos)` gets set i's
  // summaries, chosen as for fetchMessageInfos, once its command has ended (in order, on the client's strand). An
  // exception `onBatch` throws and cancellation (looked at between sets) end the fetch after the commands already sent
  // have been read to their end (nothing more is handed over), so the connection stays in step; then the exception or
  // CancellationError is thrown.
  asio::awaitable<void> fetchMessageInfoBatches(std::vector<std::vector<std::uint32_t>> batches,
                                                std::function<void(std::size_t, std::vector<ImapMessageInfo>)> onBatch,
                                                CancellationToken token);
  // UID FETCH uid BODY.PEEK[]: the raw message (PEEK, so reading never sets \Seen); nullopt when the UID is gone.
  asio::awaitable<std::optional<std::string>> fetchRawMessage(std::uint32_t uid, CancellationToken token);
  asio::awaitable<std::optional<std::string>> fetchRawMessage(std::uint32_t uid);
  // UID STORE uid +FLAGS (flags). A flag the selected mailbox does not allow (PERMANENTFLAGS) fails with unsupported
  // before anything is sent.
  asio::awaitable<void> addFlags(std::uint32_t uid, std::vector<std::string> flags, CancellationToken token);
  asio::awaitable<void> addFlags(std::uint32_t uid, std::vector<std::string> flags);
  // UID MOVE when MOVE is announced; otherwise UID COPY + \Deleted + UID EXPUNGE (UIDPLUS). On servers with
  // neither, a plain EXPUNGE only when UID SEARCH DELETED finds this message alone: messages other clients flagged
  // \Deleted are never expunged by us, and this one is then left flagged \Deleted (the move still counts as done).
  asio::awaitable<void> moveMessage(std::uint32_t uid, std::string destination, CancellationToken token);
  asio::awaitable<void> moveMessage(std::uint32_t uid, std::string destination);
  asio::awaitable<void> createMailbox(std::string name, CancellationToken token);
  asio::awaitable<void> createMailbox(std::string name);

  // Header fields fetched with the summaries.
  static const std::vector<std::string>& summaryHeaderFields();
  // The items a summary fetch asks for, as sent: "(UID FLAGS ... BODY.PEEK[HEADER.FIELDS (...)])".
  static const std::string& summaryFetchItems();

  asio::any_io_executor executor() const { return strand(); }

  // Runs any command on the primary connection (for operations built on top of the client).
  asio::awaitable<ImapCommandResult> execute(ImapCommand command, CancellationToken token);
  asio::awaitable<ImapCommandResult> execute(ImapCommand command);

  // A new connection, authenticated like the primary one (stored password, or a fresh token from the
  // registered source, or the stored token), with ID sent again when announced. Used by the caller on this
  // client's executor; disconnect() closes it too.
  asio::awaitable<std::shared_ptr<ImapConnection>> openAuthenticatedConnection(ImapIdParameters id,
                                                                               CancellationToken token);
  asio::awaitable<std::shared_ptr<ImapConnection>> openAuthenticatedConnection(ImapIdParameters id);

  // LOGOUT (best effort) on the primary connection, then close every connection of this client (IDLE included).
  // Never throws.
  asio::awaitable<void> disconnect();

  // Whether the primary connection is open and not ended by the server, by the socket's own state: no command is
  // sent, so a server that went away silently still counts as connected until a command fails.
  asio::awaitable<bool> isConnected();

  const ImapConnectionSettings& settings() const { return settings_; }
  // True after disconnect() until the next connect(); read on this client's executor.
  bool disconnected() const { return disconnected_; }

 private:
  struct PasswordCredentials {
    std::string user, password;
  };
  struct TokenCredentials {
    std::string user, accessToken;
  };
  using Credentials = std::variant<std::monostate, PasswordCredentials, TokenCredentials>;

  ImapClient(asio::any_io_executor executor, ImapConnectionSettings settings);

  std::shared_ptr<ImapConnection> primary() const;
  // `expected`: how many summaries are likely, to size the result once.
  asio::awaitable<std::vector<ImapMessageInfo>> fetchInfos(std::string set, std::function<bool(std::uint32_t)> wanted,
                                                           std::size_t expected, CancellationToken token);
  asio::awaitable<ImapCommandResult> run(ImapCommand command, CancellationToken token);
  asio::awaitable<void> authenticatePrimary(Credentials credentials, ImapIdParameters id, CancellationToken token);
  asio::awaitable<void> authenticate(ImapConnection& connection, const Credentials& credentials,
                                     const ImapIdParameters& id, CancellationToken token);
  // The bodies of the public operations, run on the strand.
  asio::awaitable<void> connectOnStrand(CancellationToken token);
  asio::awaitable<void> authenticatePrimaryOnStrand(Credentials credentials, ImapIdParameters id,
                                                    CancellationToken token);
  asio::awaitable<std::shared_ptr<ImapConnection>> openAuthenticatedConnectionOnStrand(ImapIdParameters id,
                                                                                       CancellationToken token);
  asio::awaitable<std::vector<std::string>> capabilitiesOnStrand();
  asio::awaitable<ImapCommandResult> executeOnStrand(ImapCommand command, CancellationToken token);
  asio::awaitable<ImapNamespaceData> namespacesOnStrand(CancellationToken token);
  asio::awaitable<std::vector<ImapMailboxListing>> listOnStrand(std::string reference, std::string pattern,
                                                                bool specialUse, CancellationToken token);
  asio::awaitable<ImapMailboxCounts> statusOnStrand(std::string mailbox, CancellationToken token);
  asio::awaitable<ImapSelectedMailbox> selectOnStrand(std::string mailbox, CancellationToken token);
  asio::awaitable<void> noopOnStrand(CancellationToken token);
  asio::awaitable<std::vector<std::uint32_t>> searchUidsSinceOnStrand(ImapCommand command, CancellationToken token);
  asio::awaitable<std::vector<ImapMessageInfo>> fetchMessageInfosOnStrand(std::vector<std::uint32_t> uids,
                                                                          CancellationToken token);
  asio::awaitable<std::vector<ImapMessageInfo>> fetchMessageInfosInRangeOnStrand(std::uint32_t first,
                                                                                 std::uint32_t last,
                                                                                 CancellationToken token);
  asio::awaitable<void> fetchMessageInfoBatchesOnStrand(
      std::vector<std::vector<std::uint32_t>> batches,
      std::function<void(std::size_t, std::vector<ImapMessageInfo>)> onBatch, CancellationToken token);
  asio::awaitable<std::optional<std::string>> fetchRawMessageOnStrand(std::uint32_t uid, CancellationToken token);
  asio::awaitable<void> addFlagsOnStrand(std::uint32_t uid, std::vector<std::string> flags, CancellationToken token);
  asio::awaitable<void> moveMessageOnStrand(std::uint32_t uid, std::string destination, CancellationToken token);
  asio::awaitable<void> createMailboxOnStrand(std::string name, CancellationToken token);
  asio::awaitable<void> disconnectOnStrand();
  asio::awaitable<bool> isConnectedOnStrand();

  ImapConnectionSettings settings_;
  std::shared_ptr<ImapConnection> primary_;
  std::optional<ImapSelectedMailbox> selected_;  // the primary connection's last SELECT
  std::vector<std::weak_ptr<ImapConnection>> others_;
  bool disconnected_ = false;
  Credentials credentials_;
  std::optional<std::pair<std::string, ImapAccessTokenSource>> reauthentication_;
};

}  // namespace tolvanic
