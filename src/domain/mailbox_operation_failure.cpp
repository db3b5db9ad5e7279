/*
 * Reduces errors to the failure classes the interface shows, classifies partial refreshes, and
 * hashes the refresh types. classifyKnownFailure goes by the dynamic type of the error and hands
 * URL error codes to classifyUrlErrorCode. Its empty result means that the type was not
 * recognised, unlike unknown, which it gives for a recognised error whose code is missing or has
 * no class.
 */
#include "domain/mailbox_operation_failure.h"

#include <system_error>

#include "common/hash.h"
#include "domain/classified_error.h"

namespace tolvanic {

MailboxOperationFailure classifyUrlErrorCode(UrlErrorCode code) noexcept {
  switch (code) {
    case UrlErrorCode::notConnectedToInternet:
    case UrlErrorCode::networkConnectionLost:
    case UrlErrorCode::cannotConnectToHost:
    case UrlErrorCode::cannotFindHost:
    case UrlErrorCode::dnsLookupFailed:
    case UrlErrorCode::timedOut:
    case UrlErrorCode::dataNotAllowed:
    case UrlErrorCode::internationalRoamingOff:
    case UrlErrorCode::callIsActive:
    case UrlErrorCode::resourceUnavailable:
      return MailboxOperationFailure::offline;
    case UrlErrorCode::cancelled:
    case UrlErrorCode::userCancelledAuthentication:
      return MailboxOperationFailure::cancelled;
    case UrlErrorCode::userAuthenticationRequired:
      return MailboxOperationFailure::authenticationRequired;
    // A code without a case above ends here, so a new UrlErrorCode reads as unknown until it is
    // listed.
    default:
      return MailboxOperationFailure::unknown;
  }
}

std::optional<MailboxOperationFailure> classifyKnownFailure(const std::exception& error) noexcept {
  // The order of the casts decides for an error of several types: a ClassifiedError that is also a
  // std::system_error reports its own class, and its code is not looked at.
  if (const auto* classified = dynamic_cast<const ClassifiedError*>(&error)) return classified->failureClass();
  if (const auto* carrying = dynamic_cast<const UrlErrorCodeCarrying*>(&error)) {
    const auto code = carrying->urlErrorCode();
    return code ? classifyUrlErrorCode(*code) : MailboxOperationFailure::unknown;
  }
  if (const auto* systemError = dynamic_cast<const std::system_error*>(&error)) {
    const auto code = urlErrorCode(systemError->code());
    return code ? classifyUrlErrorCode(*code) : MailboxOperationFailure::unknown;
  }
  return std::nullopt;
}

// Clamping here lets classification() test for zero alone: counts of -2 and 3 are stored as 0 and
// 3, which classifies as failed.
PartialRefreshState::PartialRefreshState(std::int64_t succeededCount, std::int64_t failedCount)
    : succeededCount_(succeededCount < 0 ? 0 : succeededCount), failedCount_(failedCount < 0 ? 0 : failedCount) {}

PartialRefreshState::Classification PartialRefreshState::classification() const {
  // Tested first, so a refresh with no parts at all (0 and 0) is allSuccess, not failed.
  if (failedCount_ == 0) return Classification::allSuccess;
  if (succeededCount_ == 0) return Classification::failed;
  return Classification::partial;
}

}  // namespace tolvanic

std::size_t std::hash<tolvanic::PartialRefreshState>::operator()(
    const tolvanic::PartialRefreshState& state) const noexcept {
  std::size_t seed = 0;
  tolvanic::hashCombineValue(seed, state.succeededCount());
  tolvanic::hashCombineValue(seed, state.failedCount());
  return seed;
}

std::size_t std::hash<tolvanic::MailboxRefreshStatus>::operator()(
    const tolvanic::MailboxRefreshStatus& status) const noexcept {
  using Status = tolvanic::MailboxRefreshStatus;
  // The index of the active alternative starts the hash, so Idle (0) and Refreshing (1) differ
  // although neither has fields to add.
  std::size_t seed = status.value().index();
  if (const auto* completed = std::get_if<Status::Completed>(&status.value())) {
    tolvanic::hashCombineValue(seed, completed->state);
    tolvanic::hashCombineValue(seed, completed->at.secondsSinceReferenceDate);
  }
  if (const auto* failed = std::get_if<Status::Failed>(&status.value()))
    tolvanic::hashCombineValue(seed, failed->failure);
  return seed;
}
