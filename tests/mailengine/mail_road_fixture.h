#pragma once
// The real road (see mail_road.h) as a test fixture.

#include <gtest/gtest.h>

#include "mail_road.h"

namespace tolvanic {

class MailRoadFixture : public ::testing::Test, protected MailRoad {
 protected:
  // `clientClock`, `smtpHold`, `clientTimeouts`: see MailRoad.
  explicit MailRoadFixture(Sleeper* clientClock = nullptr, DovecotOptions options = {},
                           SmtpTestServerOptions::Hold smtpHold = SmtpTestServerOptions::Hold::none,
                           MailClientTimeouts clientTimeouts = {})
      : MailRoad(std::move(options), clientClock, smtpHold, clientTimeouts) {}

  void SetUp() override {
    ASSERT_TRUE(resolvesToLoopback("imap.test") && resolvesToLoopback("smtp.test"))
        << "imap.test and smtp.test must resolve to 127.0.0.1 (scripts/setup adds them to /etc/hosts)";
  }
};

}  // namespace tolvanic
