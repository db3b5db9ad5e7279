#pragma once
// The account editor's coordinator face and Microsoft sign-in client, scripted: each records what it was handed and
// answers with an armed result or error, completing on the caller's thread without suspending, so that a GUI test
// drives the model by running the GUI thread's events alone. The OAuth poll can be held open until cancelled.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "ui/support/model_operation.h"
#include "coordinator_faces/account_draft_saving.h"
#include "coordinator_faces/microsoft_sign_in.h"
#include "ui/accounteditor/account_detail_view_model.h"
#include "ui/proxies/gui_operation.h"
#include "ui/support/qt_test_app.h"

namespace tolvanic::accounteditor_test {

class ScriptedAccountSaver final : public AccountDraftSaving {
 public:
  asio::awaitable<Uuid> saveAccount(AccountDraft draft) override {
    drafts.push_back(draft);
    if (failure) std::rethrow_exception(failure);
    co_return savedID.value_or(draft.accountID);
  }
  std::vector<AccountDraft> drafts;
  std::exception_ptr failure;
  std::optional<Uuid> savedID;
};

class ScriptedMicrosoftOAuth final : public MicrosoftSigningIn {
 public:
  asio::awaitable<MicrosoftSignInCode> startSignIn(std::string clientID, std::string tenantID,
                                                   MicrosoftOAuthNetworkRoute) override {
    starts.push_back(clientID + "/" + tenantID);
    if (startFailure) std::rethrow_exception(startFailure);
    co_return authorization;
  }
  asio::awaitable<MicrosoftSignInCredential> finishSignIn(MicrosoftSignInCode, std::string, std::string,
                                                          MicrosoftOAuthNetworkRoute,
                                                          CancellationToken cancellation) override {
    ++polls;
    while (holdPoll && !cancellation.isCancelled()) {
      auto pause = pauseOnGui();
      co_await std::move(pause);
    }
    if (cancellation.isCancelled()) throw CancellationError();
    if (pollFailure) std::rethrow_exception(pollFailure);
    co_return credential;
  }

  // One turn of the GUI thread's event loop.
  static asio::awaitable<void> pauseOnGui() {
    auto executor = co_await asio::this_coro::executor;
    co_await asio::post(executor, asio::use_awaitable);
  }

  MicrosoftSignInCode authorization{
      "ABCD-1234", "https://microsoft.com/devicelogin", "device", {}, std::chrono::seconds(5)};
  MicrosoftSignInCredential credential{R"({"accessToken":"access-secret","refreshToken":"refresh-secret"})"};
  std::vector<std::string> starts;
  int polls = 0;
  bool holdPoll = false;
  std::exception_ptr startFailure;
  std::exception_ptr pollFailure;
};

// The registration the tests sign in with, whatever the build was given.
inline constexpr const char* testMicrosoftClientID = "00000000-0000-0000-0000-00000000c11d";

// A Clash subscription with two nodes, and a manual SOCKS5 node.
inline ProxyProfile clashProfile() {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = "Pool";
  profile.source = ProxySource::clashSubscription("https://sub.example.org/");
  profile.availableNodes = {{"HK-01", "ss"}, {"JP-02", "ss"}};
  return profile;
}
inline ProxyProfile manualProfile() {
  ManualProxySettings settings;
  settings.host = "127.0.0.1";
  settings.port = 1080;
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = "Home SOCKS";
  profile.source = ProxySource::manual(settings);
  return profile;
}

}  // namespace tolvanic::accounteditor_test
