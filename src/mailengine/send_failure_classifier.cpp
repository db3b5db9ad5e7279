/*
 * Turns a failure caught while sending into one of four retry classes, and the classes into text
 * and back. An exception pointer is rethrown to recover its type and passed to the other overload,
 * which separates SMTP errors from the rest. SMTP errors are judged by their kind, and by the
 * reply code only when the reply was unexpected; other errors are judged by their retry class.
 * Nothing is stored between calls.
 */
#include "mailengine/send_failure_classifier.h"

#include <algorithm>
#include <array>

#include "domain/classified_error.h"
#include "mailproto/smtp_error.h"

namespace tolvanic {

namespace {

// Read in both directions, by toString and by sendFailureClassFromString, so a class written as
// text reads back as the same class.
constexpr std::array<std::pair<SendFailureClass, std::string_view>, 4> names{{
    {SendFailureClass::connectionDead, "connectionDead"},
    {SendFailureClass::permanent, "permanent"},
    {SendFailureClass::temporary, "temporary"},
    {SendFailureClass::unknown, "unknown"},
}};

// Codes are matched one by one, not by their first digit: 452 is temporary and 552 permanent, but
// 455 or 555 is in neither list and becomes unknown.
constexpr std::array temporaryCodes{421, 450, 451, 452, 454};
constexpr std::array permanentCodes{500, 501, 502, 503, 504, 530, 535, 550, 551, 552, 553, 554};

template <typename Codes>
bool contains(const Codes& codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

SendFailureClass classifyReplyCode(int code) {
  if (contains(temporaryCodes, code)) return SendFailureClass::temporary;
  if (contains(permanentCodes, code)) return SendFailureClass::permanent;
  return SendFailureClass::unknown;
}

SendFailureClass classifyRetryClass(std::optional<RetryClass> retryClass) {
  if (!retryClass) return SendFailureClass::unknown;
  switch (*retryClass) {
    case RetryClass::temporary:
      return SendFailureClass::temporary;
    case RetryClass::permanent:
      return SendFailureClass::permanent;
    case RetryClass::connectionLost:
      return SendFailureClass::connectionDead;
  }
  return SendFailureClass::unknown;
}

}  // namespace

std::string_view toString(SendFailureClass failureClass) {
  for (const auto& [value, name] : names) {
    if (value == failureClass) return name;
  }
  return "unknown";
}

std::optional<SendFailureClass> sendFailureClassFromString(std::string_view text) {
  for (const auto& [value, name] : names) {
    if (name == text) return value;
  }
  return std::nullopt;
}

SendFailureClass SendFailureClassifier::classify(const std::exception& error) {
  const auto* smtp = dynamic_cast<const SmtpError*>(&error);
  if (smtp == nullptr) return classifyRetryClass(retryClassOf(error));
  switch (smtp->kind()) {
    case SmtpErrorKind::connectionFailed:
    case SmtpErrorKind::invalidReply:
      return SendFailureClass::connectionDead;
    case SmtpErrorKind::sendingFailed:
    case SmtpErrorKind::commandFailed:
    case SmtpErrorKind::tlsFailed:
      return SendFailureClass::temporary;
    case SmtpErrorKind::authenticationFailed:
    case SmtpErrorKind::invalidEmailAddress:
    case SmtpErrorKind::messageTooLarge:
      return SendFailureClass::permanent;
    case SmtpErrorKind::unexpectedReply:
      // An error without a reply code counts as 0, which is in neither list, so it ends as
      // unknown.
      return classifyReplyCode(smtp->code().value_or(0));
  }
  return SendFailureClass::unknown;
}

SendFailureClass SendFailureClassifier::classify(std::exception_ptr error) {
  try {
    // Rethrowing a null pointer is undefined behaviour, so null skips the throw and falls through
    // to unknown, as does a thrown value that is not a std::exception.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return classify(caught);
  } catch (...) {
  }
  return SendFailureClass::unknown;
}

}  // namespace tolvanic
