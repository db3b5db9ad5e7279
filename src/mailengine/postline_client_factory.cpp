/*
 * Turns an account's tunnel endpoint and connection security into mail adapters that are ready to
 * connect. Small conversion functions translate the two into client settings and a descriptive
 * configuration. The make methods start from those, lay the factory's own settings over them and
 * hand the result to a new adapter. An absent time-out is not copied, so the value already in the
 * client's settings stands.
 */
#include "mailengine/postline_client_factory.h"

#include <utility>

#include <asio/strand.hpp>

#include "mailengine/postline_sender.h"

namespace tolvanic {

namespace {

ImapTransportMode imapMode(MailConnectionSecurity security) {
  switch (security) {
    case MailConnectionSecurity::implicitTLS:
      return ImapTransportMode::implicitTls;
    case MailConnectionSecurity::startTLS:
      return ImapTransportMode::startTls;
    case MailConnectionSecurity::plain:
      return ImapTransportMode::plain;
  }
  // The switch has no default label, so a compiler can warn about a new enumerator. A value
  // outside the enumeration ends up here and gets TLS, not an unencrypted connection.
  return ImapTransportMode::implicitTls;
}

}  // namespace

// The label only describes the connection; the transport itself comes from imapMode. A new
// enumerator has to be added to both switches.
std::string imapTransportSecurityLabel(MailConnectionSecurity security) {
  switch (security) {
    case MailConnectionSecurity::implicitTLS:
      return "implicitTLS";
    case MailConnectionSecurity::startTLS:
      return "startTLS(requireTLS: true)";
    case MailConnectionSecurity::plain:
      return "plain";
  }
  return "plain";
}

ImapConnectionSettings imapConnectionSettings(const MailTunnelEndpoint& endpoint, MailConnectionSecurity security) {
  ImapConnectionSettings settings;
  settings.host = endpoint.localHost;
  settings.port = localTcpPort(endpoint);
  settings.mode = imapMode(security);
  // Kept apart from the dialled host: the certificate carries the real server's name, so checking
  // it against a loopback address would fail the handshake.
  settings.tlsServerName = endpoint.tlsServerName;
  return settings;
}

PostlineReceiverConnectionConfiguration receiverConfiguration(const MailTunnelEndpoint& endpoint,
                                                              MailConnectionSecurity security) {
  return {endpoint.localHost, localTcpPort(endpoint), endpoint.tlsServerName, imapTransportSecurityLabel(security)};
}

PostlineClientFactory::PostlineClientFactory(asio::any_io_executor executor,
                                             std::shared_ptr<CredentialLoading> credentials,
                                             std::shared_ptr<OAuthAccessTokenProviding> oauthTokens, Settings settings)
    : executor_(std::move(executor)),
      credentials_(std::move(credentials)),
      oauthTokens_(std::move(oauthTokens)),
      settings_(std::move(settings)) {}

// Same as passing empty settings: no extra CA file, a null sleeper and no time-outs of its own.
PostlineClientFactory::PostlineClientFactory(asio::any_io_executor executor,
                                             std::shared_ptr<CredentialLoading> credentials,
                                             std::shared_ptr<OAuthAccessTokenProviding> oauthTokens)
    : PostlineClientFactory(std::move(executor), std::move(credentials), std::move(oauthTokens), Settings{}) {}

std::shared_ptr<AnyMailReceiving> PostlineClientFactory::makeReceiver(const MailTunnelEndpoint& endpoint,
                                                                      MailConnectionSecurity security) {
  auto settings = imapConnectionSettings(endpoint, security);
  settings.extraCaFile = settings_.extraCaFile;
  settings.sleeper = settings_.sleeper;
  const auto& timeouts = settings_.timeouts;
  if (timeouts.connect) settings.connectTimeout = *timeouts.connect;
  // The client gets a strand of its own, so its handlers never run two at a time even when several
  // threads run the executor. Settings are moved in here, so changes to them must come before this
  // line.
  auto client = ImapClient::create(asio::make_strand(executor_), std::move(settings));
  ImapIdleSettings idle;
  // Each value is replaced separately: a watchRoundTrip of 2 s without a watchAnswer gives a
  // renewalInterval of 2 s and leaves doneTimeout at its default.
  if (timeouts.watchRoundTrip) idle.renewalInterval = *timeouts.watchRoundTrip;
  if (timeouts.watchAnswer) idle.doneTimeout = *timeouts.watchAnswer;
  return std::make_shared<PostlineReceiver>(executor_, std::move(client), credentials_, oauthTokens_,
                                            receiverConfiguration(endpoint, security), MailboxDiscoveryMapper(),
                                            std::move(idle));
}

std::shared_ptr<AnyMailSending> PostlineClientFactory::makeSender(const MailTunnelEndpoint& endpoint,
                                                                  MailConnectionSecurity security) {
  auto options = smtpClientOptions(endpoint, security);
  options.extraCaFile = settings_.extraCaFile;
  options.sleeper = settings_.sleeper;
  if (settings_.timeouts.connect) options.connectTimeout = *settings_.timeouts.connect;
  // Applies to sending only; makeReceiver does not read sendReply.
  if (settings_.timeouts.sendReply) options.replyTimeout = *settings_.timeouts.sendReply;
  return std::make_shared<PostlineSender>(executor_, std::move(options), senderConfiguration(endpoint, security),
                                          credentials_, oauthTokens_);
}

}  // namespace tolvanic
