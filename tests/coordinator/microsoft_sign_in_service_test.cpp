// The windows' Microsoft sign-in over the engine's client: what the form hands in reaches the client unchanged,
// the code and the credential come back as the face's values, and the client's failures pass through as they are.

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/microsoft_sign_in_service.h"
#include "mailengine/microsoft_oauth_error.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

// Stands in for the network client: it logs the arguments of each call and answers with the fixed
// values below, so a test can compare what went in and what came out.
class RecordingClient final : public MicrosoftOAuthAuthorizing {
 public:
  asio::awaitable<MicrosoftDeviceAuthorization> startDeviceAuthorization(std::string clientID, std::string tenantID,
                                                                         MicrosoftOAuthNetworkRoute route) override {
    calls.push_back("start " + clientID + " " + tenantID);
    routes.push_back(route);
    co_return authorization;
  }
  asio::awaitable<MicrosoftOAuthCredential> pollDeviceAuthorization(MicrosoftDeviceAuthorization handed,
                                                                    std::string clientID, std::string tenantID,
                                                                    MicrosoftOAuthNetworkRoute route,
                                                                    CancellationToken cancellation) override {
    // The token's state becomes part of the logged line, so an expected line without " cancelled"
    // also shows that the token arrived uncancelled.
    calls.push_back("poll " + clientID + " " + tenantID + (cancellation.isCancelled() ? " cancelled" : ""));
    routes.push_back(route);
    polled = handed;
    // Thrown only after the call, route and authorization are recorded, so a failing poll still
    // leaves its trace.
    if (failure) std::rethrow_exception(failure);
    co_return credential;
  }

  MicrosoftDeviceAuthorization authorization{"device-77", "WXYZ-9876", "https://microsoft.com/devicelogin",
                                             Timestamp::fromUnixSeconds(1'900'000'000), std::chrono::seconds(7)};
  MicrosoftOAuthCredential credential{"access", "refresh", Timestamp::fromUnixSeconds(1'900'000'000)};
  std::vector<std::string> calls;
  std::vector<MicrosoftOAuthNetworkRoute> routes;
  // Empty until the first poll, so comparing it with the authorization also fails if no poll was
  // made.
  std::optional<MicrosoftDeviceAuthorization> polled;
  // Null lets polls succeed; once set, each later poll throws it.
  std::exception_ptr failure;
};

TEST(MicrosoftSignInService, HandsTheFormsValuesToTheClientAndItsAnswersBack) {
  auto client = std::make_shared<RecordingClient>();
  MicrosoftSignInService service(client);
  // Given to both steps, and expected twice in the recorded routes: the poll must leave by the
  // same route as the start.
  const auto exit = MicrosoftOAuthNetworkRoute::socks5("127.0.0.1", 41080);

  const auto code = awaitOn([&] { return service.startSignIn("client-id", "common", exit); });
  EXPECT_EQ(code.userCode, "WXYZ-9876");
  EXPECT_EQ(code.verificationURL, "https://microsoft.com/devicelogin");

  CancellationSource cancellation;
  const auto credential =
      awaitOn([&] { return service.finishSignIn(code, "client-id", "common", exit, cancellation.token()); });
  // Compares the whole authorization, so the device code and the poll interval must survive the
  // way through the form's value, not just the code and address shown to the user.
  EXPECT_EQ(client->polled, client->authorization) << "the poll gets the sign-in it started";
  // Parsed back before comparing, so the test depends on the values and not on the layout of the
  // JSON.
  EXPECT_EQ(MicrosoftOAuthCredential::fromJsonString(credential.serialized), client->credential);
  EXPECT_EQ(client->calls, (std::vector<std::string>{"start client-id common", "poll client-id common"}));
  EXPECT_EQ(client->routes,
            (std::vector<MicrosoftOAuthNetworkRoute>{MicrosoftOAuthNetworkRoute::socks5("127.0.0.1", 41080),
                                                     MicrosoftOAuthNetworkRoute::socks5("127.0.0.1", 41080)}));

  // Cleared so that the next expectation sees only the route of the second start.
  client->routes.clear();
  awaitOn([&] { return service.startSignIn("client-id", "common", MicrosoftOAuthNetworkRoute::system()); });
  EXPECT_EQ(client->routes, std::vector<MicrosoftOAuthNetworkRoute>{MicrosoftOAuthNetworkRoute::system()});

  client->failure = std::make_exception_ptr(MicrosoftOAuthError::authorizationDeclined());
  try {
    awaitOn([&] { return service.finishSignIn(code, "client-id", "common", exit, cancellation.token()); });
    // Records a failure without throwing, so it does not end up in the handler below. That handler
    // takes only the client's own error type; a service that wrapped the error in an unrelated
    // type would fail the test.
    ADD_FAILURE() << "a declined sign-in succeeded";
  } catch (const MicrosoftOAuthError& error) {
    EXPECT_STREQ(error.what(), "Microsoft sign-in was declined.");
  }
}

}  // namespace
}  // namespace tolvanic
