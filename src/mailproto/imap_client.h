#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include "async/cancellation.h"
#include "mailproto/imap_connection.h"

namespace tolvanic {

using ImapIdParameters = std::vector<std::pair<std::string, std::string>>;

// Returns a fresh XOAUTH2 access token each time it is called.
using ImapAccessTokenSource = std::function<asio::awaitable<std::string>(CancellationToken)>;

struct ImapMailboxListing {
    std::string name;         // wire form (modified UTF-7): pass this back to commands unchanged
    std::string displayName;  // UTF-8 (the wire form when it does not decode)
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
    bool operator==(const ImapSelectedMailbox&) const = default;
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
class ImapClient : public std::enable_shared_from_this<ImapClient> {
public:
    static std::shared_ptr<ImapClient> create(asio::any_io_executor executor, ImapConnectionSettings settings);
    ~ImapClient();

    // Opens the primary connection (TLS as configured, greeting, capabilities). Replaces an earlier one.
    asio::awaitable<void> connect(CancellationToken token = {});

    // LOGIN (RFC 3501 section 6.2.3), then ID (RFC 2971) when announced; a refused ID fails the login.
    // The credentials are kept for every later connection of this client.
    asio::awaitable<void> login(std::string user, std::string password, ImapIdParameters id,
                                CancellationToken token = {});
    // AUTHENTICATE XOAUTH2 (with SASL-IR when announced), then ID as for login.
    asio::awaitable<void> authenticateXOAuth2(std::string user, std::string accessToken, ImapIdParameters id,
                                              CancellationToken token = {});
    // From now on, authenticating a further connection asks `source` for a fresh token instead of reusing one.
    void registerReauthenticationSource(std::string user, ImapAccessTokenSource source);

    asio::awaitable<std::vector<std::string>> capabilities(CancellationToken token = {});

    // NAMESPACE (RFC 2342); unsupported when not announced.
    asio::awaitable<ImapNamespaceData> namespaces(CancellationToken token = {});
    // LIST reference pattern [RETURN (SPECIAL-USE)] (RFC 6154); `specialUse` only when SPECIAL-USE is announced,
    // else unsupported.
    asio::awaitable<std::vector<ImapMailboxListing>> list(std::string reference, std::string pattern,
                                                          bool specialUse = false, CancellationToken token = {});
    // STATUS mailbox (MESSAGES UNSEEN).
    asio::awaitable<ImapMailboxCounts> status(std::string mailbox, CancellationToken token = {});
    asio::awaitable<ImapSelectedMailbox> select(std::string mailbox, CancellationToken token = {});
    asio::awaitable<void> noop(CancellationToken token = {});

    // Runs any command on the primary connection (for operations built on top of the client).
    asio::awaitable<ImapCommandResult> execute(ImapCommand command, CancellationToken token = {});

    // A new connection, authenticated like the primary one (stored password, or a fresh token from the
    // registered source, or the stored token), with ID sent again when announced. Kept by the caller.
    asio::awaitable<std::unique_ptr<ImapConnection>> openAuthenticatedConnection(ImapIdParameters id,
                                                                                 CancellationToken token = {});

    // LOGOUT (best effort) and close the primary connection. Never throws.
    asio::awaitable<void> disconnect();

    const ImapConnectionSettings& settings() const { return settings_; }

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
    asio::awaitable<void> authenticatePrimary(Credentials credentials, ImapIdParameters id, CancellationToken token);
    asio::awaitable<void> authenticate(ImapConnection& connection, const Credentials& credentials,
                                       const ImapIdParameters& id, CancellationToken token);

    asio::strand<asio::any_io_executor> strand_;
    ImapConnectionSettings settings_;
    std::shared_ptr<ImapConnection> primary_;
    Credentials credentials_;
    std::optional<std::pair<std::string, ImapAccessTokenSource>> reauthentication_;
};

}  // namespace tolvanic
