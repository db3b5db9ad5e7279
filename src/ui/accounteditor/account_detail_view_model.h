#pragma once
// The state behind the account form: one model per open form, for a new account or a saved one. It detects the
// provider from the address, validates the six server fields and the connection, builds the AccountDraft and saves
// it through the coordinator face, and runs the Microsoft device-code sign-in.
//
// Contract:
// - Lives on the GUI thread; every read and write happens there. A setter stores an equal value without a signal
//   (emailAddress always re-runs the provider detection). save() and signInWithMicrosoft() are coroutines run there;
//   launch() starts one as a detached GUI task that does nothing once the model is gone.
// - The password and the Microsoft credential never reach an error text or a log; the model keeps nothing on disk.
// - A selected profile counts only while it is one of the known profiles of the mode's kind (Clash for clashNode,
//   manual for manualSocks), so a profile left over from the other mode neither enables Save nor reaches a draft.
// - Save is refused while the Gmail set-up or a Microsoft sign-in runs.

#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/uuid.h"
#include "coordinator_faces/account_draft_saving.h"
#include "domain/mail_account.h"
#include "domain/proxy_profile.h"
#include "coordinator_faces/microsoft_sign_in.h"
#include "ui/accounteditor/mail_provider_preset.h"
#include "ui/support/gui_executor.h"

namespace tolvanic {

// An error of the form itself: code 1 no profile, 2 bad port, 4 no profile for the browser.
class AccountDetailError : public std::runtime_error {
 public:
  static constexpr std::string_view domain = "AccountDetailViewModel";
  AccountDetailError(int code, const std::string& text) : std::runtime_error(text), code(code) {}
  int code;
};

class AccountDetailViewModel : public QObject {
  Q_OBJECT

 public:
  enum class ConnectionMode { clashNode, manualSocks, direct };
  enum class AuthenticationMode { password, microsoftOAuth };
  struct DuplicateAccountConflict {
    Uuid existingID;
    friend bool operator==(const DuplicateAccountConflict&, const DuplicateAccountConflict&) = default;
  };
  // How the Microsoft requests reach the network, prepared by the form; and how it opens the verification page.
  // Both are given the running sign-in's token: a Cancel stops them and has them clean up what they prepared.
  using RouteProvider = std::function<asio::awaitable<MicrosoftOAuthNetworkRoute>(CancellationToken)>;
  using SignInPageOpener = std::function<asio::awaitable<void>(std::string url, CancellationToken)>;
  using PageOpener = std::function<asio::awaitable<void>(std::string url)>;
  // What follows a successful save (the new account's catalogue refresh); its failure does not undo the save.
  using AfterSave = std::function<asio::awaitable<void>(Uuid accountID)>;

  // The public client of the Microsoft sign-in (the application's own registration, a build setting; without one
  // the form offers no sign-in and says why) and its tenant.
  static constexpr std::string_view microsoftClientID = TOLVANIC_MICROSOFT_CLIENT_ID;
  static constexpr std::string_view microsoftTenantID = "common";
  static const std::string& zohoAppSpecificPasswordHelpURL();
  static const std::string& zohoAppPasswordSettingsURL();

  AccountDetailViewModel(std::shared_ptr<AccountDraftSaving> saver, std::shared_ptr<MicrosoftSigningIn> microsoftOAuth,
                         Uuid accountID, GuiExecutor gui, QObject* parent = nullptr);
  static std::unique_ptr<AccountDetailViewModel> forNewAccount(std::shared_ptr<AccountDraftSaving> saver,
                                                               std::vector<ProxyProfile> profiles,
                                                               std::shared_ptr<MicrosoftSigningIn> microsoftOAuth,
                                                               Uuid accountID, GuiExecutor gui);
  static std::unique_ptr<AccountDetailViewModel> forExistingAccount(std::shared_ptr<AccountDraftSaving> saver,
                                                                    const MailAccount& account,
                                                                    std::vector<ProxyProfile> profiles,
                                                                    std::shared_ptr<MicrosoftSigningIn> microsoftOAuth,
                                                                    GuiExecutor gui);

  static std::string_view label(ConnectionMode mode);
  static std::string_view label(AuthenticationMode mode);

  // --- state ---
  const Uuid& accountID() const { return accountID_; }
  const std::string& emailAddress() const { return emailAddress_; }
  const std::string& password() const { return password_; }
  AuthenticationMode authenticationMode() const { return authenticationMode_; }
  const std::string& imapHost() const { return imapHost_; }
  const std::string& imapPort() const { return imapPort_; }
  MailConnectionSecurity imapSecurity() const { return imapSecurity_; }
  const std::string& smtpHost() const { return smtpHost_; }
  const std::string& smtpPort() const { return smtpPort_; }
  MailConnectionSecurity smtpSecurity() const { return smtpSecurity_; }
  ConnectionMode connectionMode() const { return connectionMode_; }
  const std::optional<Uuid>& selectedProfileID() const { return selectedProfileID_; }
  const std::optional<std::string>& selectedNodeName() const { return selectedNodeName_; }
  MailProviderID selectedMailProviderID() const { return selectedMailProviderID_; }
  std::optional<MailProviderID> automaticallySelectedMailProviderID() const { return automaticallySelected_; }
  bool isExistingAccount() const { return isExistingAccount_; }
  const std::optional<std::string>& saveErrorMessage() const { return saveErrorMessage_; }
  const std::optional<DuplicateAccountConflict>& duplicateConflict() const { return duplicateConflict_; }
  bool isSaving() const { return isSaving_; }
  bool isSigningInToMicrosoft() const { return isSigningInToMicrosoft_; }
  const std::optional<std::string>& microsoftUserCode() const { return microsoftUserCode_; }
  const std::optional<std::string>& microsoftVerificationURL() const { return microsoftVerificationURL_; }
  const std::optional<std::string>& microsoftSignInMessage() const { return microsoftSignInMessage_; }
  const std::optional<Uuid>& savedAccountID() const { return savedAccountID_; }
  bool isSettingUpGmail() const { return isSettingUpGmail_; }
  const std::optional<std::string>& gmailSetupMessage() const { return gmailSetupMessage_; }
  const std::optional<MicrosoftSignInCredential>& microsoftOAuthCredential() const { return credential_; }
  AuthenticationMode originalAuthenticationMode() const { return originalAuthenticationMode_; }
  bool canReuseExistingMicrosoftCredential() const { return canReuseExistingMicrosoftCredential_; }
  const std::vector<ProxyProfile>& profiles() const { return profiles_; }
  // Counts the profile lists handed in: the form rebuilds what it lists of them only when this moves.
  std::uint64_t profilesRevision() const { return profilesRevision_; }
  bool hasMicrosoftOAuth() const { return microsoftOAuth_ != nullptr; }
  // Whether this copy can sign in to Microsoft at all: it has the client and a registration to sign in with.
  bool canSignInToMicrosoft() const { return microsoftOAuth_ && !microsoftClientID_.empty(); }
  // Why a sign-in ended without a credential (beside the sign-in rows); none while one runs or after success.
  const std::optional<std::string>& microsoftSignInError() const { return microsoftSignInError_; }
  // What the form says at once when canSignInToMicrosoft() is false.
  static std::string microsoftSignInUnavailableText();

  void setEmailAddress(std::string address);
  void setPassword(std::string password);
  void setAuthenticationMode(AuthenticationMode mode);
  void setImapHost(std::string host);
  void setImapPort(std::string port);
  void setImapSecurity(MailConnectionSecurity security);
  void setSmtpHost(std::string host);
  void setSmtpPort(std::string port);
  void setSmtpSecurity(MailConnectionSecurity security);
  void setConnectionMode(ConnectionMode mode);
  void setSelectedProfileID(std::optional<Uuid> id);
  void setSelectedNodeName(std::optional<std::string> name);
  void setSaveErrorMessage(std::optional<std::string> message);
  void setDuplicateConflict(std::optional<DuplicateAccountConflict> conflict);
  void setSettingUpGmail(bool running);
  void setGmailSetupMessage(std::optional<std::string> message);
  void setMicrosoftOAuthCredential(std::optional<MicrosoftSignInCredential> credential);
  void setProfiles(std::vector<ProxyProfile> profiles);
  // The registration the sign-in uses; the build's by default (a host with a registration of its own sets it).
  void setMicrosoftClientID(std::string clientID);
  // A new account starts on a Clash node when any Clash profile exists, else directly.
  void applyFirstConnectionMode(const std::vector<ProxyProfile>& profiles);
  // The stored profiles, read after the form opened: the first connection mode follows them only while the mode, the
  // profile and the node are still as the form opened, so that what the user chose before they came stays.
  void profilesArrived(std::vector<ProxyProfile> profiles);
  void setAfterSave(AfterSave afterSave) { afterSave_ = std::move(afterSave); }

  // --- providers ---
  // The user's own pick in the provider picker.
  void chooseMailProvider(MailProviderID id);
  void applyMailProviderPreset(const MailProviderPreset& preset);
  bool serverSettingsMatch(const MailProviderPreset& preset) const;
  void resetServerSettings();
  std::optional<std::string> detectedMailProviderName() const;
  bool showsMailProviderPicker() const;
  bool isGmailAccount() const;
  bool showsZohoPasswordHelp() const;
  std::string zohoServerHint() const;
  static bool isZohoServerHost(std::string_view host);

  // --- saving ---
  // The selected profile when it is one of the known profiles of the current mode's kind.
  const ProxyProfile* effectiveSelectedProfile() const;
  // The node the draft binds: the chosen Clash node, trimmed; none for "Any" and the other modes.
  std::optional<std::string> draftNodeName() const;
  // Said under the node choice when the profile has an active node and the account would be bound to another one
  // (or to none): such an account stays offline while that node is active. None otherwise.
  std::optional<std::string> inactiveNodeNote() const;
  static constexpr std::string_view otherThanActiveNodeNote =
      "While rotation is on, only this profile's active node “%@” connects: this account stays offline until "
      "rotation moves to its node.";
  static constexpr std::string_view noNodeWhileActiveNote =
      "While rotation is on, only this profile's active node “%@” connects: with no node chosen, this account stays "
      "offline until rotation is turned off.";
  bool canSave() const;
  // What keeps Save off, in the order the form asks for it; none when Save is possible.
  std::optional<std::string> saveBlockedReason() const;
  // The draft the form describes; throws AccountDetailError (codes 1, 2) or the credential encoder's error.
  AccountDraft makeDraft() const;
  asio::awaitable<Uuid> performSave();
  asio::awaitable<std::optional<Uuid>> save();
  void presentError(std::exception_ptr error);
  static bool isAuthenticationRejection(std::exception_ptr error);
  static std::optional<int> parsePort(std::string_view text);
  static int validatedPort(std::string_view text, std::string_view label);

  // --- Microsoft sign-in ---
  // Never throws; the outcome is left in the properties. A second call while one runs does nothing.
  asio::awaitable<void> signInWithMicrosoft(RouteProvider route, SignInPageOpener openPage);
  // Ends a running sign-in with "Microsoft sign-in cancelled.".
  void cancelMicrosoftSignIn();

  // --- Gmail set-up ---
  // Opens a Google page in the account's browser and reports in gmailSetupMessage; never throws.
  asio::awaitable<void> openGmailSetupPage(std::string url, PageOpener open, CancellationToken cancellation);
  // Reads the app password selected in the account's browser into the password field; never throws. A text that
  // arrives after the address, the mode or the Gmail-ness changed is dropped.
  using PasswordReader = std::function<asio::awaitable<std::string>()>;
  asio::awaitable<void> importSelectedGmailAppPassword(PasswordReader read, CancellationToken cancellation);

  // --- browser ---
  // The account as the form describes it, for the account's browser route before it is saved.
  MailAccount pendingBrowserAccount() const;
  void reportBrowserRouteReloadFailure(std::exception_ptr error);

  void launch(std::function<asio::awaitable<void>(AccountDetailViewModel&)> operation);
  // The GUI thread's executor, for work that must outlive the model.
  const GuiExecutor& executor() const { return gui_; }

 signals:
  void changed();

 private:
  template <typename T>
  void assign(T& field, T value);
  void updateMailProviderFromEmailAddress();

  std::shared_ptr<AccountDraftSaving> saver_;
  std::shared_ptr<MicrosoftSigningIn> microsoftOAuth_;
  Uuid accountID_;
  GuiExecutor gui_;
  std::vector<ProxyProfile> profiles_;
  std::uint64_t profilesRevision_ = 0;
  AfterSave afterSave_;
  std::shared_ptr<CancellationSource> signInCancellation_;

  std::string emailAddress_;
  std::string password_;
  AuthenticationMode authenticationMode_ = AuthenticationMode::password;
  std::string imapHost_;
  std::string imapPort_ = "993";
  MailConnectionSecurity imapSecurity_ = MailConnectionSecurity::implicitTLS;
  std::string smtpHost_;
  std::string smtpPort_ = "587";
  MailConnectionSecurity smtpSecurity_ = MailConnectionSecurity::startTLS;
  ConnectionMode connectionMode_ = ConnectionMode::direct;
  std::optional<Uuid> selectedProfileID_;
  std::optional<std::string> selectedNodeName_;
  bool connectionChosen_ = false;  // the mode, profile or node was set since the form opened
  MailProviderID selectedMailProviderID_ = MailProviderID::custom;
  bool isExistingAccount_ = false;
  std::optional<std::string> saveErrorMessage_;
  std::optional<DuplicateAccountConflict> duplicateConflict_;
  bool isSaving_ = false;
  bool isSigningInToMicrosoft_ = false;
  std::optional<std::string> microsoftUserCode_;
  std::optional<std::string> microsoftVerificationURL_;
  std::optional<std::string> microsoftSignInMessage_;
  std::optional<std::string> microsoftSignInError_;
  std::string microsoftClientID_{microsoftClientID};
  std::optional<Uuid> savedAccountID_;
  bool isSettingUpGmail_ = false;
  std::optional<std::string> gmailSetupMessage_;
  std::optional<MicrosoftSignInCredential> credential_;
  AuthenticationMode originalAuthenticationMode_ = AuthenticationMode::password;
  bool canReuseExistingMicrosoftCredential_ = false;
  std::optional<MailProviderID> automaticallySelected_;
};

}  // namespace tolvanic
