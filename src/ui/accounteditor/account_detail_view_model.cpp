/*
 * Keeps the state of an account editing form and turns it into a saved account. Setters write the
 * fields and signal through changed(); the two factories fill the fields for a new or an existing
 * account, and provider presets fill in servers from the address. On a save, makeDraft() turns the
 * fields into a draft, performSave() hands that to the saver, and save() turns the outcome into an
 * id, a duplicate conflict or a message. Microsoft sign-in and the Gmail steps run as coroutines
 * whose running flags keep save() out. After a suspension they check a QPointer before touching
 * members, because the model can be destroyed meanwhile.
 */
#include "ui/accounteditor/account_detail_view_model.h"

#include <cxxabi.h>

#include <QChar>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <array>
#include <charconv>
#include <typeinfo>
#include <utility>

#include "async/attempt.h"
#include "async/cancellation.h"
#include "browser/browser_session_controlling.h"
#include "common/error_description.h"
#include "coordinator_faces/account_save_failure.h"
#include "domain/gmail_app_password.h"
#include "ui/proxies/gui_operation.h"
#include "ui/support/l10n.h"

namespace tolvanic {

namespace {

using Mode = AccountDetailViewModel::ConnectionMode;
using Auth = AccountDetailViewModel::AuthenticationMode;

// Covers ASCII whitespace only, so a non-breaking space pasted into a field survives trimming.
// Comparing plain characters also avoids std::isspace, which is undefined for negative char values
// such as the bytes of UTF-8 text.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Narrows a view from both ends and copies once at the end, so the argument stays untouched and
// the result does not depend on its lifetime. Text made only of blanks gives an empty string,
// which callers use as their test for a blank field.
std::string trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Changes only A to Z and ignores the locale. Bytes of multi-byte UTF-8 characters lie above that
// range and pass through unchanged, so the text stays valid UTF-8.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

Auth presetMode(const MailProviderPreset& preset) {
  return preset.usesMicrosoftOAuth ? Auth::microsoftOAuth : Auth::password;
}

// The error's type name as the program spells it, so that an error named after a rejected login reads as one.
std::string typeName(std::exception_ptr error) {
  // An exception_ptr gives no access to its object, so the error is thrown again and caught by
  // reference. typeid on that reference then names the derived class, not std::exception.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    int status = 0;
    // The demangler allocates the returned buffer with malloc, so it has to be copied into text
    // and then released with free. On failure the mangled name is used, which still contains the
    // class name's letters.
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : typeid(e).name();
    std::free(name);
    return text;
  } catch (...) {
  }
  // Reached for thrown values that do not derive from std::exception; they have no name to offer.
  return {};
}

bool isProfileOfMode(const ProxyProfile& profile, Mode mode) {
  // manualSocks takes manual profiles of either transport, HTTP as well as SOCKS5. Direct mode
  // matches no profile at all.
  if (mode == Mode::manualSocks) return profile.source.isManual();
  if (mode == Mode::clashNode) return !profile.source.isManual();
  return false;
}

std::string transportSummary(const ProxyProfile& profile) {
  if (const auto* manual = std::get_if<ManualProxySettings>(&profile.source.value))
    return L10n::localized(manual->transport == ProxyTransportKind::socks5 ? "Manual SOCKS5" : "Manual HTTP");
  if (std::holds_alternative<ProxySource::ClashSubscription>(profile.source.value))
    return L10n::localized("Clash Subscription");
  // The fallback for whatever is neither manual nor a subscription, so a further source kind needs
  // its own branch above or it will be labelled as a file.
  return L10n::localized("Clash File");
}

}  // namespace

const std::string& AccountDetailViewModel::zohoAppSpecificPasswordHelpURL() {
  // A function-local static lives until the program ends, so the returned reference stays valid
  // for callers that keep it.
  static const std::string url = "https://www.zoho.com/mail/help/adminconsole/two-factor-authentication.html#alink5";
  return url;
}

const std::string& AccountDetailViewModel::zohoAppPasswordSettingsURL() {
  static const std::string url = "https://accounts.zoho.com/home#security/app_password";
  return url;
}

AccountDetailViewModel::AccountDetailViewModel(std::shared_ptr<AccountDraftSaving> saver,
                                               std::shared_ptr<MicrosoftSigningIn> microsoftOAuth, Uuid accountID,
                                               GuiExecutor gui, QObject* parent)
    : QObject(parent),
      saver_(std::move(saver)),
      microsoftOAuth_(std::move(microsoftOAuth)),
      accountID_(accountID),
      gui_(gui) {}

// With an empty list the mode stays what it was. Writing through assign() and not
// setConnectionMode() leaves connectionChosen_ false, so a later list may still move the default.
void AccountDetailViewModel::applyFirstConnectionMode(const std::vector<ProxyProfile>& profiles) {
  // A user who keeps nodes means a new account to go through one: a Clash node when there is a Clash profile, else
  // one of the manual nodes. Nothing is preselected.
  const bool anyClash =
      std::any_of(profiles.begin(), profiles.end(), [](const auto& p) { return !p.source.isManual(); });
  // Not a choice: what the user sets afterwards is.
  if (anyClash) {
    assign(connectionMode_, Mode::clashNode);
  } else if (!profiles.empty()) {
    assign(connectionMode_, Mode::manualSocks);
  }
}

// Lets a list that loads late still set the default. If the first list holds one manual node the
// mode becomes manualSocks, and if a second list adds a Clash profile it becomes clashNode, as
// long as no connection setter was called in between.
void AccountDetailViewModel::profilesArrived(std::vector<ProxyProfile> profiles) {
  // Has to come before setProfiles(), which takes the list away by move.
  if (!connectionChosen_) applyFirstConnectionMode(profiles);
  setProfiles(std::move(profiles));
}

std::unique_ptr<AccountDetailViewModel> AccountDetailViewModel::forNewAccount(
    std::shared_ptr<AccountDraftSaving> saver, std::vector<ProxyProfile> profiles,
    std::shared_ptr<MicrosoftSigningIn> microsoftOAuth, Uuid accountID, GuiExecutor gui) {
  auto model = std::make_unique<AccountDetailViewModel>(std::move(saver), std::move(microsoftOAuth), accountID, gui);
  model->applyFirstConnectionMode(profiles);
  // Stored directly, without a signal or a new revision: the model was made a moment ago and
  // nobody can be connected to it yet.
  model->profiles_ = std::move(profiles);
  return model;
}

// Loads the stored account through the ordinary setters. Because the connection setters mark the
// connection as chosen, a profile list arriving later cannot replace the account's own mode with a
// default.
std::unique_ptr<AccountDetailViewModel> AccountDetailViewModel::forExistingAccount(
    std::shared_ptr<AccountDraftSaving> saver, const MailAccount& account, std::vector<ProxyProfile> profiles,
    std::shared_ptr<MicrosoftSigningIn> microsoftOAuth, GuiExecutor gui) {
  auto model = std::make_unique<AccountDetailViewModel>(std::move(saver), std::move(microsoftOAuth), account.id, gui);
  auto& m = *model;
  m.applyFirstConnectionMode(profiles);
  m.isExistingAccount_ = true;  // before the address, so that no provider is detected from it
  m.setEmailAddress(account.emailAddress);
  m.setImapHost(account.incoming.host);
  m.setImapPort(std::to_string(account.incoming.port));
  m.setImapSecurity(account.incoming.security);
  m.setSmtpHost(account.outgoing.host);
  m.setSmtpPort(std::to_string(account.outgoing.port));
  m.setSmtpSecurity(account.outgoing.security);
  if (const auto* microsoft = account.authentication.microsoft()) {
    m.setAuthenticationMode(Auth::microsoftOAuth);
    // The stored sign-in can be reused only if it was made for the client ID this model holds. The
    // flag is set here once and is read by saveBlockedReason().
    m.canReuseExistingMicrosoftCredential_ = microsoft->clientID == m.microsoftClientID_;
  } else {
    m.setAuthenticationMode(Auth::password);
  }
  // Remembered so that saveBlockedReason() can tell an untouched authentication mode, where the
  // stored secret may stand, from a switch to the other one, which needs a new secret.
  m.originalAuthenticationMode_ = m.authenticationMode_;
  if (!account.proxyBinding) {
    m.setConnectionMode(Mode::direct);
  } else {
    const auto& binding = *account.proxyBinding;
    const auto profile =
        std::find_if(profiles.begin(), profiles.end(), [&](const auto& p) { return p.id == binding.profileID; });
    // A binding whose profile is gone becomes Clash mode with no profile selected. That blocks
    // saving until the user picks one, where falling back to direct would silently drop the proxy.
    const bool found = profile != profiles.end();
    m.setConnectionMode(found && profile->source.isManual() ? Mode::manualSocks : Mode::clashNode);
    m.setSelectedProfileID(found ? std::optional(binding.profileID) : std::nullopt);
    m.setSelectedNodeName(binding.selectedNodeName);
  }
  // Moved last, because the profile iterator above points into this vector and the lookups need it
  // intact.
  m.profiles_ = std::move(profiles);
  return model;
}

std::string_view AccountDetailViewModel::label(ConnectionMode mode) {
  switch (mode) {
    case Mode::clashNode:
      return "Clash Node";
    case Mode::manualSocks:
      return "Manual SOCKS5";
    case Mode::direct:
      break;
  }
  return "Direct";
}

std::string_view AccountDetailViewModel::label(AuthenticationMode mode) {
  return mode == Auth::password ? "Password / App Password" : "Microsoft OAuth";
}

// Writes and signals only on a real change, so setting a field to its present value causes no
// update. T is deduced from both arguments, which therefore must have exactly the same type; that
// is why callers wrap values in std::optional by hand. Directly connected listeners run inside the
// emit, so the order of several assign() calls is visible to them.
template <typename T>
void AccountDetailViewModel::assign(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  emit changed();
}

void AccountDetailViewModel::setEmailAddress(std::string address) {
  assign(emailAddress_, std::move(address));
  // Runs even if the address did not change, since assign() does not report whether it wrote
  // anything. updateMailProviderFromEmailAddress() returns early when the detected provider is
  // already in place.
  updateMailProviderFromEmailAddress();
}
void AccountDetailViewModel::setPassword(std::string password) { assign(password_, std::move(password)); }
void AccountDetailViewModel::setAuthenticationMode(AuthenticationMode mode) {
  // Setting the same mode again must not go further, or applying a preset with an unchanged mode
  // would throw away a finished Microsoft sign-in.
  if (mode == authenticationMode_) return;
  authenticationMode_ = mode;
  // The credential belongs to the mode being left. The members are written directly, not through
  // assign(), so that listeners get one signal with mode, credential and message already
  // consistent.
  credential_.reset();
  microsoftSignInMessage_.reset();
  emit changed();
}
void AccountDetailViewModel::setImapHost(std::string host) { assign(imapHost_, std::move(host)); }
void AccountDetailViewModel::setImapPort(std::string port) { assign(imapPort_, std::move(port)); }
void AccountDetailViewModel::setImapSecurity(MailConnectionSecurity security) { assign(imapSecurity_, security); }
void AccountDetailViewModel::setSmtpHost(std::string host) { assign(smtpHost_, std::move(host)); }
void AccountDetailViewModel::setSmtpPort(std::string port) { assign(smtpPort_, std::move(port)); }
void AccountDetailViewModel::setSmtpSecurity(MailConnectionSecurity security) { assign(smtpSecurity_, security); }
void AccountDetailViewModel::setConnectionMode(ConnectionMode mode) {
  // Recorded even if the mode stays the same: picking the preselected mode is a choice too, and
  // profilesArrived() must then leave it alone. The two setters below do likewise.
  connectionChosen_ = true;
  assign(connectionMode_, mode);
}
void AccountDetailViewModel::setSelectedProfileID(std::optional<Uuid> id) {
  connectionChosen_ = true;
  assign(selectedProfileID_, id);
}
void AccountDetailViewModel::setSelectedNodeName(std::optional<std::string> name) {
  connectionChosen_ = true;
  assign(selectedNodeName_, std::move(name));
}
void AccountDetailViewModel::setSaveErrorMessage(std::optional<std::string> message) {
  assign(saveErrorMessage_, std::move(message));
}
void AccountDetailViewModel::setDuplicateConflict(std::optional<DuplicateAccountConflict> conflict) {
  assign(duplicateConflict_, conflict);
}
void AccountDetailViewModel::setSettingUpGmail(bool running) { assign(isSettingUpGmail_, running); }
void AccountDetailViewModel::setGmailSetupMessage(std::optional<std::string> message) {
  assign(gmailSetupMessage_, std::move(message));
}
void AccountDetailViewModel::setMicrosoftOAuthCredential(std::optional<MicrosoftSignInCredential> credential) {
  assign(credential_, std::move(credential));
}
void AccountDetailViewModel::setProfiles(std::vector<ProxyProfile> profiles) {
  profiles_ = std::move(profiles);
  // Counts up for each list handed in, equal or not, so a holder of an older revision number can
  // tell that the list was replaced without comparing profiles.
  ++profilesRevision_;
  emit changed();
}

// --- providers ---------------------------------------------------------------------------------------------------

void AccountDetailViewModel::chooseMailProvider(MailProviderID id) {
  // Marks the provider as picked by hand. updateMailProviderFromEmailAddress() undoes only an
  // automatic selection, so an address with no known provider will not clear the servers set here.
  assign(automaticallySelected_, std::optional<MailProviderID>());
  assign(selectedMailProviderID_, id);
  // An id without a preset leaves the server fields as they stand, ready for manual editing.
  if (const auto* preset = MailProviderPreset::preset(id)) applyMailProviderPreset(*preset);
}

void AccountDetailViewModel::applyMailProviderPreset(const MailProviderPreset& preset) {
  // Drops a held Microsoft credential only when the preset really changes the authentication mode.
  setAuthenticationMode(presetMode(preset));
  setImapHost(preset.imapHost);
  setImapPort(std::to_string(preset.imapPort));
  setImapSecurity(preset.imapSecurity);
  setSmtpHost(preset.smtpHost);
  setSmtpPort(std::to_string(preset.smtpPort));
  setSmtpSecurity(preset.smtpSecurity);
}

// Tells whether the preset's values are still untouched. Ports are compared as typed, so "993 "
// with a trailing space already counts as the user's own edit.
bool AccountDetailViewModel::serverSettingsMatch(const MailProviderPreset& preset) const {
  return authenticationMode_ == presetMode(preset) && imapHost_ == preset.imapHost &&
         imapPort_ == std::to_string(preset.imapPort) && imapSecurity_ == preset.imapSecurity &&
         smtpHost_ == preset.smtpHost && smtpPort_ == std::to_string(preset.smtpPort) &&
         smtpSecurity_ == preset.smtpSecurity;
}

// The state of a form without a provider: blank hosts, IMAP over TLS on 993 and submission with
// STARTTLS on 587. pendingBrowserAccount() falls back to the same two ports.
void AccountDetailViewModel::resetServerSettings() {
  setAuthenticationMode(Auth::password);
  setImapHost({});
  setImapPort("993");
  setImapSecurity(MailConnectionSecurity::implicitTLS);
  setSmtpHost({});
  setSmtpPort("587");
  setSmtpSecurity(MailConnectionSecurity::startTLS);
}

// Follows the address while it is typed. A recognised provider is selected and its preset applied;
// once the address no longer matches, the automatic selection is taken back. Existing accounts
// keep their stored servers whatever the address says.
void AccountDetailViewModel::updateMailProviderFromEmailAddress() {
  if (isExistingAccount_) return;
  if (const auto* detected = MailProviderPreset::matching(emailAddress_)) {
    // Further typing with the same provider ends here. Without this return each keystroke would
    // apply the preset again and overwrite a host or port the user had corrected.
    if (automaticallySelected_ == detected->id && selectedMailProviderID_ == detected->id) return;
    assign(selectedMailProviderID_, detected->id);
    assign(automaticallySelected_, std::optional(detected->id));
    applyMailProviderPreset(*detected);
    return;
  }
  // Nothing was selected automatically, so there is nothing to take back; a provider picked by
  // hand stays.
  if (!automaticallySelected_) return;
  if (selectedMailProviderID_ == *automaticallySelected_) {
    const auto* previous = MailProviderPreset::preset(*automaticallySelected_);
    // Servers are cleared only if they still equal the preset. After untouched automatic values
    // the hosts go blank and the ports return to 993 and 587; after one edited SMTP host all
    // fields stay, and only the selection turns to custom.
    if (previous && serverSettingsMatch(*previous)) resetServerSettings();
  }
  assign(selectedMailProviderID_, MailProviderID::custom);
  assign(automaticallySelected_, std::optional<MailProviderID>());
}

std::optional<std::string> AccountDetailViewModel::detectedMailProviderName() const {
  if (isExistingAccount_) return std::nullopt;
  const auto* detected = MailProviderPreset::matching(emailAddress_);
  if (!detected) return std::nullopt;
  return displayName(detected->id);
}

bool AccountDetailViewModel::showsMailProviderPicker() const {
  // The picker waits until a domain can be read from the address, and it stays away when the
  // domain already decides the provider.
  if (isExistingAccount_ || !MailProviderPreset::emailDomain(emailAddress_)) return false;
  return MailProviderPreset::matching(emailAddress_) == nullptr;
}

// One sign is enough: the selection, the address or a server host. The host test catches
// custom-domain mailboxes served by Gmail, whose address reveals nothing. The answer decides
// whether makeDraft() removes spaces from the password and which login error text is shown.
bool AccountDetailViewModel::isGmailAccount() const {
  if (selectedMailProviderID_ == MailProviderID::gmail) return true;
  const auto* detected = MailProviderPreset::matching(emailAddress_);
  if (detected && detected->id == MailProviderID::gmail) return true;
  // Used below without a null check, so the preset table must keep its Gmail entry.
  const auto* gmail = MailProviderPreset::preset(MailProviderID::gmail);
  for (const auto* host : {&imapHost_, &smtpHost_}) {
    const auto name = lowered(trimmed(*host));
    // Each host field is compared with both server names, so the SMTP name typed into the IMAP
    // field still counts.
    if (name == gmail->imapHost || name == gmail->smtpHost) return true;
  }
  return false;
}

bool AccountDetailViewModel::isZohoServerHost(std::string_view host) {
  // The prefixes stop after "zoho." so that regional servers match: " IMAP.zoho.eu" is trimmed and
  // lowered to "imap.zoho.eu" and passes, while "mail.zoho.com" does not.
  static constexpr std::array<std::string_view, 4> prefixes{"imap.zoho.", "smtp.zoho.", "imappro.zoho.",
                                                            "smtppro.zoho."};
  const auto name = lowered(trimmed(host));
  return std::any_of(prefixes.begin(), prefixes.end(), [&](auto prefix) { return name.starts_with(prefix); });
}

bool AccountDetailViewModel::showsZohoPasswordHelp() const {
  return selectedMailProviderID_ == MailProviderID::zoho ||
         selectedMailProviderID_ == MailProviderID::zohoOrganization || isZohoServerHost(imapHost_) ||
         isZohoServerHost(smtpHost_);
}

std::string AccountDetailViewModel::zohoServerHint() const {
  if (selectedMailProviderID_ == MailProviderID::zohoOrganization)
    return L10n::localized(
        "Organization/custom-domain defaults use Zoho's US data-center servers. If your account is hosted in another "
        "data center, enter the exact IMAP and SMTP servers shown in Zoho Mail.");
  return L10n::localized(
      "Personal and free accounts use the standard Zoho servers. Organization/custom-domain accounts should select the "
      "organization preset; non-US accounts may need their regional servers.");
}

// --- saving ------------------------------------------------------------------------------------------------------

const ProxyProfile* AccountDetailViewModel::effectiveSelectedProfile() const {
  // An id left over from another mode is not an error. With a manual profile selected, switching
  // to Clash gives null here while selectedProfileID_ keeps its value, so switching back finds the
  // profile again.
  if (connectionMode_ == Mode::direct || !selectedProfileID_) return nullptr;
  const auto profile = std::find_if(profiles_.begin(), profiles_.end(), [&](const auto& p) {
    return p.id == *selectedProfileID_ && isProfileOfMode(p, connectionMode_);
  });
  // Points into profiles_, so the pointer is good only until the list is replaced; take the id or
  // a copy before any suspension.
  return profile == profiles_.end() ? nullptr : &*profile;
}

std::optional<std::string> AccountDetailViewModel::draftNodeName() const {
  // The node name survives a change of mode in its field but counts only in Clash mode. A blank
  // name means that no node was named.
  if (connectionMode_ != Mode::clashNode || !selectedNodeName_) return std::nullopt;
  auto name = trimmed(*selectedNodeName_);
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> AccountDetailViewModel::inactiveNodeNote() const {
  if (connectionMode_ != Mode::clashNode) return std::nullopt;
  const auto* profile = effectiveSelectedProfile();
  const auto node = draftNodeName();
  // Silent when there is no usable profile, which saveBlockedReason() reports already, or when the
  // named node is the active one.
  if (!profile || profile->isActiveNode(node)) return std::nullopt;
  const std::string active = profile->activeNodeName.value_or("");
  // Two texts, because naming no node and naming a different node than the active one call for
  // different explanations.
  if (!node) return L10n::localized(noNodeWhileActiveNote, {active});
  return L10n::localized(otherThanActiveNodeNote, {active});
}

// Derived from the reason, so the answer and the text explaining it cannot disagree.
bool AccountDetailViewModel::canSave() const { return !saveBlockedReason(); }

// Returns the first obstacle only, so the order of the checks is the order in which the user is
// led through the form. It tests the profile and the ports with the same helpers as makeDraft(),
// so a form that passes here does not make the draft throw on them.
std::optional<std::string> AccountDetailViewModel::saveBlockedReason() const {
  const auto missing = [](std::string_view text) { return std::optional(L10n::localized(text)); };
  if (isSigningInToMicrosoft_) return missing("Save is available once the Microsoft sign-in has finished.");
  if (isSettingUpGmail_) return missing("Save is available once the Gmail set-up step has finished.");
  if (trimmed(emailAddress_).empty()) return missing("Enter the email address.");
  if (authenticationMode_ == Auth::microsoftOAuth) {
    // A stored sign-in stands in for a new one only if the account exists, used Microsoft when it
    // was loaded, and was signed in under the client ID held at that time.
    const bool reuses = isExistingAccount_ && originalAuthenticationMode_ == Auth::microsoftOAuth &&
                        canReuseExistingMicrosoftCredential_;
    // Without a registration no sign-in can happen: the way to a savable form is the other authentication.
    if (!credential_ && !reuses && !canSignInToMicrosoft())
      return missing("Choose Password / App Password under Authentication to save this account.");
    if (!credential_ && !reuses) return missing("Sign in with Microsoft first.");
  } else {
    // An unchanged password account may leave the field blank. An account switched over from
    // Microsoft has no stored password, so it must enter one.
    const bool keepsStored = isExistingAccount_ && originalAuthenticationMode_ == Auth::password;
    if (trimmed(password_).empty() && !keepsStored) return missing("Enter the password.");
  }
  if (trimmed(imapHost_).empty()) return missing("Enter the IMAP host.");
  if (trimmed(smtpHost_).empty()) return missing("Enter the SMTP host.");
  if (!parsePort(imapPort_)) return missing("Enter the IMAP port as a number.");
  if (!parsePort(smtpPort_)) return missing("Enter the SMTP port as a number.");
  // A selected id is not enough: the profile has to be in the current list and fit the mode, or
  // this asks for a choice.
  if (connectionMode_ != Mode::direct && effectiveSelectedProfile() == nullptr) {
    return connectionMode_ == Mode::clashNode ? missing("Choose a Clash profile under Connection.")
                                              : missing("Choose a node under Connection.");
  }
  return std::nullopt;
}

// Accepts blanks around the number, a leading plus and leading zeros: " +0993" gives 993. Empty
// text, other characters and values outside 1 to 65535 give nullopt.
std::optional<int> AccountDetailViewModel::parsePort(std::string_view text) {
  auto value = trimmed(text);
  // A view into value, not into the argument, so value must stay a named local for as long as
  // digits is used.
  std::string_view digits = value;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Checked before converting because from_chars takes a minus sign itself; without this "+-5"
  // would be parsed as a number.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // A run of digits too long for 64 bits is reported as an error here, while 70000 converts well
  // and is turned away by the range check below.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (negative || number < 1 || number > 65535) return std::nullopt;
  return static_cast<int>(number);
}

// The throwing form of parsePort(); the label fills the placeholder, giving for instance "IMAP
// port must be between 1 and 65535."
int AccountDetailViewModel::validatedPort(std::string_view text, std::string_view label) {
  if (const auto port = parsePort(text)) return *port;
  throw AccountDetailError(2, L10n::localized("%@ port must be between 1 and 65535.", {std::string(label)}));
}

// Builds the draft from the fields as they are now and changes nothing in the model. It throws if
// the proxy profile or a port is unusable.
AccountDraft AccountDetailViewModel::makeDraft() const {
  AccountDraft draft;
  draft.accountID = accountID_;
  if (connectionMode_ == Mode::direct) {
    draft.proxySource = AccountProxyDraftSource::direct();
  } else {
    const auto* profile = effectiveSelectedProfile();
    // Checked again because save() does not ask canSave() first. Going on without a profile would
    // lose the proxy the user asked for.
    if (!profile) throw AccountDetailError(1, L10n::localized("No profile selected"));
    draft.proxySource = AccountProxyDraftSource::proxyProfileReference(profile->id, draftNodeName());
  }
  if (authenticationMode_ == Auth::microsoftOAuth) {
    // Without a fresh credential the password is left empty, as when an existing account keeps its
    // stored Microsoft sign-in.
    draft.password = credential_ ? credential_->serialized : std::string();
    draft.authentication = MailAuthentication::microsoftOAuth(microsoftClientID_, std::string(microsoftTenantID));
  } else {
    if (isGmailAccount()) {
      // An app password typed in groups is one run of characters.
      const auto spaced = QString::fromStdString(password_);
      // QChar::isSpace also knows Unicode spaces, so a non-breaking space copied from a web page
      // goes as well. "abcd efgh ijkl mnop" becomes the 16 characters "abcdefghijklmnop".
      QString joined;
      for (const QChar c : spaced)
        if (!c.isSpace()) joined.append(c);
      draft.password = joined.toStdString();
    } else {
      // Passed on exactly as typed, since elsewhere a space can be part of the password.
      draft.password = password_;
    }
    draft.authentication = MailAuthentication::password();
  }
  draft.emailAddress = lowered(trimmed(emailAddress_));
  draft.imapHost = trimmed(imapHost_);
  draft.imapPort = validatedPort(imapPort_, "IMAP");
  draft.incomingSecurity = imapSecurity_;
  draft.smtpHost = trimmed(smtpHost_);
  draft.smtpPort = validatedPort(smtpPort_, "SMTP");
  draft.outgoingSecurity = smtpSecurity_;
  draft.isExistingAccount = isExistingAccount_;
  return draft;
}

// Does the save and passes errors on by throwing; save() turns them into form state. isSaving_ is
// cleared on each path on which the model still exists, and it makes the Gmail steps refuse to
// start meanwhile.
asio::awaitable<Uuid> AccountDetailViewModel::performSave() {
  QPointer self(this);
  assign(isSaving_, true);
  // The exception is caught into a value so that isSaving_ can be cleared before it is thrown on.
  // The draft is complete before the first suspension, so edits made during the save do not reach
  // it.
  auto draft = attemptCall([&] { return makeDraft(); });
  if (draft.error) {
    assign(isSaving_, false);
    std::rethrow_exception(draft.error);
  }
  auto saving = saver_->saveAccount(std::move(*draft.value));
  auto outcome = co_await attempt(std::move(saving));
  // The model is gone, so no member may be touched, and a Uuid result leaves only an exception to
  // end with. save() checks its own pointer before it looks at the error.
  if (!self) throw CancellationError();
  if (outcome.error) {
    assign(isSaving_, false);
    std::rethrow_exception(outcome.error);
  }
  const Uuid id = *outcome.value;
  assign(savedAccountID_, std::optional(id));
  assign(saveErrorMessage_, std::optional<std::string>());
  // Cleared last, so that a listener that sees the save end also finds the new id and no old
  // message.
  assign(isSaving_, false);
  co_return id;
}

// Gives the id on success and nullopt otherwise: while another step is running, when the model has
// gone, or after a failure that is now shown in the form. Failures of performSave() are not thrown
// on to the caller.
asio::awaitable<std::optional<Uuid>> AccountDetailViewModel::save() {
  QPointer self(this);
  // A save meanwhile would store a credential the running task is about to replace.
  if (isSigningInToMicrosoft_ || isSettingUpGmail_) co_return std::nullopt;
  auto saving = performSave();
  auto outcome = co_await attempt(std::move(saving));
  if (!self) co_return std::nullopt;
  if (outcome.error) {
    try {
      // Thrown again only to sort it by type. A duplicate address becomes a conflict carrying the
      // existing account's id, with the message cleared so that the two do not show together;
      // other errors fall through to presentError().
      std::rethrow_exception(outcome.error);
    } catch (const DuplicateAccountAddressError& error) {
      assign(saveErrorMessage_, std::optional<std::string>());
      assign(duplicateConflict_, std::optional(DuplicateAccountConflict{error.existingID}));
      co_return std::nullopt;
    } catch (...) {
    }
    presentError(outcome.error);
    co_return std::nullopt;
  }
  assign(duplicateConflict_, std::optional<DuplicateAccountConflict>());
  const Uuid id = *outcome.value;
  if (afterSave_) {
    // The new account's mailbox list, so that its INBOX shows at once; a failure here leaves the save standing.
    auto following = afterSave_(id);
    // The result is dropped on purpose. The model may also be gone after this suspension, so only
    // the local id is used from here on.
    co_await attempt(std::move(following));
  }
  co_return id;
}

// Searches the description and the type name together, so an error whose text is translated can
// still be recognised by its class name.
bool AccountDetailViewModel::isAuthenticationRejection(std::exception_ptr error) {
  const auto text = QString::fromStdString(errorDescription(error) + " " + typeName(error)).toLower();
  QString filtered;
  // Keeping only letters and digits makes spellings agree: "Authentication failed",
  // "[AUTHENTICATIONFAILED]" and "AuthenticationFailedError" all contain "authenticationfailed".
  for (const QChar c : text)
    if (c.isLetterOrNumber()) filtered.append(c);
  static const std::array<const char*, 5> markers{"authenticationfailed", "authorizationfailed", "invalidcredentials",
                                                  "loginfailed", "loginrefused"};
  return std::any_of(markers.begin(), markers.end(),
                     [&](const char* marker) { return filtered.contains(QLatin1String(marker)); });
}

namespace {

// A keyring failure in the user's words, with the Secret Service's own reason; none for other errors.
std::optional<std::string> keyringFailureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const KeyringSaveError& failure) {
    switch (failure.reason) {
      case KeyringSaveError::Reason::locked:
        return L10n::localized(
            "The password could not be stored: the system keyring is locked. Unlock it, then "
            "save again.");
      case KeyringSaveError::Reason::promptCancelled:
        return L10n::localized("The password was not stored: the keyring's request was cancelled.");
      case KeyringSaveError::Reason::other:
        break;
    }
    // Only Reason::other gets this far. The service's own message is quoted if it gave one; a
    // blank one is taken to mean that no keyring answered.
    const auto reason = trimmed(failure.serviceMessage);
    if (reason.empty())
      return L10n::localized("The password could not be stored: no system keyring (Secret Service) answered.");
    return L10n::localized("The password could not be stored in the system keyring (Secret Service): %@", {reason});
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

// The first matching case wins: a keyring failure, then a rejected Gmail or Zoho login with advice
// on app passwords, then the error's own description, and a general sentence if that is blank. The
// Gmail advice is limited to password authentication, since a Microsoft sign-in has no password to
// replace.
void AccountDetailViewModel::presentError(std::exception_ptr error) {
  const auto description = trimmed(errorDescription(error));
  std::string message;
  if (auto keyring = keyringFailureText(error)) {
    message = std::move(*keyring);
  } else if (authenticationMode_ == Auth::password && isGmailAccount() && isAuthenticationRejection(error)) {
    message = L10n::localized(
        "Gmail rejected the login. Generate a Google app password in the account browser. Regular Google passwords "
        "do not work. If you changed your Google password, generate a new app password. Organization accounts may "
        "also require administrator approval for IMAP.");
  } else if (showsZohoPasswordHelp() && isAuthenticationRejection(error)) {
    message = L10n::localized(
        "Zoho rejected the login. Generate a Zoho Application-Specific Password and enter it without spaces instead "
        "of your regular account password. Also enable IMAP access and verify that the servers match your account "
        "type and data center.");
  } else if (description.empty()) {
    message = L10n::localized("Unable to save account. Please try again.");
  } else {
    message = description;
  }
  assign(saveErrorMessage_, std::optional(std::move(message)));
}

// --- Microsoft sign-in -------------------------------------------------------------------------------------------

std::string AccountDetailViewModel::microsoftSignInUnavailableText() {
  return L10n::localized(
      "This copy of Tolvanic cannot sign in to Microsoft: it was built without a Microsoft application registration. "
      "Choose Password / App Password, or use a copy of Tolvanic that includes Microsoft sign-in.");
}

void AccountDetailViewModel::setMicrosoftClientID(std::string clientID) {
  microsoftClientID_ = std::move(clientID);
  // Sent without comparing, because whether a sign-in is possible, and with it the reason that
  // blocks saving, can depend on the client ID.
  emit changed();
}

void AccountDetailViewModel::cancelMicrosoftSignIn() {
  // Only asks for the end. The running signInWithMicrosoft() notices it after its current step and
  // clears the state itself; with no sign-in running there is no source and nothing happens.
  if (signInCancellation_) signInCancellation_->cancel();
}

// Runs four steps in turn: prepare the route, request a code, open the page, wait for the user to
// finish. A failed step skips the rest and lands in the shared ending, which reports it and clears
// the running flag.
asio::awaitable<void> AccountDetailViewModel::signInWithMicrosoft(RouteProvider route, SignInPageOpener openPage) {
  QPointer self(this);
  if (isSigningInToMicrosoft_) co_return;
  // Nothing is prepared for a sign-in that cannot start: no pending account, no proxy session.
  if (!canSignInToMicrosoft()) {
    assign(microsoftSignInError_, std::optional(microsoftSignInUnavailableText()));
    co_return;
  }
  // Held in the coroutine, like the cancellation source and the two ids below, so that these
  // outlive the model if it is destroyed during a suspension.
  auto oauth = microsoftOAuth_;
  auto cancellation = std::make_shared<CancellationSource>();
  signInCancellation_ = cancellation;
  assign(isSigningInToMicrosoft_, true);
  // The old credential goes first, so after a cancelled or failed attempt the form holds none, not
  // one from an earlier sign-in.
  assign(credential_, std::optional<MicrosoftSignInCredential>());
  assign(microsoftUserCode_, std::optional<std::string>());
  assign(microsoftVerificationURL_, std::optional<std::string>());
  assign(saveErrorMessage_, std::optional<std::string>());
  assign(microsoftSignInError_, std::optional<std::string>());
  assign(microsoftSignInMessage_, std::optional(L10n::localized("Preparing the account network route…")));

  std::exception_ptr failure;
  // Asked after each step even if it succeeded, because a step may finish just as the user
  // cancels. The success is then turned into a CancellationError and takes the same way out as a
  // cancelled step.
  const auto cancelled = [&] { return !self || cancellation->isCancelled(); };
  const std::string clientID(microsoftClientID_), tenantID(microsoftTenantID);
  auto preparing = route(cancellation->token());
  auto prepared = co_await attempt(std::move(preparing));
  // Leaving without clearing the flags is right here: they were members of the model and went with
  // it.
  if (!self) co_return;
  failure = prepared.error;
  if (!failure && cancelled()) failure = std::make_exception_ptr(CancellationError());
  if (!failure) {
    assign(microsoftSignInMessage_, std::optional(L10n::localized("Requesting a Microsoft sign-in code…")));
    auto starting = oauth->startSignIn(clientID, tenantID, *prepared.value);
    auto started = co_await attempt(std::move(starting));
    if (!self) co_return;
    failure = started.error;
    if (!failure && cancelled()) failure = std::make_exception_ptr(CancellationError());
    if (!failure) {
      // Refers into started, which stays in scope until finishSignIn() below has returned.
      const auto& authorization = *started.value;
      assign(microsoftUserCode_, std::optional(authorization.userCode));
      assign(microsoftVerificationURL_, std::optional(authorization.verificationURL));
      assign(microsoftSignInMessage_,
             std::optional(
                 L10n::localized("Enter code %@ in the Microsoft page, then return here.", {authorization.userCode})));
      auto opening = openPage(authorization.verificationURL, cancellation->token());
      auto opened = co_await attempt(std::move(opening));
      if (!self) co_return;
      failure = opened.error;
      if (!failure && cancelled()) failure = std::make_exception_ptr(CancellationError());
      if (!failure) {
        // Uses the same prepared route as the code request, so both exchanges with Microsoft go
        // the way chosen for this account.
        auto polling = oauth->finishSignIn(authorization, clientID, tenantID, *prepared.value, cancellation->token());
        auto polled = co_await attempt(std::move(polling));
        if (!self) co_return;
        failure = polled.error;
        if (!failure && cancelled()) failure = std::make_exception_ptr(CancellationError());
        if (!failure) {
          assign(credential_, std::optional(*polled.value));
          assign(microsoftSignInMessage_, std::optional(L10n::localized("Microsoft sign-in complete.")));
          assign(microsoftUserCode_, std::optional<std::string>());
        }
      }
    }
  }
  if (failure) {
    // Cancelling is the user's own decision, so it is shown as a plain message and not as an
    // error.
    if (isCancellationError(failure)) {
      assign(microsoftSignInMessage_, std::optional(L10n::localized("Microsoft sign-in cancelled.")));
    } else {
      // Beside the sign-in rows, where the user looks while signing in.
      auto description = trimmed(errorDescription(failure));
      if (description.empty()) description = L10n::localized("Microsoft sign-in did not finish. Please try again.");
      assign(microsoftSignInMessage_, std::optional<std::string>());
      assign(microsoftSignInError_, std::optional(std::move(description)));
    }
  }
  // Clears only the source this run put there, so a different one is left in place.
  if (signInCancellation_ == cancellation) signInCancellation_.reset();
  // Comes last: it lifts the block on saving, and by then the credential or the error text is in
  // place.
  assign(isSigningInToMicrosoft_, false);
}

// --- Gmail set-up ------------------------------------------------------------------------------------------------

namespace {

std::string importFailureText(std::exception_ptr error) {
  // The starting value doubles as the answer for errors of any other type, which get the general
  // text at the end.
  auto kind = BrowserAppPasswordImportError::unavailable;
  try {
    std::rethrow_exception(error);
  } catch (const BrowserAppPasswordImportFailure& failure) {
    kind = failure.reason;
  } catch (...) {
  }
  switch (kind) {
    case BrowserAppPasswordImportError::wrongPage:
      return L10n::localized(
          "Open Google's App Passwords page in this account's fingerprint browser before importing.");
    case BrowserAppPasswordImportError::invalidSelection:
      return L10n::localized(
          "Select only the generated 16-character app password in the browser, then import again. You can also type "
          "it into the App Password field.");
    case BrowserAppPasswordImportError::timedOut:
      return L10n::localized("The browser did not respond. Finish any open Google dialog and try importing again.");
    case BrowserAppPasswordImportError::unavailable:
      break;
  }
  return L10n::localized(
      "Open this account's fingerprint browser and select the generated app password before importing.");
}

}  // namespace

// Opens the page and then only tells the user what to do in it; the password comes in later
// through importSelectedGmailAppPassword(). Both share isSettingUpGmail_, so they cannot overlap,
// and neither starts during a save.
asio::awaitable<void> AccountDetailViewModel::openGmailSetupPage(std::string url, PageOpener open,
                                                                 CancellationToken cancellation) {
  QPointer self(this);
  if (isSettingUpGmail_ || isSaving_) co_return;
  assign(isSettingUpGmail_, true);
  assign(gmailSetupMessage_, std::optional(L10n::localized("Opening the account fingerprint browser…")));
  auto opening = open(std::move(url));
  auto opened = co_await attempt(std::move(opening));
  if (!self) co_return;
  std::exception_ptr failure = opened.error;
  // The opener is not given the token, so a cancellation made while the page was opening is
  // noticed only here.
  if (!failure && cancellation.isCancelled()) failure = std::make_exception_ptr(CancellationError());
  if (!failure) {
    assign(gmailSetupMessage_,
           std::optional(L10n::localized(
               "Sign in with this mailbox's Google account, enable 2-Step Verification, and create an app password "
               "named Tolvanic. Select the generated 16-character password, then return here to import it.")));
  } else if (isCancellationError(failure)) {
    assign(gmailSetupMessage_, std::optional<std::string>());
  } else {
    assign(gmailSetupMessage_, std::optional(L10n::localized("Could not open the account browser: %@",
                                                             {trimmed(errorDescription(failure))})));
  }
  assign(isSettingUpGmail_, false);
}

asio::awaitable<void> AccountDetailViewModel::importSelectedGmailAppPassword(PasswordReader read,
                                                                             CancellationToken cancellation) {
  QPointer self(this);
  if (isSettingUpGmail_ || isSaving_ || authenticationMode_ != Auth::password || !isGmailAccount()) co_return;
  // Remembered because the form stays editable while the browser is being read.
  const std::string address = emailAddress_;
  assign(isSettingUpGmail_, true);
  assign(gmailSetupMessage_, std::optional<std::string>());
  auto reading = read();
  auto outcome = co_await attempt(std::move(reading));
  if (!self) co_return;
  std::exception_ptr failure = outcome.error;
  if (!failure && cancellation.isCancelled()) failure = std::make_exception_ptr(CancellationError());
  // If the address, the authentication or the provider changed during the reading, the password
  // belongs to another account. It is then dropped without a message and the field keeps its
  // content.
  const bool stillSame = emailAddress_ == address && authenticationMode_ == Auth::password && isGmailAccount();
  if (!failure && stillSame) {
    // The text is tested as it came from the browser, before spaces are removed, and a bad
    // selection joins the failure path, so password_ is overwritten only by a valid one.
    if (!GmailAppPassword::isValid(*outcome.value)) {
      failure =
          std::make_exception_ptr(BrowserAppPasswordImportFailure(BrowserAppPasswordImportError::invalidSelection));
    } else {
      const auto text = QString::fromStdString(*outcome.value);
      QString joined;
      for (const QChar c : text)
        if (!c.isSpace()) joined.append(c);
      assign(password_, joined.toStdString());
      assign(gmailSetupMessage_, std::optional(L10n::localized(
                                     "App password imported. Save Account will verify Gmail IMAP and SMTP access.")));
    }
  }
  if (failure)
    assign(gmailSetupMessage_,
           isCancellationError(failure) ? std::optional<std::string>() : std::optional(importFailureText(failure)));
  assign(isSettingUpGmail_, false);
}

// --- browser -----------------------------------------------------------------------------------------------------

MailAccount AccountDetailViewModel::pendingBrowserAccount() const {
  MailAccount account;
  if (connectionMode_ != Mode::direct) {
    const auto* profile = effectiveSelectedProfile();
    // The one thing that cannot be replaced by a default: going on without the profile would
    // describe a direct connection although a proxy was chosen.
    if (!profile)
      throw AccountDetailError(4, L10n::localized("Select a proxy profile before opening the account browser."));
    AccountProxyBinding binding;
    binding.profileID = profile->id;
    binding.profileName = profile->name;
    if (connectionMode_ == Mode::clashNode) binding.selectedNodeName = selectedNodeName_;
    binding.transportSummary = transportSummary(*profile);
    account.proxyBinding = std::move(binding);
  }
  const auto address = lowered(trimmed(emailAddress_));
  const bool microsoft = authenticationMode_ == Auth::microsoftOAuth;
  const auto* microsoftPreset = MailProviderPreset::preset(MailProviderID::microsoft);
  account.id = accountID_;
  if (!address.empty()) account.displayName = address;
  // The .invalid top-level domain is reserved, so this address cannot belong to a real mailbox.
  // displayName is left alone in that case and does not show the placeholder.
  account.emailAddress = address.empty() ? "pending@pending.invalid" : address;
  account.credentialReference = "pending-browser:" + accountID_.text();
  account.authentication = microsoft
                               ? MailAuthentication::microsoftOAuth(microsoftClientID_, std::string(microsoftTenantID))
                               : MailAuthentication::password();
  account.incoming.host = trimmed(imapHost_);
  // For Microsoft the preset's host fills a blank field here and for SMTP below; a host the user
  // typed is kept.
  if (account.incoming.host.empty() && microsoft) account.incoming.host = microsoftPreset->imapHost;
  account.incoming.port = parsePort(imapPort_).value_or(993);
  account.incoming.security = imapSecurity_;
  account.outgoing.host = trimmed(smtpHost_);
  if (account.outgoing.host.empty() && microsoft) account.outgoing.host = microsoftPreset->smtpHost;
  account.outgoing.port = parsePort(smtpPort_).value_or(587);
  account.outgoing.security = smtpSecurity_;
  return account;
}

// For a failure after the account was stored. The text says that the save stands, so the user does
// not take it for a failed save, and a blank description gets a general one.
void AccountDetailViewModel::reportBrowserRouteReloadFailure(std::exception_ptr error) {
  auto description = trimmed(errorDescription(error));
  if (description.empty()) description = L10n::localized("Unknown browser error.");
  assign(saveErrorMessage_,
         std::optional(L10n::localized(
             "Account saved, but the embedded browser could not switch to the current connection: %@", {description})));
}

void AccountDetailViewModel::launch(std::function<asio::awaitable<void>(AccountDetailViewModel&)> operation) {
  // The operation receives the model as its argument and need not capture it.
  launchGuiOperation(gui_, this, std::move(operation), "account editor");
}

}  // namespace tolvanic
