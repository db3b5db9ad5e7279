/*
 * Checks what the factory puts into the mail clients it makes, without any network traffic: the
 * io_context is never run, so only stored settings are compared. The factory tests describe a
 * tunnel endpoint, pass it in with a security mode and cast the result to the concrete Postline
 * type to read its settings back. The last test needs no factory and pins the parameter list for
 * the IMAP ID command.
 */
#include "mailengine/postline_client_factory.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <memory>
#include <string>

#include "mailengine/postline_sender.h"

namespace tolvanic {
namespace {

struct NoCredentials final : CredentialLoading {
  asio::awaitable<std::string> loadCredential(std::string) override { co_return ""; }
};

TEST(PostlineClientFactory, DialsTheLocalEndpointAndVerifiesTheServerName) {
  struct Case {
    MailConnectionSecurity security;
    ImapTransportMode imapMode;
    std::string imapLabel;
    SmtpTransportSecurity smtpMode;
    std::string smtpLabel;
  };
  // STARTTLS is the one mode whose labels differ: the IMAP label carries the requireTLS part and
  // the SMTP label does not, so each row holds both.
  const std::vector<Case> cases{
      {MailConnectionSecurity::implicitTLS, ImapTransportMode::implicitTls, "implicitTLS",
       SmtpTransportSecurity::implicitTls, "implicitTLS"},
      {MailConnectionSecurity::startTLS, ImapTransportMode::startTls, "startTLS(requireTLS: true)",
       SmtpTransportSecurity::startTls, "startTLS"},
      {MailConnectionSecurity::plain, ImapTransportMode::plain, "plain", SmtpTransportSecurity::plain, "plain"},
  };
  asio::io_context context;
  PostlineClientFactory factory(context.get_executor(), std::make_shared<NoCredentials>(), nullptr,
                                {.extraCaFile = "/tmp/ca.pem"});
  // The target is the real server; the factory dials the loopback listener and only names the server for TLS.
  const MailTunnelEndpoint imap{MailProtocol::imap, "127.0.0.1", 19000, "imap.example.org", 993, "imap.example.org"};
  // The local ports differ, 19000 for IMAP and 19001 for SMTP, so an endpoint used for the wrong
  // protocol would show up in the comparisons.
  const MailTunnelEndpoint smtp{MailProtocol::smtp, "127.0.0.1", 19001, "smtp.example.org", 465, "smtp.example.org"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.imapLabel);
    auto receiver = std::dynamic_pointer_cast<PostlineReceiver>(factory.makeReceiver(imap, c.security));
    ASSERT_TRUE(receiver);
    EXPECT_EQ(receiver->configuration(),
              (PostlineReceiverConnectionConfiguration{"127.0.0.1", 19000, "imap.example.org", c.imapLabel}));
    // The configuration above is what the receiver reports, while these are the settings its
    // client holds. Both are checked because they could drift apart.
    const auto& settings = receiver->client()->settings();
    EXPECT_EQ(settings.host, "127.0.0.1");
    EXPECT_EQ(settings.port, 19000);
    EXPECT_EQ(settings.tlsServerName, "imap.example.org");
    EXPECT_EQ(settings.mode, c.imapMode);
    EXPECT_EQ(settings.extraCaFile, std::filesystem::path("/tmp/ca.pem"));

    auto sender = std::dynamic_pointer_cast<PostlineSender>(factory.makeSender(smtp, c.security));
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->configuration(),
              (PostlineSenderConnectionConfiguration{"127.0.0.1", 19001, "smtp.example.org", c.smtpLabel}));

    // The first receiver is still alive here, so a different pointer proves a separate object,
    // while equal configurations show that the same input gives the same result.
    auto again = std::dynamic_pointer_cast<PostlineReceiver>(factory.makeReceiver(imap, c.security));
    EXPECT_NE(again, receiver);
    EXPECT_NE(again->client(), receiver->client()) << "nothing is cached between calls";
    EXPECT_EQ(again->configuration(), receiver->configuration());
  }
}

TEST(PostlineClientFactory, ALocalPortOutsideTheTcpRangeDialsPortZeroInsteadOfAWrappedPort) {
  asio::io_context context;
  PostlineClientFactory factory(context.get_executor(), std::make_shared<NoCredentials>(), nullptr, {});
  struct Case {
    std::int64_t localPort;
    NetworkPort dialled;
  };
  // 85536 and -45536 would both wrap to 20000.
  const Case cases[] = {{65535, 65535}, {0, 0}, {65536, 0}, {85536, 0}, {-1, 0}, {-45536, 0}};
  // The row 65536 would give 0 by wrapping too, so it cannot tell the two behaviours apart. The
  // rows 85536 and -45536 can, and so can -1, which would wrap to 65535.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localPort);
    const MailTunnelEndpoint imap{MailProtocol::imap, "127.0.0.1", c.localPort,
                                  "imap.example.org", 993,         "imap.example.org"};
    const MailTunnelEndpoint smtp{MailProtocol::smtp, "127.0.0.1", c.localPort,
                                  "smtp.example.org", 465,         "smtp.example.org"};
    auto receiver =
        std::dynamic_pointer_cast<PostlineReceiver>(factory.makeReceiver(imap, MailConnectionSecurity::plain));
    ASSERT_TRUE(receiver);
    EXPECT_EQ(receiver->client()->settings().port, c.dialled);
    EXPECT_EQ(receiver->configuration().port, c.dialled);
    auto sender = std::dynamic_pointer_cast<PostlineSender>(factory.makeSender(smtp, MailConnectionSecurity::plain));
    ASSERT_TRUE(sender);
    // The sender is only asked for its configuration, so the options for the SMTP client are
    // derived separately from the same endpoint to check their port as well.
    EXPECT_EQ(smtpClientOptions(smtp, MailConnectionSecurity::plain).port, c.dialled);
    EXPECT_EQ(sender->configuration().port, c.dialled);
  }
}

TEST(PostlineReceiver, IdentifiesTheClientWithFixedParameters) {
  const auto withVersion = imapIdParameters("2.3.1");
  // A fatal check, because the lines below index up to element 4.
  ASSERT_EQ(withVersion.size(), 5u);
  EXPECT_EQ(withVersion[0], (std::pair<std::string, std::string>{"name", "Tolvanic"}));
  EXPECT_EQ(withVersion[1], (std::pair<std::string, std::string>{"version", "2.3.1"}));
  EXPECT_EQ(withVersion[2], (std::pair<std::string, std::string>{"os", "Linux"}));
  // The value depends on the machine running the test, so it only has to be non-empty.
  EXPECT_EQ(withVersion[3].first, "os-version");
  EXPECT_FALSE(withVersion[3].second.empty());
  EXPECT_EQ(withVersion[4], (std::pair<std::string, std::string>{"vendor", "Tolvanic"}));
  // Without a build version the parameter is still present and falls back to 1.0.
  EXPECT_EQ(imapIdParameters(std::nullopt)[1].second, "1.0");
}

}  // namespace
}  // namespace tolvanic
