/*
 * Checks how access tokens are handed out: a stored credential is loaded, used while it is fresh,
 * and otherwise renewed and saved before the token is returned. The fixture puts a map in place of
 * the keychain, a scripted refresher in place of the server and a manual clock in place of time,
 * so a test decides when a credential is stale and how long a refresh stays open. Counters for
 * loads, saves and refreshes show how much work the callers caused. The last test covers the
 * stored text of a credential by itself.
 */
#include "mailengine/microsoft_oauth_access_token_service.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "async/manual_clock.h"
#include "support/run_coroutine.h"
#include "common/json.h"
#include "mailengine/microsoft_oauth_error.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

// A type of its own, so the tests can tell that an error from the store reaches the caller
// unchanged.
class KeychainError : public std::runtime_error {
 public:
  KeychainError() : std::runtime_error("The specified item could not be found in the keychain.") {}
};

// Renews by script; a held gate keeps every refresh open until the test sets it.
class FakeRefresher final : public MicrosoftOAuthTokenRefreshing {
 public:
  std::vector<std::string> refreshedTokens;  // the refresh tokens it was given
  std::shared_ptr<AsyncEvent> gate;
  std::exception_ptr failure;
  Timestamp expiresAt;

  asio::awaitable<MicrosoftOAuthCredential> refreshCredential(MicrosoftOAuthCredential credential, std::string clientID,
                                                              std::string tenantID) override {
    // Recorded before the gate, so a test can count refreshes that have started but are still
    // held.
    refreshedTokens.push_back(credential.refreshToken);
    EXPECT_EQ(clientID, "app-1");
    EXPECT_EQ(tenantID, "contoso");
    if (gate) co_await gate->wait();
    // Read only after the gate opens, so a held refresh ends by whatever failure is set at that
    // moment.
    if (failure) std::rethrow_exception(failure);
    // The prefixes show how often a token was renewed: "at" with "rt-at" becomes "new-at" with
    // "next-rt-at".
    co_return MicrosoftOAuthCredential{"new-" + credential.accessToken, "next-" + credential.refreshToken, expiresAt};
  }
};

// Drives the service on one thread. The load, save and clock functions capture this, so a fixture
// must stay where it was built and must not be copied. The context is declared first and therefore
// outlives the service that uses its executor.
struct TokenFixture {
  asio::io_context context;
  ManualClock clock;
  std::shared_ptr<FakeRefresher> refresher = std::make_shared<FakeRefresher>();
  std::map<std::string, std::string> keychain;
  int loads = 0;
  int saves = 0;
  int failSaves = 0;
  std::shared_ptr<MicrosoftOAuthAccessTokenService> service;

  TokenFixture() {
    // An hour is far beyond the leeway of 60 seconds, so a renewed credential is not stale again
    // at the next call.
    refresher->expiresAt = now().advanced(3600);
    auto load = [this](std::string reference) -> asio::awaitable<std::string> {
      ++loads;
      auto found = keychain.find(reference);
      if (found == keychain.end()) throw KeychainError();
      co_return found->second;
    };
    auto save = [this](std::string text, std::string reference) -> asio::awaitable<void> {
      // Counts attempts, not successes: a save that is told to fail is counted too, but it leaves
      // the map untouched.
      ++saves;
      if (failSaves > 0) {
        --failSaves;
        throw KeychainError();
      }
      keychain[reference] = std::move(text);
      co_return;
    };
    service = std::make_shared<MicrosoftOAuthAccessTokenService>(
        context.get_executor(), refresher, load, save, [this] { return now(); }, 60);
  }
  Timestamp now() const { return Timestamp::fromSystemClock(clock.now()); }
  MailAccount account(std::string reference) {
    MailAccount account;
    account.emailAddress = "user@contoso.example";
    account.credentialReference = std::move(reference);
    account.authentication = MailAuthentication::microsoftOAuth("app-1", "contoso");
    return account;
  }
  // The refresh token is derived from the access token, so the refresher's record tells which
  // credential was renewed. A negative secondsLeft stores one that has already expired.
  void store(const std::string& reference, std::string accessToken, double secondsLeft) {
    keychain[reference] =
        MicrosoftOAuthCredential{accessToken, "rt-" + accessToken, now().advanced(secondsLeft)}.jsonString();
  }
  std::string token(const MailAccount& account) {
    return runOnContext(context, [this, account] { return service->accessToken(account); });
  }
  // Starts a call without waiting for it, so several can be open at once. The account is captured
  // by value because callers pass a temporary that is gone before the coroutine runs.
  Task<std::string> ask(const MailAccount& account) {
    return spawn(context.get_executor(), {}, [this, account] { return service->accessToken(account); });
  }
  // Runs what is ready and returns, leaving calls held at the gate open. The restart is needed
  // because a context that has run out of work stays stopped, and poll would then do nothing.
  void settle() {
    context.restart();
    context.poll();
  }
};

TEST(MicrosoftOAuthAccessTokenService, ATokenIsRefreshedOnceWithinTheLeeway) {
  struct Case {
    double secondsLeft;
    bool refreshed;
  };
  // The limit belongs to the stale side: exactly 60 seconds left means a refresh, 60.5 does not.
  // The manual clock stands still, so these remainders are exact when the service compares them.
  for (const auto& c : std::vector<Case>{{61, false}, {60.5, false}, {60, true}, {1, true}, {-300, true}}) {
    SCOPED_TRACE(c.secondsLeft);
    TokenFixture fixture;
    fixture.store("ref", "at", c.secondsLeft);
    EXPECT_EQ(fixture.token(fixture.account("ref")), c.refreshed ? "new-at" : "at");
    EXPECT_EQ(fixture.refresher->refreshedTokens.size(), c.refreshed ? 1u : 0u);
    EXPECT_EQ(fixture.saves, c.refreshed ? 1 : 0);
    if (c.refreshed) {
      EXPECT_EQ(MicrosoftOAuthCredential::fromJsonString(fixture.keychain.at("ref")),
                (MicrosoftOAuthCredential{"new-at", "next-rt-at", fixture.refresher->expiresAt}));
      // The saved credential is used as it is from now on.
      EXPECT_EQ(fixture.token(fixture.account("ref")), "new-at");
      EXPECT_EQ(fixture.refresher->refreshedTokens.size(), 1u);
    }
  }
}

TEST(MicrosoftOAuthAccessTokenService, CallersOfOneStaleCredentialShareOneRefreshAndOneSave) {
  TokenFixture fixture;
  fixture.store("ref-a", "a", 10);
  fixture.store("ref-b", "b", 10);
  fixture.refresher->gate = std::make_shared<AsyncEvent>();
  auto first = fixture.ask(fixture.account("ref-a"));
  // Lets the first call reach the gate before the second is made, so the second meets a refresh
  // that is already running.
  fixture.settle();
  auto second = fixture.ask(fixture.account("ref-a"));
  auto other = fixture.ask(fixture.account("ref-b"));
  fixture.settle();
  // Both references refresh side by side; the second caller of ref-a joined the first's refresh.
  EXPECT_EQ(fixture.refresher->refreshedTokens, (std::vector<std::string>{"rt-a", "rt-b"}));
  fixture.refresher->gate->set();
  EXPECT_EQ(runOnContext(fixture.context, [&] { return first.result(); }), "new-a");
  EXPECT_EQ(runOnContext(fixture.context, [&] { return second.result(); }), "new-a");
  EXPECT_EQ(runOnContext(fixture.context, [&] { return other.result(); }), "new-b");
  EXPECT_EQ(fixture.refresher->refreshedTokens.size(), 2u);
  // Three callers but two references, so two saves: the caller that joined does not save again.
  EXPECT_EQ(fixture.saves, 2);
}

TEST(MicrosoftOAuthAccessTokenService, AFailedRefreshFailsEveryWaiterAndTheNextCallStartsAgain) {
  TokenFixture fixture;
  fixture.store("ref", "at", 0);
  fixture.refresher->gate = std::make_shared<AsyncEvent>();
  fixture.refresher->failure = std::make_exception_ptr(MicrosoftOAuthError::server("invalid_grant", "Revoked"));
  auto first = fixture.ask(fixture.account("ref"));
  auto second = fixture.ask(fixture.account("ref"));
  fixture.settle();
  fixture.refresher->gate->set();
  for (auto* caller : {&first, &second}) {
    try {
      runOnContext(fixture.context, [&] { return caller->result(); });
      ADD_FAILURE() << "a caller got a token";
    } catch (const MicrosoftOAuthError& error) {
      EXPECT_EQ(error, MicrosoftOAuthError::server("invalid_grant", "Revoked"));
    }
  }
  // Both callers got the same error from one refresh; the second did not try again on its own.
  EXPECT_EQ(fixture.refresher->refreshedTokens.size(), 1u);
  fixture.refresher->failure = nullptr;
  // The failed refresh must not be remembered, or this call would get the old error. The gate is
  // still set, so nothing holds it.
  EXPECT_EQ(fixture.token(fixture.account("ref")), "new-at");
  EXPECT_EQ(fixture.refresher->refreshedTokens.size(), 2u);
}

TEST(MicrosoftOAuthAccessTokenService, AFailedSaveKeepsTheOldCredentialAndTheNextCallRefreshesAgain) {
  TokenFixture fixture;
  fixture.store("ref", "at", 0);
  const auto stored = fixture.keychain.at("ref");
  fixture.failSaves = 1;
  // The caller gets the save error even though the refresh itself succeeded; a token that could
  // not be stored is not handed out.
  EXPECT_THROW(fixture.token(fixture.account("ref")), KeychainError);
  EXPECT_EQ(fixture.keychain.at("ref"), stored);
  EXPECT_EQ(fixture.token(fixture.account("ref")), "new-at");
  // The second refresh starts from rt-at again, since the renewed credential was neither stored
  // nor kept in memory.
  EXPECT_EQ(fixture.refresher->refreshedTokens, (std::vector<std::string>{"rt-at", "rt-at"}));
}

TEST(MicrosoftOAuthAccessTokenService, FailuresBeforeAnyRefresh) {
  TokenFixture fixture;
  auto password = fixture.account("ref");
  password.authentication = MailAuthentication::password();
  try {
    fixture.token(password);
    ADD_FAILURE() << "a password account got a token";
  } catch (const MicrosoftOAuthError& error) {
    EXPECT_EQ(error.kind(), MicrosoftOAuthError::Kind::invalidServerResponse);
  }
  // The kind of account is checked before the store is asked, so a password account never causes a
  // keychain read.
  EXPECT_EQ(fixture.loads, 0) << "read the keychain for a password account";

  EXPECT_THROW(fixture.token(fixture.account("missing")), KeychainError);
  // Valid JSON without expiresAt. It must fail as a decoding error and not pass as an expired
  // credential, which would start a refresh.
  fixture.keychain["broken"] = R"({"accessToken":"a","refreshToken":"r"})";
  EXPECT_THROW(fixture.token(fixture.account("broken")), DecodingError);
  EXPECT_TRUE(fixture.refresher->refreshedTokens.empty());
}

TEST(MicrosoftOAuthCredential, KeychainText) {
  const auto at = [](double unixMilliseconds) { return Timestamp::fromUnixSeconds(unixMilliseconds / 1000); };
  struct Case {
    const char* text;
    std::optional<MicrosoftOAuthCredential> credential;  // absent: cannot be read
  };
  // Field order and extra fields do not matter, but the three known fields must be there with the
  // right type: a date as text or a number as token is refused. expiresAt counts milliseconds and
  // may have a fraction.
  const std::vector<Case> cases{
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":1700000000000})",
       MicrosoftOAuthCredential{"a", "r", at(1700000000000)}},
      {R"({"expiresAt":1700000000123.5,"refreshToken":"r","accessToken":"a","extra":1})",
       MicrosoftOAuthCredential{"a", "r", at(1700000000123.5)}},
      {R"({"accessToken":"a","refreshToken":"r"})", std::nullopt},
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":"2024-01-01"})", std::nullopt},
      {R"({"accessToken":1,"refreshToken":"r","expiresAt":0})", std::nullopt},
      {R"(["a","r",0])", std::nullopt},
      {"secret", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.credential) {
      const auto read = MicrosoftOAuthCredential::fromJsonString(c.text);
      EXPECT_EQ(read.accessToken, c.credential->accessToken);
      EXPECT_EQ(read.refreshToken, c.credential->refreshToken);
      // A time such as 1700000000.1235 seconds has no exact binary form, so it is compared within
      // a microsecond.
      EXPECT_NEAR(read.expiresAt.unixSeconds(), c.credential->expiresAt.unixSeconds(), 1e-6);
    } else {
      EXPECT_THROW(MicrosoftOAuthCredential::fromJsonString(c.text), DecodingError);
    }
  }
  // The slash and the quote check escaping on the way out and back. The time is 1700000000.5
  // seconds, which a double holds exactly, so the round trip can be compared for equality.
  const MicrosoftOAuthCredential credential{"a/b", "r\"", at(1700000000500)};
  const auto text = credential.jsonString();
  const auto object = parseJson(text);
  EXPECT_EQ(object.size(), 3u);
  EXPECT_EQ(object.at("expiresAt").get<double>(), 1700000000500.0);
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(MicrosoftOAuthCredential::fromJsonString(text), credential);
}

}  // namespace
}  // namespace tolvanic
