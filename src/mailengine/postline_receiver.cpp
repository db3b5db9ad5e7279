#include "mailengine/postline_receiver.h"

#include <sys/utsname.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "common/text.h"
#include "mailengine/microsoft_oauth_error.h"
#include "mailproto/imap_error.h"

namespace tolvanic {

namespace {

std::string kernelRelease() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  return name.release;
}

// Asks the provider afresh on every call. A plain coroutine with value parameters, so the source's lambda can
// stay without a coroutine frame of its own.
asio::awaitable<std::string> freshAccessToken(std::shared_ptr<OAuthAccessTokenProviding> provider,
                                              MailAccount account) {
  co_return co_await provider->accessToken(std::move(account));
}

bool hasCapability(const std::vector<std::string>& capabilities, std::string_view name) {
  for (const auto& capability : capabilities) {
    if (fullLower(capability) == fullLower(name)) return true;
  }
  return false;
}

std::optional<std::string> delimiterText(const std::optional<char>& delimiter) {
  if (!delimiter) return std::nullopt;
  return std::string(1, *delimiter);
}

}  // namespace

ImapIdParameters imapIdParameters(const std::optional<std::string>& applicationVersion) {
  return {{"name", "Tolvanic"},
          {"version", applicationVersion.value_or("1.0")},
          {"os", "Linux"},
          {"os-version", kernelRelease()},
          {"vendor", "Tolvanic"}};
}

std::optional<std::string> buildApplicationVersion() {
#ifdef TOLVANIC_APP_VERSION
  return std::string(TOLVANIC_APP_VERSION);
#else
  return std::nullopt;
#endif
}

PostlineReceiver::PostlineReceiver(const asio::any_io_executor& executor, std::shared_ptr<ImapClient> server,
                                   std::shared_ptr<CredentialLoading> credentials,
                                   std::shared_ptr<OAuthAccessTokenProviding> oauthTokens,
                                   PostlineReceiverConnectionConfiguration configuration,
                                   MailboxDiscoveryMapper discoveryMapper)
    : Actor(executor),
      server_(std::move(server)),
      credentials_(std::move(credentials)),
      oauthTokens_(std::move(oauthTokens)),
      configuration_(std::move(configuration)),
      discoveryMapper_(discoveryMapper) {
  if (!server_ || !credentials_) throw std::invalid_argument("PostlineReceiver needs a client and a credential loader");
}

asio::awaitable<void> PostlineReceiver::connect(MailAccount account, CancellationToken cancellation) {
  return runOnStrand(
      [self = shared_from_this(), account = std::move(account), cancellation]() -> asio::awaitable<void> {
        auto& server = *self->server_;
        co_await server.connect(cancellation);
        auto id = imapIdParameters(buildApplicationVersion());
        if (account.authentication.isPassword()) {
          auto reference = account.credentialReference;  // named and moved: see the g++ 12 note in async/actor.h
          auto password = co_await self->credentials_->loadCredential(std::move(reference));
          cancellation.throwIfCancelled();
          co_await server.login(account.emailAddress, std::move(password), std::move(id), cancellation);
          co_return;
        }
        // The connection stays open; the account client disconnects the receiver after a failed connect.
        if (!self->oauthTokens_) throw MicrosoftOAuthError::invalidServerResponse();
        auto forProvider = account;
        auto token = co_await self->oauthTokens_->accessToken(std::move(forProvider));
        cancellation.throwIfCancelled();
        co_await server.authenticateXOAuth2(account.emailAddress, std::move(token), std::move(id), cancellation);
        ImapAccessTokenSource source = [provider = self->oauthTokens_, account](CancellationToken) {
          return freshAccessToken(provider, account);
        };
        server.registerReauthenticationSource(account.emailAddress, std::move(source));
      });
}

asio::awaitable<void> PostlineReceiver::disconnect() {
  return runOnStrand([self = shared_from_this()]() -> asio::awaitable<void> { co_await self->server_->disconnect(); });
}

asio::awaitable<bool> PostlineReceiver::isConnected() {
  return runOnStrand(
      [self = shared_from_this()]() -> asio::awaitable<bool> { co_return co_await self->server_->isConnected(); });
}

// NAMESPACE for the personal prefix (inferred as "" when the server has none or refuses it), LIST of that
// namespace with special-use attributes where announced, then STATUS of every selectable mailbox. Failures short of
// the listing itself become warnings.
asio::awaitable<MailboxDiscoveryResult> PostlineReceiver::discoverMailboxes(Uuid accountID,
                                                                            CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), accountID, cancellation]() -> asio::awaitable<MailboxDiscoveryResult> {
    auto& server = *self->server_;
    MailboxDiscoveryMapper::Input input;
    input.accountID = accountID;
    input.capabilities = co_await server.capabilities(cancellation);

    std::string prefix;
    input.isNamespaceInferred = true;
    if (hasCapability(input.capabilities, "NAMESPACE")) {
      try {
        auto namespaces = co_await server.namespaces(cancellation);
        if (!namespaces.personal.empty()) {
          prefix = namespaces.personal.front().prefix;
          input.isNamespaceInferred = false;
        }
      } catch (const ImapError& error) {
        input.warnings.push_back({MailboxDiscoveryWarning::NamespaceQueryFailed{error.detail()}});
      }
    }

    std::vector<ImapMailboxListing> listed;
    bool enhanced = false;
    if (hasCapability(input.capabilities, "SPECIAL-USE")) {
      try {
        listed = co_await server.list("", prefix + "*", true, cancellation);
        enhanced = true;
      } catch (const ImapError& error) {
        if (error.isConnectivity()) throw;
        input.warnings.push_back({MailboxDiscoveryWarning::SpecialUseEnhancementFailed{error.detail()}});
      }
    }
    if (!enhanced) listed = co_await server.list("", prefix + "*", false, cancellation);
    input.isCompleteBaseList = true;
    input.refreshedAt = Timestamp::now();

    bool sawInbox = false;
    for (const auto& mailbox : listed) {
      sawInbox = sawInbox || fullLower(mailbox.name) == "inbox";
      input.mailboxes.push_back({mailbox.name, delimiterText(mailbox.delimiter), mailbox.attributes});
    }
    if (!sawInbox) input.warnings.push_back({MailboxDiscoveryWarning::InboxMissingFromBaseListing{}});

    for (const auto& mailbox : input.mailboxes) {
      bool selectable = true;
      for (const auto& attribute : mailbox.rawAttributes) {
        const auto lowered = fullLower(attribute);
        if (lowered == "\\noselect" || lowered == "\\nonexistent") selectable = false;
      }
      if (!selectable) continue;
      try {
        auto counts = co_await server.status(mailbox.name, cancellation);
        MailboxStatusCounts status;
        if (counts.messages) status.messageCount = static_cast<std::int64_t>(*counts.messages);
        if (counts.unseen) status.unreadCount = static_cast<std::int64_t>(*counts.unseen);
        input.statusCountsByName[mailbox.name] = status;
      } catch (const ImapError& error) {
        if (error.isConnectivity()) throw;
        input.warnings.push_back({MailboxDiscoveryWarning::StatusFailed{mailbox.name, error.detail()}});
      }
    }
    input.statusRefreshedAt = Timestamp::now();
    co_return self->discoveryMapper_.map(input);
  });
}

}  // namespace tolvanic
