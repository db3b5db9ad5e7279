/*
 * Passes the two halves of a device-code sign-in to the shared OAuth client, translating between
 * its types and the windows' own. The service keeps no state between the halves: the caller must
 * hand the code from startSignIn back to finishSignIn, as it carries the device code, expiry and
 * interval.
 */
#include "coordinator/microsoft_sign_in_service.h"

#include <utility>

namespace tolvanic {

// The body runs only once awaited, so the service must still exist then for client_ to be copied.
asio::awaitable<MicrosoftSignInCode> MicrosoftSignInService::startSignIn(std::string clientID, std::string tenantID,
                                                                         MicrosoftOAuthNetworkRoute route) {
  const auto client = client_;  // the service may go while the request runs
  auto starting = client->startDeviceAuthorization(std::move(clientID), std::move(tenantID), std::move(route));
  auto started = co_await std::move(starting);
  co_return MicrosoftSignInCode{std::move(started.userCode), std::move(started.verificationURL),
                                std::move(started.deviceCode), started.expiresAt, started.pollingInterval};
}

asio::awaitable<MicrosoftSignInCredential> MicrosoftSignInService::finishSignIn(MicrosoftSignInCode code,
                                                                                std::string clientID,
                                                                                std::string tenantID,
                                                                                MicrosoftOAuthNetworkRoute route,
                                                                                CancellationToken cancellation) {
  const auto client = client_;
  // Filled by position: the device code comes first here but third in MicrosoftSignInCode.
  MicrosoftDeviceAuthorization authorization{std::move(code.deviceCode), std::move(code.userCode),
                                             std::move(code.verificationURL), code.expiresAt, code.pollingInterval};
  auto polling = client->pollDeviceAuthorization(std::move(authorization), std::move(clientID), std::move(tenantID),
                                                 std::move(route), std::move(cancellation));
  // An exception from the polling passes to the caller, and no credential is made.
  const auto credential = co_await std::move(polling);
  co_return MicrosoftSignInCredential{credential.jsonString()};
}

}  // namespace tolvanic
