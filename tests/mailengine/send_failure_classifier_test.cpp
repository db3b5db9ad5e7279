/*
 * Fixes which retry class the classifier gives to each kind of SMTP error, to server reply codes
 * and to errors from other sources, and that the class names survive a round trip through text.
 */
#include "mailengine/send_failure_classifier.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "async/cancellation.h"
#include "mailengine/microsoft_oauth_error.h"
#include "mailproto/smtp_error.h"

namespace tolvanic {
namespace {

TEST(SendFailureClassifier, MapsEachSmtpKindAndReplyCode) {
  using C = SendFailureClass;
  const std::vector<std::pair<SmtpError, C>> rows = {
      {SmtpError::connectionFailed("reset"), C::connectionDead},
      {SmtpError::invalidReply("garbage"), C::connectionDead},
      {SmtpError::sendingFailed("broke off"), C::temporary},
      {SmtpError::authenticationFailed("535"), C::permanent},
      {SmtpError::commandFailed("state"), C::temporary},
      {SmtpError::invalidEmailAddress("a@b\r\n"), C::permanent},
      {SmtpError::tlsFailed("no STARTTLS"), C::temporary},
      {SmtpError::messageTooLarge(2048, 1024), C::permanent},
  };
  for (const auto& [error, expected] : rows) {
    EXPECT_EQ(SendFailureClassifier::classify(error), expected) << error.caseDescription();
  }
  for (int code : {421, 450, 451, 452, 454}) {
    EXPECT_EQ(SendFailureClassifier::classify(SmtpError::unexpectedReply(code, "")), C::temporary) << code;
  }
  for (int code : {500, 501, 502, 503, 504, 530, 535, 550, 551, 552, 553, 554}) {
    EXPECT_EQ(SendFailureClassifier::classify(SmtpError::unexpectedReply(code, "")), C::permanent) << code;
  }
  // The first digit alone does not decide: 455 and 555 are unknown although 451 is temporary and
  // 550 permanent. A rule for whole ranges of codes would break these rows.
  for (int code : {211, 214, 220, 221, 235, 250, 251, 252, 334, 354, 455, 555, 599}) {
    EXPECT_EQ(SendFailureClassifier::classify(SmtpError::unexpectedReply(code, "")), C::unknown) << code;
  }
}

TEST(SendFailureClassifier, ErrorsFromElsewhereGiveTheirRetryClassOrAreUnknown) {
  EXPECT_EQ(SendFailureClassifier::classify(std::runtime_error("keychain")), SendFailureClass::unknown);
  EXPECT_EQ(SendFailureClassifier::classify(MicrosoftOAuthError::invalidServerResponse()), SendFailureClass::temporary);
  EXPECT_EQ(SendFailureClassifier::classify(MicrosoftOAuthError::authorizationExpired()), SendFailureClass::permanent);
  // A cancelled send is neither a temporary nor a permanent failure. The exception_ptr form is
  // used from here on, and it has to recover the type of the error inside.
  EXPECT_EQ(SendFailureClassifier::classify(std::make_exception_ptr(CancellationError())), SendFailureClass::unknown);
  // An int does not derive from std::exception, so a handler for that base class alone would let
  // it escape from the classifier.
  EXPECT_EQ(SendFailureClassifier::classify(std::make_exception_ptr(42)), SendFailureClass::unknown);
  // Gives the same class as 451 passed directly, so wrapping the error loses neither its kind nor
  // its code.
  EXPECT_EQ(SendFailureClassifier::classify(std::make_exception_ptr(SmtpError::unexpectedReply(451, "later"))),
            SendFailureClass::temporary);
}

TEST(SendFailureClassifier, RawValuesRoundTrip) {
  for (auto value : {SendFailureClass::connectionDead, SendFailureClass::permanent, SendFailureClass::temporary,
                     SendFailureClass::unknown}) {
    EXPECT_EQ(sendFailureClassFromString(toString(value)), value);
  }
  EXPECT_EQ(toString(SendFailureClass::connectionDead), "connectionDead");
  // Matching is exact: a capital letter is enough to give nullopt, and no default class takes its
  // place.
  EXPECT_EQ(sendFailureClassFromString("Temporary"), std::nullopt);
}

}  // namespace
}  // namespace tolvanic
