/*
 * Checks the account editor's model against a scripted saver and a scripted Microsoft client,
 * which record what reaches them. The cases go from the provider presets through address detection
 * and validation to saving, Microsoft sign-in and the account described for the browser. The
 * fixture shares one saver and one sign-in client among the models of a test, so a failure
 * scripted for one model also meets the next until it is replaced. Coroutines run on the GUI
 * executor, and a test that starts one has to see it end before the locals it refers to go.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/attempt.h"
#include "common/error_description.h"
#include "coordinator_faces/account_save_failure.h"
#include "mailengine/microsoft_oauth_error.h"
#include "scripted_account_saver.h"
#include "ui/accounteditor/mail_provider_preset.h"

namespace tolvanic::accounteditor_test {
namespace {

using Model = AccountDetailViewModel;
using Mode = Model::ConnectionMode;
using Auth = Model::AuthenticationMode;
using P = MailProviderID;
using Security = MailConnectionSecurity;

// --- presets ------------------------------------------------------------------------------------------------------

TEST(MailProviderPresets, TableHoldsOneRowPerProviderWithDisjointLowerCaseDomains) {
  const auto& all = MailProviderPreset::all();
  // The custom provider has no row, hence one less than the number of providers.
  ASSERT_EQ(all.size(), mailProviderCount - 1);
  std::set<std::string> seen;
  // Providers missing from this map are expected to have exactly one domain. The organization
  // variant of Zoho has none, so no address can lead to it and it has to be chosen by hand.
  const std::map<P, std::size_t> counts{
      {P::microsoft, 4}, {P::gmail, 2},    {P::iCloud, 3},           {P::yahoo, 3},
      {P::qq, 3},        {P::zoho, 2},     {P::zohoOrganization, 0}, {P::fastmail, 24},
      {P::gmxEurope, 2}, {P::mailCOM, 22}, {P::yandexRegional, 5}};
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& preset = all[i];
    // The table's order is tied to the enum: row 0 holds the provider with value 1, and so on. A
    // provider inserted in one place only breaks this.
    EXPECT_EQ(static_cast<std::size_t>(preset.id), i + 1);
    EXPECT_EQ(MailProviderPreset::preset(preset.id), &preset);
    EXPECT_EQ(preset.imapPort, 993);
    EXPECT_EQ(preset.imapSecurity, Security::implicitTLS);
    // Port and security are checked as a pair, because 465 expects TLS from the first byte and 587
    // starts in clear text and upgrades.
    EXPECT_TRUE((preset.smtpPort == 465 && preset.smtpSecurity == Security::implicitTLS) ||
                (preset.smtpPort == 587 && preset.smtpSecurity == Security::startTLS))
        << rawValue(preset.id);
    EXPECT_EQ(preset.usesMicrosoftOAuth, preset.id == P::microsoft);
    EXPECT_FALSE(preset.imapHost.empty());
    EXPECT_FALSE(preset.smtpHost.empty());
    const auto count = counts.find(preset.id);
    EXPECT_EQ(preset.domains.size(), count == counts.end() ? 1u : count->second) << rawValue(preset.id);
    for (const auto& domain : preset.domains) {
      EXPECT_EQ(domain, QString::fromStdString(domain).toLower().toStdString());
      // insert() reports false for a domain already seen. With a domain in two presets, detection
      // from the address would depend on the table's order.
      EXPECT_TRUE(seen.insert(domain).second) << domain << " in two presets";
    }
  }
  EXPECT_EQ(MailProviderPreset::preset(P::custom), nullptr);
  EXPECT_EQ(displayName(P::custom), "Custom / Other");
  EXPECT_EQ(displayName(P::zohoOrganization), "Zoho Mail (Organization / Custom Domain)");
}

TEST(MailProviderPresets, DetectsTheProviderFromTheWholeDomain) {
  // The domain is trimmed and lower-cased, then compared whole: vip.163.com and 163.com are
  // different providers, and mail.163.com is a valid domain that belongs to neither. An address
  // with two @ signs, or with nothing on one side of the @, has no domain at all.
  const struct {
    std::string address;
    std::optional<std::string> domain;
    std::optional<P> provider;
  } rows[] = {{"someone@gmail.com", "gmail.com", P::gmail},
              {"Someone@GMAIL.COM ", "gmail.com", P::gmail},
              {"me@vip.163.com", "vip.163.com", P::neteaseVIP163},
              {"me@163.com", "163.com", P::netease163},
              {"me@mail.163.com", "mail.163.com", std::nullopt},
              {"me@hotmail.com", "hotmail.com", P::microsoft},
              {"me@yandex.com.tr", "yandex.com.tr", P::yandexRegional},
              {"me@example.org", "example.org", std::nullopt},
              {"a@b@gmail.com", std::nullopt, std::nullopt},
              {"@gmail.com", std::nullopt, std::nullopt},
              {"someone@", std::nullopt, std::nullopt},
              {"gmail.com", std::nullopt, std::nullopt},
              {"", std::nullopt, std::nullopt}};
  for (const auto& row : rows) {
    EXPECT_EQ(MailProviderPreset::emailDomain(row.address), row.domain) << row.address;
    const auto* match = MailProviderPreset::matching(row.address);
    // The pointer is turned into an optional id so that "no match" can stand in the table as
    // nullopt.
    EXPECT_EQ(match ? std::optional(match->id) : std::nullopt, row.provider) << row.address;
  }
}

// --- model fixture ------------------------------------------------------------------------------------------------

class AccountEditorModelTest : public ::testing::Test {
 protected:
  AccountEditorModelTest() { qtTestApp(); }
  // The ends of finished GUI tasks still queued run before the executor goes.
  ~AccountEditorModelTest() override { runPendingEvents(); }

  // Each model gets a random account id but the fixture's own saver and sign-in client, so what a
  // test scripts there applies to each model made this way.
  std::unique_ptr<Model> newModel(std::vector<ProxyProfile> profiles = {}) {
    auto model = Model::forNewAccount(saver, std::move(profiles), oauth, Uuid::random(), gui.executor());
    model->setMicrosoftClientID(testMicrosoftClientID);
    return model;
  }
  // A new password account that can be saved as it stands.
  std::unique_ptr<Model> filledModel() {
    auto model = newModel({clash, manual});
    // With a Clash profile in the list a new model starts in Clash mode with no profile chosen,
    // and such a form cannot be saved. Direct mode makes the form complete.
    model->setConnectionMode(Mode::direct);
    model->setEmailAddress("me@example.org");
    model->setPassword("secret");
    model->setImapHost("imap.example.org");
    model->setSmtpHost("smtp.example.org");
    return model;
  }
  // Gives the id that save() returned, or nullopt when the save was refused or failed; the reason
  // then has to be read from the model. The coroutine writes to the local `id` by reference, so it
  // must have ended when this returns.
  std::optional<Uuid> save(Model& model) {
    std::optional<Uuid> id;
    EXPECT_TRUE(runOperation(model, [&](Model& m) -> asio::awaitable<void> { id = co_await m.save(); }));
    return id;
  }

  GuiExecutorContext gui;
  std::shared_ptr<ScriptedAccountSaver> saver = std::make_shared<ScriptedAccountSaver>();
  std::shared_ptr<ScriptedMicrosoftOAuth> oauth = std::make_shared<ScriptedMicrosoftOAuth>();
  ProxyProfile clash = clashProfile();
  ProxyProfile manual = manualProfile();
};

// The fields that a provider's preset fills, taken together so that one comparison shows whether a
// preset was applied, kept or taken back. Ports are text, as the form holds them.
struct ServerFields {
  Auth mode;
  std::string imapHost, imapPort;
  Security imapSecurity;
  std::string smtpHost, smtpPort;
  Security smtpSecurity;
  friend bool operator==(const ServerFields&, const ServerFields&) = default;
};

ServerFields fieldsOf(const Model& m) {
  return {m.authenticationMode(), m.imapHost(), m.imapPort(),    m.imapSecurity(),
          m.smtpHost(),           m.smtpPort(), m.smtpSecurity()};
}

// What an untouched form shows. Taking back a preset has to restore exactly this, including port
// 587 with STARTTLS, which differs from Gmail's 465 with implicit TLS.
const ServerFields defaults{Auth::password, "", "993", Security::implicitTLS, "", "587", Security::startTLS};
const ServerFields gmailFields{Auth::password, "imap.gmail.com",     "993", Security::implicitTLS, "smtp.gmail.com",
                               "465",          Security::implicitTLS};

TEST_F(AccountEditorModelTest, ProviderFollowsTheAddressAndKeepsTheUsersEdits) {
  auto model = newModel();
  auto& m = *model;
  // The address arrives as it is typed. None of these beginnings is a known domain, so nothing may
  // be filled in yet.
  for (const std::string typed : {"m", "me", "me@", "me@gm", "me@gmail.co"}) m.setEmailAddress(typed);
  EXPECT_EQ(m.selectedMailProviderID(), P::custom);
  EXPECT_EQ(fieldsOf(m), defaults);
  EXPECT_TRUE(m.showsMailProviderPicker());  // "gmail.co" is a domain nobody knows

  m.setEmailAddress("me@gmail.com");
  EXPECT_EQ(m.selectedMailProviderID(), P::gmail);
  EXPECT_EQ(m.automaticallySelectedMailProviderID(), P::gmail);
  EXPECT_EQ(fieldsOf(m), gmailFields);
  EXPECT_EQ(m.detectedMailProviderName(), "Gmail");
  EXPECT_FALSE(m.showsMailProviderPicker());

  // Further keystrokes on the same domain keep an edited field.
  m.setSmtpPort("587");
  m.setEmailAddress("me@gmail.com");
  // The added space is trimmed away, so the domain is unchanged and the preset is not applied a
  // second time over the edited port.
  m.setEmailAddress("me@gmail.com ");
  EXPECT_EQ(m.smtpPort(), "587");

  // Losing the detection after an edit keeps every field and only drops the provider.
  m.setEmailAddress("me@example.org");
  EXPECT_EQ(m.selectedMailProviderID(), P::custom);
  EXPECT_EQ(m.automaticallySelectedMailProviderID(), std::nullopt);
  // The edited port marks the whole fill as the user's: the host stays too, though only the port
  // was changed.
  EXPECT_EQ(m.imapHost(), "imap.gmail.com");
  EXPECT_EQ(m.smtpPort(), "587");

  // An untouched fill is taken back.
  m.setEmailAddress("me@yahoo.com");
  EXPECT_EQ(m.selectedMailProviderID(), P::yahoo);
  m.setEmailAddress("me@gmail.com");  // straight to another provider: its preset replaces Yahoo's
  // The port is 465 again although 587 was typed earlier: a newly detected provider fills each of
  // these fields, edited or not.
  EXPECT_EQ(fieldsOf(m), gmailFields);
  m.setEmailAddress("me@example.org");
  // The form goes back to its defaults, not to the mix of Gmail host and port 587 that stood there
  // before Yahoo was detected.
  EXPECT_EQ(fieldsOf(m), defaults);
  EXPECT_EQ(m.selectedMailProviderID(), P::custom);
}

TEST_F(AccountEditorModelTest, ManualChoiceAndMicrosoftModeFollowTheStateTable) {
  auto model = newModel();
  auto& m = *model;
  m.chooseMailProvider(P::zohoOrganization);
  EXPECT_EQ(m.imapHost(), "imappro.zoho.com");
  // A choice by hand is kept apart from a detected one. That difference decides below whether an
  // address without a match may undo it.
  EXPECT_EQ(m.automaticallySelectedMailProviderID(), std::nullopt);
  EXPECT_EQ(m.zohoServerHint().substr(0, 30), "Organization/custom-domain def");
  m.setEmailAddress("me@example.org");  // matches nothing: the manual choice stays
  EXPECT_EQ(m.selectedMailProviderID(), P::zohoOrganization);
  m.setEmailAddress("me@zoho.com");
  // A recognised address outranks the manual choice, and its preset replaces the organization's
  // hosts.
  EXPECT_EQ(m.selectedMailProviderID(), P::zoho);
  EXPECT_EQ(m.imapHost(), "imap.zoho.com");

  m.chooseMailProvider(P::custom);  // keeps the values, clears the automatic selection
  EXPECT_EQ(m.imapHost(), "imap.zoho.com");
  m.setEmailAddress("me@example.net");
  // With the automatic selection cleared, the filled values count as the user's own, so an address
  // that matches nothing has no fill to take back.
  EXPECT_EQ(m.imapHost(), "imap.zoho.com");

  // An Outlook address switches to Microsoft sign-in; either switch drops a completed sign-in.
  m.setEmailAddress("me@outlook.com");
  EXPECT_EQ(m.authenticationMode(), Auth::microsoftOAuth);
  // Set after the switch to Microsoft mode, because a change of mode discards the credential.
  m.setMicrosoftOAuthCredential(oauth->credential);
  m.setAuthenticationMode(Auth::microsoftOAuth);  // the same mode keeps it
  EXPECT_TRUE(m.microsoftOAuthCredential());
  m.setEmailAddress("me@example.org");
  // The mode came with the Outlook address, so it leaves with it and the form asks for a password
  // again.
  EXPECT_EQ(m.authenticationMode(), Auth::password);
  EXPECT_FALSE(m.microsoftOAuthCredential());
}

TEST_F(AccountEditorModelTest, GmailAndZohoAreRecognisedFromTheirHosts) {
  auto model = newModel();
  auto& m = *model;
  EXPECT_FALSE(m.isGmailAccount());
  m.setImapHost("IMAP.GMAIL.COM ");
  EXPECT_TRUE(m.isGmailAccount());
  m.setImapHost("imap.example.org");
  // The IMAP host was replaced first, so only the SMTP field can make this a Gmail account. Either
  // field is enough, even with an IMAP name in it.
  m.setSmtpHost("imap.gmail.com");
  EXPECT_TRUE(m.isGmailAccount());

  // Regional endings of one part (.eu) or two (.com.au) count. A similar domain (zohomail.com)
  // does not, nor does another host name under the right domain (mail.zoho.com).
  const struct {
    std::string host;
    bool zoho;
  } hosts[] = {{"IMAP.ZOHO.EU ", true},
               {"smtppro.zoho.com.au", true},
               {"imap.zohomail.com", false},
               {"mail.zoho.com", false},
               {"", false}};
  for (const auto& row : hosts) EXPECT_EQ(Model::isZohoServerHost(row.host), row.zoho) << row.host;
  m.setImapHost("IMAP.ZOHO.EU ");
  EXPECT_TRUE(m.showsZohoPasswordHelp());
  EXPECT_EQ(m.zohoServerHint().substr(0, 30), "Personal and free accounts use");
}

// An existing account shows its stored servers, whatever its address would suggest. The Outlook
// address here goes with hosts, ports and security that fit no preset, so a preset applied by
// mistake would show at once.
TEST_F(AccountEditorModelTest, AnEditedAccountNeverChangesProviderFromItsAddress) {
  MailAccount account;
  account.id = Uuid::random();
  account.emailAddress = "Me@Outlook.com";
  // The client id equals the built-in one, which is what lets the stored credential be used again
  // below. The other tenant does not prevent it.
  account.authentication = MailAuthentication::microsoftOAuth(std::string(Model::microsoftClientID), "other");
  account.incoming = {"mail.example.org", 143, Security::startTLS};
  account.outgoing = {"smtp.example.org", 25, Security::plain};
  account.proxyBinding = AccountProxyBinding{manual.id, "stale name", "kept?", "Manual SOCKS5", 600};
  auto model = Model::forExistingAccount(saver, account, {clash, manual}, oauth, gui.executor());
  auto& m = *model;
  EXPECT_EQ(m.accountID(), account.id);
  EXPECT_EQ(m.emailAddress(), "Me@Outlook.com");
  EXPECT_EQ(m.selectedMailProviderID(), P::custom);
  EXPECT_EQ(fieldsOf(m), (ServerFields{Auth::microsoftOAuth, "mail.example.org", "143", Security::startTLS,
                                       "smtp.example.org", "25", Security::plain}));
  EXPECT_EQ(m.connectionMode(), Mode::manualSocks);
  // The binding is resolved by the profile's id; the stale name stored with it plays no part.
  EXPECT_EQ(m.selectedProfileID(), manual.id);
  EXPECT_TRUE(m.canReuseExistingMicrosoftCredential());
  // The stored password is not loaded into the form.
  EXPECT_EQ(m.password(), "");
  m.setEmailAddress("me@gmail.com");
  // The same address fills in Gmail's servers on a new account. Here neither the hosts nor the
  // detected name may react.
  EXPECT_EQ(m.imapHost(), "mail.example.org");
  EXPECT_EQ(m.detectedMailProviderName(), std::nullopt);
  EXPECT_FALSE(m.showsMailProviderPicker());
  EXPECT_TRUE(m.canSave());  // the stored credential is reused

  // A profile that is gone: Clash mode, no profile, the node kept.
  account.proxyBinding->profileID = Uuid::random();
  // Signed in through another client, so the stored credential no longer fits and a new sign-in is
  // needed.
  account.authentication = MailAuthentication::microsoftOAuth("another-client");
  auto gone = Model::forExistingAccount(saver, account, {clash, manual}, oauth, gui.executor());
  EXPECT_EQ(gone->connectionMode(), Mode::clashNode);
  EXPECT_EQ(gone->selectedProfileID(), std::nullopt);
  EXPECT_EQ(gone->selectedNodeName(), "kept?");
  EXPECT_FALSE(gone->canReuseExistingMicrosoftCredential());

  // A new account starts on the kind of node the user keeps, with none chosen; without nodes, direct.
  EXPECT_EQ(newModel({})->connectionMode(), Mode::direct);
  EXPECT_EQ(newModel({manual})->connectionMode(), Mode::manualSocks);
  EXPECT_EQ(newModel({manual})->selectedProfileID(), std::nullopt);
  // Clash is preferred even when a manual profile comes first in the list.
  EXPECT_EQ(newModel({manual, clash})->connectionMode(), Mode::clashNode);
}

// --- validation and saving ----------------------------------------------------------------------------------------

TEST(AccountEditorPorts, ParseWholeNumbersInRange) {
  // Surrounding spaces, a single plus sign and leading zeros are accepted. The whole text has to
  // be a number: "99a" gives nothing rather than 99, and a value too long for an integer gives
  // nothing rather than a wrapped one.
  const struct {
    std::string text;
    std::optional<int> port;
  } rows[] = {{"993", 993},
              {" 587 ", 587},
              {"+25", 25},
              {"1", 1},
              {"65535", 65535},
              {"0", std::nullopt},
              {"65536", std::nullopt},
              {"-1", std::nullopt},
              {"", std::nullopt},
              {"  ", std::nullopt},
              {"99a", std::nullopt},
              {"+-5", std::nullopt},
              {"1.5", std::nullopt},
              {"99999999999999999999", std::nullopt},
              {"0993", 993}};
  for (const auto& row : rows) EXPECT_EQ(Model::parsePort(row.text), row.port) << "\"" << row.text << "\"";
  try {
    // Unlike parsePort, this throws for bad text and puts the given label into the message, so the
    // user learns which of the two ports is wrong.
    Model::validatedPort("x", "SMTP");
    // Reached only when nothing was thrown; without it the test would pass silently.
    ADD_FAILURE();
  } catch (const AccountDetailError& error) {
    EXPECT_EQ(error.code, 2);
    EXPECT_STREQ(error.what(), "SMTP port must be between 1 and 65535.");
  }
}

// Each row makes one change to a form that can be saved, so the outcome can be put down to that
// change alone. The first row changes nothing and proves the starting point.
TEST_F(AccountEditorModelTest, SaveIsEnabledOnlyForACompleteForm) {
  const struct {
    const char* name;
    std::function<void(Model&)> change;
    bool canSave;
  } rows[] = {
      {"complete", [](Model&) {}, true},
      {"blank address", [](Model& m) { m.setEmailAddress("  "); }, false},
      {"password of spaces", [](Model& m) { m.setPassword("   "); }, false},
      {"no IMAP host", [](Model& m) { m.setImapHost(" "); }, false},
      {"no SMTP host", [](Model& m) { m.setSmtpHost(""); }, false},
      {"IMAP port 0", [](Model& m) { m.setImapPort("0"); }, false},
      {"SMTP port letters", [](Model& m) { m.setSmtpPort("smtp"); }, false},
      {"port with spaces", [](Model& m) { m.setImapPort(" +993 "); }, true},
      {"Gmail set-up running", [](Model& m) { m.setSettingUpGmail(true); }, false},
      {"Microsoft without sign-in", [](Model& m) { m.setAuthenticationMode(Auth::microsoftOAuth); }, false},
      {"Microsoft signed in",
       [this](Model& m) {
         // Mode first, then credential: in the other order the switch would drop the credential
         // and the form would stay incomplete.
         m.setAuthenticationMode(Auth::microsoftOAuth);
         m.setMicrosoftOAuthCredential(oauth->credential);
       },
       true},
      {"Clash node without profile", [](Model& m) { m.setConnectionMode(Mode::clashNode); }, false},
      {"Clash node with profile, no node",
       [this](Model& m) {
         m.setConnectionMode(Mode::clashNode);
         // A profile without a node is enough for saving; the draft then carries no node.
         m.setSelectedProfileID(clash.id);
       },
       true},
      // A profile picked in the other mode stays stored but is no selection here.
      {"manual profile left over in Clash mode",
       [this](Model& m) {
         // The profile is picked while its own mode is active and the mode changed afterwards.
         // This leaves an id behind that belongs to the wrong kind for the mode now shown.
         m.setConnectionMode(Mode::manualSocks);
         m.setSelectedProfileID(manual.id);
         m.setConnectionMode(Mode::clashNode);
       },
       false},
      {"Clash profile left over in manual mode",
       [this](Model& m) {
         m.setConnectionMode(Mode::clashNode);
         m.setSelectedProfileID(clash.id);
         m.setConnectionMode(Mode::manualSocks);
       },
       false},
      {"unknown profile",
       [](Model& m) {
         m.setConnectionMode(Mode::manualSocks);
         // A random id matches neither profile the model was given, so it counts as no selection
         // even in the right mode.
         m.setSelectedProfileID(Uuid::random());
       },
       false},
  };
  for (const auto& row : rows) {
    auto model = filledModel();
    row.change(*model);
    EXPECT_EQ(model->canSave(), row.canSave) << row.name;
  }
}

TEST_F(AccountEditorModelTest, SaveIsRefusedWhileAMicrosoftSignInRuns) {
  auto model = filledModel();
  auto& m = *model;
  m.setAuthenticationMode(Auth::microsoftOAuth);
  m.setMicrosoftOAuthCredential(oauth->credential);
  // Confirms that the form is complete, so that the refusal below can only come from the running
  // sign-in.
  ASSERT_TRUE(m.canSave());
  // Keeps the poll from finishing, which holds the sign-in in the middle for the checks that
  // follow.
  oauth->holdPoll = true;
  bool done = false;
  // Started without waiting for its end, since the test has to act while the sign-in is under way.
  m.launch([&](Model& model) -> asio::awaitable<void> {
    Model::RouteProvider route = [](CancellationToken) -> asio::awaitable<MicrosoftOAuthNetworkRoute> {
      co_return MicrosoftOAuthNetworkRoute::system();
    };
    Model::SignInPageOpener open = [](std::string, CancellationToken) -> asio::awaitable<void> { co_return; };
    auto signIn = model.signInWithMicrosoft(std::move(route), std::move(open));  // named (g++ 12 rule)
    co_await std::move(signIn);
    done = true;
  });
  // The first poll shows that the sign-in got past its route and its code and now waits for the
  // user.
  ASSERT_TRUE(runEventsUntil([&] { return oauth->polls == 1; }));
  EXPECT_TRUE(m.isSigningInToMicrosoft());
  EXPECT_FALSE(m.canSave());
  // save() itself refuses too, before the saver is reached, so a caller that ignores canSave()
  // cannot slip a half-finished sign-in through.
  EXPECT_EQ(save(m), std::nullopt);
  EXPECT_TRUE(saver->drafts.empty());
  m.cancelMicrosoftSignIn();
  // Cancelling only asks the sign-in to stop. The coroutine writes to `done` in this scope, so the
  // test has to wait until it has ended.
  ASSERT_TRUE(runEventsUntil([&] { return done; }));
  // A cancel by the user is reported as a message and not as an error, and the code shown before
  // it stays visible.
  EXPECT_EQ(m.microsoftSignInMessage(), "Microsoft sign-in cancelled.");
  EXPECT_EQ(m.saveErrorMessage(), std::nullopt);
  EXPECT_EQ(m.microsoftUserCode(), "ABCD-1234");
  EXPECT_FALSE(m.isSigningInToMicrosoft());
}

TEST_F(AccountEditorModelTest, TheDraftCarriesTheFormAsTheServerNeedsIt) {
  // Each row pairs a change to the form with a check of the draft that reaches the saver. The form
  // may hold spaces, groups and leftovers of other modes; the draft may not, except where they are
  // part of a password.
  const struct {
    const char* name;
    std::function<void(Model&)> change;
    std::function<void(const AccountDraft&)> check;
  } rows[] = {
      {"trimmed lower-case address and hosts",
       [](Model& m) {
         m.setEmailAddress("  Me@Example.ORG ");
         m.setImapHost(" imap.example.org ");
         // The port becomes the number 143, while the untouched SMTP port arrives as its default
         // 587.
         m.setImapPort(" +143 ");
       },
       [](const AccountDraft& d) {
         EXPECT_EQ(d.emailAddress, "me@example.org");
         EXPECT_EQ(d.imapHost, "imap.example.org");
         EXPECT_EQ(d.imapPort, 143);
         EXPECT_EQ(d.smtpPort, 587);
         EXPECT_EQ(d.proxySource, AccountProxyDraftSource::direct());
         EXPECT_EQ(d.isExistingAccount, false);
       }},
      {"other password with its spaces", [](Model& m) { m.setPassword(" pass word "); },
       [](const AccountDraft& d) { EXPECT_EQ(d.password, " pass word "); }},
      {"Gmail app password in groups",
       [](Model& m) {
         m.setEmailAddress("me@gmail.com");
         // Google shows app passwords in groups of letters. The space and the tab are taken out
         // for a Gmail account only; the row above keeps the spaces of any other password.
         m.setPassword("abcd efgh\tijkl mnop");
       },
       [](const AccountDraft& d) { EXPECT_EQ(d.password, "abcdefghijklmnop"); }},
      {"Clash node trimmed, blank node none",
       [this](Model& m) {
         m.setConnectionMode(Mode::clashNode);
         m.setSelectedProfileID(clash.id);
         // A node name of nothing but spaces has to arrive as "no node", not as a node with a
         // blank name.
         m.setSelectedNodeName("   ");
       },
       [this](const AccountDraft& d) {
         EXPECT_EQ(d.proxySource, AccountProxyDraftSource::proxyProfileReference(clash.id, std::nullopt));
       }},
      {"manual profile never sends a node",
       [this](Model& m) {
         m.setConnectionMode(Mode::manualSocks);
         m.setSelectedProfileID(manual.id);
         // The name is stored in the form but means nothing for a manual SOCKS5 profile, so the
         // draft leaves it out.
         m.setSelectedNodeName("HK-01");
       },
       [this](const AccountDraft& d) {
         EXPECT_EQ(d.proxySource, AccountProxyDraftSource::proxyProfileReference(manual.id, std::nullopt));
       }},
      {"Microsoft credential as JSON with the built-in client",
       [this](Model& m) {
         m.setAuthenticationMode(Auth::microsoftOAuth);
         m.setMicrosoftOAuthCredential(oauth->credential);
       },
       [this](const AccountDraft& d) {
         // In Microsoft mode the draft's password field carries the serialized credential, and the
         // password typed into the form ("secret") is not sent.
         EXPECT_EQ(d.password, oauth->credential.serialized);
         EXPECT_EQ(d.authentication, MailAuthentication::microsoftOAuth(testMicrosoftClientID, "common"));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The saver is shared by the rows. Emptied here, it holds this row's draft alone, and the size
    // check below makes front() valid.
    saver->drafts.clear();
    auto model = filledModel();
    row.change(*model);
    const auto id = save(*model);
    ASSERT_EQ(saver->drafts.size(), 1u);
    row.check(saver->drafts.front());
    EXPECT_EQ(id, model->accountID());
    EXPECT_EQ(model->savedAccountID(), model->accountID());
    EXPECT_FALSE(model->isSaving());
  }
}

TEST_F(AccountEditorModelTest, PerformSaveChecksProfileThenPortsBeforeTheCoordinator) {
  auto model = filledModel();
  auto& m = *model;
  // Three things are wrong at once: no profile, a bad IMAP port and a bad SMTP port. Mending them
  // one by one shows the order of the checks, as each error appears only when the one before it is
  // gone.
  m.setImapPort("0");
  m.setSmtpPort("x");
  m.setConnectionMode(Mode::clashNode);
  const auto failure = [&]() -> std::string {
    std::string text;
    EXPECT_TRUE(runOperation(m, [&](Model& model) -> asio::awaitable<void> {
      // performSave() lets its errors out, where save() turns them into text for the form.
      // attempt() catches the exception so that its description can be compared.
      auto saving = model.performSave();
      auto outcome = co_await attempt(std::move(saving));
      text = errorDescription(outcome.error);
    }));
    // A failed check must not leave the form stuck in its saving state.
    EXPECT_FALSE(m.isSaving());
    return text;
  };
  EXPECT_EQ(failure(), "No profile selected");
  m.setSelectedProfileID(clash.id);
  EXPECT_EQ(failure(), "IMAP port must be between 1 and 65535.");
  m.setImapPort("993");
  EXPECT_EQ(failure(), "SMTP port must be between 1 and 65535.");
  EXPECT_TRUE(saver->drafts.empty());
}

TEST_F(AccountEditorModelTest, FailuresBecomeTheFormsErrorLineOrTheDuplicateAlert) {
  auto model = filledModel();
  auto& m = *model;
  const Uuid other = Uuid::random();
  saver->failure = std::make_exception_ptr(DuplicateAccountAddressError(other));
  // An older error line is put in place to show that a new save clears it, even when that save
  // ends in the duplicate alert and not in a new line.
  m.setSaveErrorMessage("old");
  EXPECT_EQ(save(m), std::nullopt);
  EXPECT_EQ(m.saveErrorMessage(), std::nullopt);
  EXPECT_EQ(m.duplicateConflict(), Model::DuplicateAccountConflict{other});
  EXPECT_EQ(m.savedAccountID(), std::nullopt);

  // The saver throws `error`, and the form's line has to begin with `shown`. Plain texts are
  // trimmed and a blank one gets a general sentence. A rejected login is reworded for Gmail and
  // Zoho, and keyring failures are worded by their reason.
  const struct {
    const char* name;
    std::function<void(Model&)> change;
    std::exception_ptr error;
    std::string shown;
  } rows[] = {
      {"plain error", [](Model&) {}, std::make_exception_ptr(std::runtime_error("  Connection refused \n")),
       "Connection refused"},
      {"blank error", [](Model&) {}, std::make_exception_ptr(std::runtime_error(" \n ")),
       "Unable to save account. Please try again."},
      {"Gmail login", [](Model& m) { m.setEmailAddress("me@gmail.com"); },
       std::make_exception_ptr(std::runtime_error("AUTHENTICATIONFAILED Invalid credentials")),
       "Gmail rejected the login. Generate a Google app password in the account browser."},
      {"Zoho host in Microsoft mode",
       [](Model& m) {
         // The Zoho wording depends on the host and applies in Microsoft mode as well, whereas the
         // Gmail wording in the next row does not. The dashes in the error text do not hide the
         // rejection.
         m.setImapHost("imap.zoho.eu");
         m.setAuthenticationMode(Auth::microsoftOAuth);
         // Any credential will do, but there has to be one: without it the form is incomplete and
         // the save would never reach the scripted failure.
         m.setMicrosoftOAuthCredential(MicrosoftSignInCredential{"{}"});
       },
       std::make_exception_ptr(std::runtime_error("Authentication -- failed")), "Zoho rejected the login."},
      {"Gmail text only in password mode",
       [](Model& m) {
         m.setEmailAddress("me@gmail.com");
         m.setAuthenticationMode(Auth::microsoftOAuth);
         m.setMicrosoftOAuthCredential(MicrosoftSignInCredential{"{}"});
       },
       std::make_exception_ptr(std::runtime_error("authentication failed")), "authentication failed"},
      // The keyring in the user's words and the Secret Service's own reason, never another platform's status code.
      {"no Secret Service", [](Model&) {},
       std::make_exception_ptr(
           KeyringSaveError(KeyringSaveError::Reason::other, "Cannot autolaunch D-Bus without X11 $DISPLAY")),
       "The password could not be stored in the system keyring (Secret Service): Cannot autolaunch D-Bus without X11 "
       "$DISPLAY"},
      {"no reason given", [](Model&) {}, std::make_exception_ptr(KeyringSaveError(KeyringSaveError::Reason::other, "")),
       "The password could not be stored: no system keyring (Secret Service) answered."},
      {"locked keyring", [](Model&) {},
       std::make_exception_ptr(
           KeyringSaveError(KeyringSaveError::Reason::locked, "Cannot create an item in a locked collection")),
       "The password could not be stored: the system keyring is locked. Unlock it, then save again."},
      {"dismissed prompt", [](Model&) {},
       std::make_exception_ptr(KeyringSaveError(KeyringSaveError::Reason::promptCancelled, "cancelled")),
       "The password was not stored: the keyring's request was cancelled."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto each = filledModel();
    row.change(*each);
    saver->failure = row.error;
    // Set beforehand to show that an ordinary failure neither raises the duplicate alert nor takes
    // it away.
    each->setDuplicateConflict(Model::DuplicateAccountConflict{other});
    EXPECT_EQ(save(*each), std::nullopt);
    ASSERT_TRUE(each->saveErrorMessage());
    // Compares only the beginning, because some messages go on with further advice. A line shorter
    // than `shown` fails as well.
    EXPECT_EQ(each->saveErrorMessage()->substr(0, row.shown.size()), row.shown);
    EXPECT_EQ(each->duplicateConflict(), Model::DuplicateAccountConflict{other});  // left as it was
    // "secret" is the password of filledModel(), which must not leak into an error line. The
    // search heeds case, so "Secret Service" in the keyring messages is no hit.
    EXPECT_EQ(each->saveErrorMessage()->find("secret"), std::string::npos);
    EXPECT_EQ(each->saveErrorMessage()->find("keychain status"), std::string::npos);
  }
}

// The message says nothing about a login, so the rejection can be recognised from the type alone.
struct LoginFailed : std::runtime_error {
  LoginFailed() : std::runtime_error("The operation couldn't be completed.") {}
};

TEST(AccountEditorErrors, RecognisesARejectedLoginInTextOrType) {
  // Case, underscores, hyphens and brackets make no difference to the recognised phrases. The word
  // "authentication" alone is not enough, since it also occurs in errors that are no rejection.
  const struct {
    std::exception_ptr error;
    bool rejected;
  } rows[] = {{std::make_exception_ptr(std::runtime_error("Authentication failed")), true},
              {std::make_exception_ptr(std::runtime_error("AUTHENTICATION_FAILED")), true},
              {std::make_exception_ptr(std::runtime_error("NO [AUTHORIZATIONFAILED] nope")), true},
              {std::make_exception_ptr(std::runtime_error("invalid-credentials")), true},
              {std::make_exception_ptr(std::runtime_error("Login refused.")), true},
              {std::make_exception_ptr(LoginFailed()), true},
              {std::make_exception_ptr(std::runtime_error("Connection refused")), false},
              {std::make_exception_ptr(std::runtime_error("authentication")), false}};
  for (const auto& row : rows) EXPECT_EQ(Model::isAuthenticationRejection(row.error), row.rejected);
}

TEST_F(AccountEditorModelTest, ASavedAccountsCatalogueIsRefreshedAfterTheSave) {
  auto model = filledModel();
  std::vector<Uuid> refreshed;
  model->setAfterSave([&](Uuid id) -> asio::awaitable<void> {
    refreshed.push_back(id);
    // The refresh fails after the account has been stored. The save must still return its id and
    // show no error.
    throw std::runtime_error("server gone");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call itself, before there is anything to await.
    co_return;
  });
  EXPECT_EQ(save(*model), model->accountID());
  EXPECT_EQ(refreshed, std::vector<Uuid>{model->accountID()});
  EXPECT_EQ(model->saveErrorMessage(), std::nullopt);  // the save stands

  saver->failure = std::make_exception_ptr(std::runtime_error("no"));
  EXPECT_EQ(save(*model), std::nullopt);
  // Still one: the hook does not run after a failed save.
  EXPECT_EQ(refreshed.size(), 1u);
}

// --- Microsoft sign-in --------------------------------------------------------------------------------------------

TEST_F(AccountEditorModelTest, MicrosoftSignInOutcomes) {
  std::vector<std::string> opened;
  int routes = 0;
  // Runs one sign-in to its end. It counts how often a route is prepared and notes the pages
  // opened, so a test can tell how far the attempt got. With `routeFailure` set it breaks off at
  // the route.
  const auto run = [&](Model& m, std::exception_ptr routeFailure = nullptr) {
    EXPECT_TRUE(runOperation(m, [&, routeFailure](Model& model) -> asio::awaitable<void> {
      Model::RouteProvider route = [&routes,
                                    routeFailure](CancellationToken) -> asio::awaitable<MicrosoftOAuthNetworkRoute> {
        ++routes;
        // Thrown inside the coroutine, so the model meets the failure while it awaits the route,
        // as it would with a real one.
        if (routeFailure) std::rethrow_exception(routeFailure);
        co_return MicrosoftOAuthNetworkRoute::system();
      };
      Model::SignInPageOpener open = [&](std::string url, CancellationToken) -> asio::awaitable<void> {
        opened.push_back(url);
        co_return;
      };
      auto signIn = model.signInWithMicrosoft(std::move(route), std::move(open));  // named (g++ 12 rule)
      co_await std::move(signIn);
    }));
  };
  auto model = filledModel();
  auto& m = *model;
  m.setAuthenticationMode(Auth::microsoftOAuth);
  run(m);
  // The client notes each request for a code as client id and tenant, joined by a slash.
  EXPECT_EQ(oauth->starts, std::vector<std::string>{std::string(testMicrosoftClientID) + "/common"});
  EXPECT_EQ(opened, std::vector<std::string>{"https://microsoft.com/devicelogin"});
  EXPECT_EQ(m.microsoftOAuthCredential(), oauth->credential);
  EXPECT_EQ(m.microsoftSignInMessage(), "Microsoft sign-in complete.");
  // The used code is cleared after success, while the verification address stays.
  EXPECT_EQ(m.microsoftUserCode(), std::nullopt);
  EXPECT_EQ(m.microsoftVerificationURL(), "https://microsoft.com/devicelogin");
  EXPECT_TRUE(m.canSave());

  // A failure shows beside the sign-in rows, not in the save row.
  oauth->pollFailure = std::make_exception_ptr(MicrosoftOAuthError::authorizationDeclined());
  run(m);
  EXPECT_EQ(m.microsoftSignInError(), "Microsoft sign-in was declined.");
  EXPECT_EQ(m.saveErrorMessage(), std::nullopt);
  EXPECT_EQ(m.microsoftSignInMessage(), std::nullopt);
  EXPECT_EQ(m.microsoftUserCode(), "ABCD-1234");
  // The first run's credential is gone: a new attempt gives up the old sign-in even if it then
  // fails. The code stays on view, unlike after a success.
  EXPECT_FALSE(m.microsoftOAuthCredential());
  EXPECT_FALSE(m.isSigningInToMicrosoft());

  auto fresh = filledModel();
  run(*fresh, std::make_exception_ptr(std::runtime_error("The selected account proxy is not a usable SOCKS5 route.")));
  // Both come from the two runs of the first model. The route is prepared before the code is
  // requested, so its failure leaves the count as it was.
  EXPECT_EQ(oauth->starts.size(), 2u);  // no code requested
  EXPECT_EQ(fresh->microsoftUserCode(), std::nullopt);
  EXPECT_EQ(fresh->microsoftSignInError(), "The selected account proxy is not a usable SOCKS5 route.");
  // The sign-in client is shared, so the refusal scripted for the first model would otherwise meet
  // this one too.
  oauth->pollFailure = nullptr;
  run(*fresh);
  EXPECT_EQ(fresh->microsoftSignInError(), std::nullopt) << "a new attempt clears the old failure";

  // Without the client or without a registration the sign-in says so and prepares no route at all.
  auto withoutClient = Model::forNewAccount(saver, {}, nullptr, Uuid::random(), gui.executor());
  withoutClient->setMicrosoftClientID(testMicrosoftClientID);
  auto withoutRegistration = newModel();
  withoutRegistration->setMicrosoftClientID("");
  for (Model* without : {withoutClient.get(), withoutRegistration.get()}) {
    EXPECT_FALSE(without->canSignInToMicrosoft());
    // Earlier runs have counted up; from zero, the check below shows that this attempt asked for
    // no route.
    routes = 0;
    run(*without);
    EXPECT_EQ(routes, 0);
    EXPECT_EQ(without->microsoftSignInError(), Model::microsoftSignInUnavailableText());
    EXPECT_EQ(without->saveErrorMessage(), std::nullopt);
    EXPECT_EQ(without->microsoftSignInMessage(), std::nullopt);
  }
  // Two runs of the first model and the second attempt of `fresh`; the two models that cannot sign
  // in added none.
  EXPECT_EQ(oauth->starts.size(), 3u);
}

// --- browser account ----------------------------------------------------------------------------------------------

TEST_F(AccountEditorModelTest, PendingBrowserAccountDescribesTheRouteOfTheForm) {
  auto model = newModel({clash, manual});
  auto& m = *model;
  m.setConnectionMode(Mode::clashNode);
  try {
    (void)m.pendingBrowserAccount();
    ADD_FAILURE();
  } catch (const AccountDetailError& error) {
    // Clash mode without a profile has no route to describe, so the call throws instead of
    // describing a direct connection.
    EXPECT_EQ(error.code, 4);
  }
  m.setSelectedProfileID(clash.id);
  m.setSelectedNodeName(" HK-01 ");
  m.setAuthenticationMode(Auth::microsoftOAuth);
  auto account = m.pendingBrowserAccount();
  EXPECT_EQ(account.id, m.accountID());
  EXPECT_EQ(account.displayName, std::nullopt);
  // No address has been typed yet, so a placeholder in the reserved .invalid domain takes its
  // place and there is no display name.
  EXPECT_EQ(account.emailAddress, "pending@pending.invalid");
  EXPECT_EQ(account.credentialReference, "pending-browser:" + m.accountID().text());
  EXPECT_EQ(account.incoming.host, "outlook.office365.com");
  ASSERT_TRUE(account.proxyBinding);
  // The node name is passed on with its spaces.
  EXPECT_EQ(account.proxyBinding->selectedNodeName, " HK-01 ");
  EXPECT_EQ(account.proxyBinding->transportSummary, "Clash Subscription");

  m.setConnectionMode(Mode::manualSocks);
  m.setSelectedProfileID(manual.id);
  m.setEmailAddress(" Me@Example.org ");
  // A port that cannot be read does not stop the browser account: it falls back to 993, whereas
  // saving the same form would be refused.
  m.setImapPort("x");
  account = m.pendingBrowserAccount();
  EXPECT_EQ(account.emailAddress, "me@example.org");
  EXPECT_EQ(account.displayName, "me@example.org");
  EXPECT_EQ(account.incoming.port, 993);
  // " HK-01 " is still stored in the form but is left out for a manual profile, as in the draft.
  EXPECT_EQ(account.proxyBinding->selectedNodeName, std::nullopt);
  EXPECT_EQ(account.proxyBinding->transportSummary, "Manual SOCKS5");

  // The error text is blank, so the sentence ends with a general reason. It also says that the
  // account was saved, because only the switch of the browser's connection failed.
  m.reportBrowserRouteReloadFailure(std::make_exception_ptr(std::runtime_error("  ")));
  EXPECT_EQ(m.saveErrorMessage(),
            "Account saved, but the embedded browser could not switch to the current connection: Unknown browser "
            "error.");
}

}  // namespace
}  // namespace tolvanic::accounteditor_test
