// Every interface language the string tables hold, on the composed application over a seeded store, with the data
// people really have: a 115-character subject, a sender's name of 61 characters with an address of 66, account names
// and addresses of 40 to 60 characters, long profile names, node names of 54 to 59 characters, and Hebrew names,
// nodes, senders and subjects beside the Latin ones. Every window (the main window with a message open in
// the reader, the main window in one account's scope, the rename sheet, every Settings pane with its profile or account selected, the questions before a
// profile or an account is deleted, an account's rotation popover, an account's browser, a new message, the account
// editor) opens and is saved as a PNG file per language for people to look at; each has a text for every key it
// looks up, shows no interface text cut off at the size it opens with, and right-to-left languages lay it out
// mirrored, and draws no text over another or over a symbol beside it. One run per language; the languages take turns in light and dark (English light, German dark, Hebrew
// light, Arabic dark), so that every window is also seen in both appearances, each way round, and every text of it
// keeps 4.5:1 against its background.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QToolButton>
#include <QDir>
#include <cmath>
#include <QTest>
#include <mutex>
#include <set>

#include "app/app_shell.h"
#include "app/bounded_shutdown.h"
#include "clipped_texts.h"
#include "seeded_workspace.h"
#include "settled_window.h"
#include "ui/proxies/rotation_settings_view.h"
#include "text_contrast.h"
#include "ui/accounteditor/account_detail_view.h"
#include "ui/browserwindow/browser_account_window.h"
#include "ui/mainwindow/account_alias_editor.h"
#include "support/long_names.h"
#include "support/temp_dir.h"
#include "ui/mainwindow/root_view.h"
#include "ui/messages/compose_view.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/messages/reader_page.h"
#include "ui/mainwindow/account_pane_painting.h"
#include "ui/messages/reader_view.h"
#include "ui/proxies/scripted_proxy_coordinator.h"
#include "ui/settings/settings_window.h"
#include "ui/support/elided_label.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_web_engine_test_app.h"
#include "ui/support/test_font_set.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

// What a window opened where it was never placed scrolls of its content: the forms and cards in it that show a
// scroll bar, unless the window already takes the screen's whole height. Lists scroll by nature and are left out.
std::vector<std::string> scrollingContent(QWidget* window) {
  std::vector<std::string> found;
  const QScreen* screen = window->screen();
  if (screen && window->frameGeometry().height() >= screen->availableGeometry().height()) return found;
  for (const QScrollArea* area : window->findChildren<QScrollArea*>()) {
    if (area->window() != window || !area->isVisible() || !area->verticalScrollBar()->isVisible()) continue;
    found.push_back(area->objectName().toStdString() + " " + std::to_string(area->widget()->height()) + " in " +
                    std::to_string(area->viewport()->height()));
  }
  return found;
}

// The forms in a window opened where it was never placed that it gives more height than they need, leaving empty
// room below them, unless the window is no taller than its least height.
std::vector<std::string> roomBelowContent(QWidget* window) {
  std::vector<std::string> found;
  if (window->height() <= window->minimumHeight()) return found;
  for (const QScrollArea* area : window->findChildren<QScrollArea*>()) {
    const QWidget* content = area->widget();
    if (area->window() != window || !area->isVisible() || !area->widgetResizable() || !content) continue;
    const int needs = content->hasHeightForWidth() ? content->heightForWidth(area->viewport()->width())
                                                   : content->sizeHint().height();
    if (area->viewport()->height() > needs)
      found.push_back(area->objectName().toStdString() + " " + std::to_string(needs) + " in " +
                      std::to_string(area->viewport()->height()));
  }
  return found;
}

// The addresses of the Settings sidebar's account rows that it cuts though they are of a length most have (32
// characters or fewer).
std::vector<std::string> cutSidebarAddresses(QWidget* settings) {
  std::vector<std::string> found;
  for (const ElidedLabel* label : settings->findChildren<ElidedLabel*>(QStringLiteral("settings.account.address"))) {
    if (label->isVisible() && label->fullText().size() <= 32 && label->width() < label->sizeHint().width())
      found.push_back(label->fullText().toStdString() + " in " + std::to_string(label->width()) + " of " +
                      std::to_string(label->sizeHint().width()));
  }
  return found;
}

// The keys looked up that the language in effect has no text for.
class MissingKeys {
 public:
  void add(std::string_view key) {
    std::lock_guard lock(mutex_);
    keys_.emplace(key);
  }
  std::set<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(keys_, {});
  }

 private:
  std::mutex mutex_;
  std::set<std::string> keys_;
};

class RecordingTable final : public LocalizedStringTable {
 public:
  RecordingTable(std::shared_ptr<const LocalizedStringTable> table, std::shared_ptr<MissingKeys> missing)
      : table_(std::move(table)), missing_(std::move(missing)) {}
  std::optional<std::string> translation(std::string_view key) const override {
    auto text = table_ ? table_->translation(key) : std::nullopt;
    if (!text) missing_->add(key);
    return text;
  }

 private:
  std::shared_ptr<const LocalizedStringTable> table_;
  std::shared_ptr<MissingKeys> missing_;
};

// The application's own look-up, every miss written down.
class RecordingSource final : public InterfaceTextSource {
 public:
  RecordingSource(const L10n& l10n, std::shared_ptr<MissingKeys> missing) : l10n_(l10n), missing_(std::move(missing)) {}
  std::shared_ptr<const LocalizedStringTable> currentBundle() const override {
    return std::make_shared<RecordingTable>(l10n_.currentBundle(), missing_);
  }
  InterfaceLocale locale() const override { return l10n_.locale(); }

 private:
  const L10n& l10n_;
  std::shared_ptr<MissingKeys> missing_;
};

// Whether the key is written in Chinese script (a UTF-8 lead byte of U+3000 to U+9FFF, or full-width forms): such a
// key shows as it stands where a table has no text for it, also in English.
bool writtenInChinese(const std::string& key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto byte = static_cast<unsigned char>(key[i]);
    if (byte >= 0xE3 && byte <= 0xE9) return true;
    if (byte == 0xEF && i + 1 < key.size() && (static_cast<unsigned char>(key[i + 1]) & 0xFE) == 0xBC) return true;
  }
  return false;
}

std::string joined(const std::set<std::string>& keys) {
  std::string text;
  for (const auto& key : keys) text += "\n  \"" + key + "\"";
  return text;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

// A language and the appearance it is seen in: they take turns, so that every window is seen in both.
struct Turn {
  const char* code;
  bool dark;
};

// Three accounts, one on a subscription's node with its INBOX cached and one message's body stored, one on a manual
// node, one with a Hebrew name; neither server nor node answers, so the windows show what a user sees offline.
class InterfaceLanguages : public ::testing::TestWithParam<Turn> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
    webEngineApp();
    // Ada is bound to a long Hebrew node, the profile's active node another long one.
    subscription.availableNodes.push_back({long_names::kHebrewNode, "ss"});
    subscription.availableNodes.push_back({long_names::kNode, "vmess"});
    subscription.activeNodeName = long_names::kNode;
    subscription.lastSubscriptionUpdatedAt = Timestamp::now();  // not due for a download
    // On loopback, where nothing answers: refused at once.
    std::get<ManualProxySettings>(manual.source.value).host = "127.0.0.1";
    const auto core = environment.core->get_executor();
    clashFile.source = ProxySource::clashFile(
        (temp.path() / "profiles" / "Travel-and-conference-nodes-for-the-Asia-Pacific-offices-2026.yaml").string());
    for (const auto& profile : {subscription, manual, clashFile})
      runOnExecutor(core,
                    [repository = environment.accounts, profile] { return repository->saveProxyProfile(profile); });
    ada.proxyBinding =
        AccountProxyBinding{subscription.id, subscription.name, long_names::kHebrewNode, "Shadowsocks", 1800.0};
    grace.proxyBinding = AccountProxyBinding{manual.id, manual.name, std::nullopt, "SOCKS5", std::nullopt};
    seeded::seed(
        environment, ada, 3,
        {seeded::message(ada.id, 11, kLongSubject, "Grace Brewster Murray Hopper of the Naval Research Laboratory",
                         "grace.brewster.murray.hopper@the-naval-research-laboratory.example", 3),
         seeded::message(ada.id, 12, "Lunch on Friday", "Linus Torvalds", "linus@kernel.example", 26),
         seeded::message(ada.id, 13,
                         "\u05e1\u05d9\u05db\u05d5\u05dd \u05d4\u05e4\u05d2\u05d9\u05e9\u05d4 "
                         "\u05e9\u05dc \u05d9\u05d5\u05dd \u05e8\u05d1\u05d9\u05e2\u05d9",
                         kHebrewSender, "dana.cohen.accounts-and-finance@tel-aviv-headquarters.example.co.il",
                         24 * 9)});
    seeded::seed(environment, grace, 0);
    seeded::seed(environment, dana, 0);
    const AccountOperationToken token = environment.operations->mintToken(ada.id);
    for (const auto& key : {opened, fromHebrewSender}) {
      runOnExecutor(core, [repository = environment.messages, key, token] {
        return repository->saveMessageBody(
            MessageBody(key, std::nullopt, "Hello Ada,\n\nthe figures are attached.\n\nGrace"), token);
      });
    }
  }
  void TearDown() override { seeded::stop(environment); }

  // 115 characters: more than two lines of the reader's header in every font set.
  static constexpr const char* kLongSubject = long_names::kSubject;
  // A sender's name in Hebrew, as long as a department's signature makes it.
  static constexpr const char* kHebrewSender =
      "\u05d3\u05e0\u05d4 \u05db\u05d4\u05df \u2014 \u05de\u05d7\u05dc\u05e7\u05ea "
      "\u05d4\u05db\u05e1\u05e4\u05d9\u05dd \u05d5\u05d4\u05d7\u05e9\u05d1\u05d5\u05e0\u05d5\u05ea "
      "\u05e9\u05dc \u05d4\u05de\u05e9\u05e8\u05d3 \u05d4\u05e8\u05d0\u05e9\u05d9";
  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  MailAccount ada = seeded::account(long_names::kAddress, long_names::kAccountName);
  MailAccount grace = seeded::account(long_names::kOtherAddress, std::nullopt);
  MailAccount dana =
      seeded::account("dana.cohen@example.co.il",
                      "\u05d3\u05e0\u05d4 \u05db\u05d4\u05df \u2014 \u05de\u05d7\u05dc\u05e7\u05ea "
                      "\u05d4\u05db\u05e1\u05e4\u05d9\u05dd \u05d5\u05d4\u05d7\u05e9\u05d1\u05d5\u05e0\u05d5\u05ea");
  ProxyProfile subscription = proxies_test::subscriptionProfile(
      "Travel and conference subscription for the Asia Pacific offices", "http://127.0.0.1:1/travel.yaml");
  ProxyProfile manual = proxies_test::manualProfile(
      "\u05de\u05e9\u05e8\u05d3 \u05ea\u05dc \u05d0\u05d1\u05d9\u05d1 \u2014 \u05e6\u05d5\u05de\u05ea "
      "SOCKS \u05e8\u05d0\u05e9\u05d9 \u05dc\u05db\u05dc \u05d4\u05e2\u05d5\u05d1\u05d3\u05d9\u05dd",
      1);
  // An imported file's profile: a long file name on a long path, and the long nodes.
  ProxyProfile clashFile = [] {
    ProxyProfile profile = proxies_test::subscriptionProfile("Imported conference nodes", "");
    profile.availableNodes = {
        {long_names::kNode, "ss"}, {long_names::kOtherNode, "ss"}, {long_names::kHebrewNode, "ss"}};
    return profile;
  }();
  const MessageKey opened{MailboxKey(ada.id, MailboxNamespaceKind::personal, "INBOX"), 7, 11};
  const MessageKey fromHebrewSender{MailboxKey(ada.id, MailboxNamespaceKind::personal, "INBOX"), 7, 13};
  GuiExecutorContext gui;
  std::shared_ptr<UserDefaults> defaults =
      std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
};

TEST_P(InterfaceLanguages, EveryWindowHasAllItsTextsShowsThemWholeAndRightToLeftIsMirrored) {
  const std::string code = GetParam().code;
  const bool dark = GetParam().dark;
  const QString output = fontSetFolder(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  QDir().mkpath(output);
  {
    AppShell shell(environment, defaults, nullptr, &gui);
    ASSERT_NE(shell.l10n().languageBundle(code), nullptr) << "the string tables are not built in";
    auto missing = std::make_shared<MissingKeys>();
    setInterfaceTextSource(std::make_shared<RecordingSource>(shell.l10n(), missing));

    // The main window with every account's INBOX listed and Ada's long-titled message open in the reader, the
    // chip of its account beside the sender.
    MainWindow* main = shell.scenes().openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    auto* root = qobject_cast<InboxRootView*>(main->content());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return root->didBootstrapWorkspace(); }));
    MailWorkspaceViewModel& model = root->workspaceViewModel();
    ASSERT_TRUE(runEventsUntil([&] { return model.accounts().size() == 3; }));
    model.selectAllAccounts();
    ASSERT_TRUE(runEventsUntil([&] { return !root->findChild<MessageListPaneView*>()->content().sections.empty(); }));
    model.selectMessage(opened);
    ASSERT_TRUE(runEventsUntil([&] { return model.selectedMessageKey() == std::optional(opened); }));

    {
      defaults->setString(kAppAppearanceStorageKey,
                          std::string(appAppearanceRawValue(dark ? AppAppearance::dark : AppAppearance::light)));
      defaults->setString(kAppLanguageStorageKey, code);
      shell.scenes().retranslate();
      runPendingEvents();
      missing->take();
      // English keys are their own English text.
      const auto untranslated = [&] {
        auto keys = missing->take();
        if (code == "en") std::erase_if(keys, [](const std::string& key) { return !writtenInChinese(key); });
        return keys;
      };
      // Saves the window as it shows now, then checks its texts: all translated, none cut off.
      const auto shoot = [&](const std::string& name, QWidget* window) {
        SCOPED_TRACE(name + " " + code);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Measured only once every queued layout and text has landed: a busy machine may still have some queued.
        ASSERT_TRUE(settled(window)) << "the window kept changing";
        const QImage image = window->grab().toImage();  // the window alone, whatever other windows cover
        ASSERT_FALSE(image.isNull());
        const std::string look = code + (dark ? "-dark" : "");
        EXPECT_TRUE(image.save(output + "/language-" + QString::fromStdString(name + "-" + look) + ".png"));
        // Mirrored throughout: no part keeps the other direction.
        EXPECT_EQ(window->isRightToLeft(), shell.l10n().isRightToLeft());
        std::vector<std::string> unmirrored;
        for (const QWidget* part : window->findChildren<QWidget*>()) {
          if (part->isVisible() && part->window() == window && part->isRightToLeft() != window->isRightToLeft())
            unmirrored.push_back(std::string(part->metaObject()->className()) + " " + part->objectName().toStdString());
        }
        EXPECT_TRUE(unmirrored.empty()) << "laid out the other way:" << joined(unmirrored);
        const auto keys = untranslated();
        EXPECT_TRUE(keys.empty()) << "no text for:" << joined(keys);
        const auto clipped = clippedTexts(window);
        EXPECT_TRUE(clipped.empty()) << "cut off:" << joined(clipped);
        const auto overlapping = overlappingTexts(window);
        EXPECT_TRUE(overlapping.empty()) << "drawn over each other:" << joined(overlapping);
        const auto faint = lowContrastTexts(window);
        EXPECT_TRUE(faint.empty()) << "below 4.5:1 " << (dark ? "in dark" : "in light") << ":" << joined(faint);
      };

      // Each language is another document for the reader: the shot waits for the page to show it. The first page
      // comes only with the stored body, which a busy machine may still be reading.
      const auto* detail = main->findChild<MessageDetailView*>();
      ASSERT_TRUE(runEventsFor(std::chrono::seconds(60), [detail] { return detail->readerPage() != nullptr; }));
      const ReaderPage* page = detail->readerPage();
      EXPECT_TRUE(runEventsFor(std::chrono::seconds(60), [page] { return page->hasFinishedLoading(); }));
      // Loaded is not yet drawn: the shot waits for the body's text to show, in the appearance just switched to
      // and readable in it. A busy machine can take long over the software-drawn frame: the bound is generous, the
      // wait ends at it.
      QWidget* body = const_cast<ReaderPage*>(page)->widget();
      double bodyContrast = 1;
      EXPECT_TRUE(runEventsFor(std::chrono::seconds(90),
                               [&] {
                                 bodyContrast = drawnTextContrast(body->grab().toImage());
                                 return bodyContrast >= 4.5;
                               }))
          << "the message's text shows at " << bodyContrast << ":1 " << (dark ? "in dark" : "in light");
      shoot("main-window", main);
      {
        // The expanded account pane is as wide as the interface font's ratio to the reference 12 px asks, and the
        // compose button has room for its whole text as drawn.
        const double ratio = interfacePixelSize(QApplication::font()) / 12.0;
        const QWidget* pane = main->findChild<QWidget*>(QStringLiteral("accountPane"));
        ASSERT_NE(pane, nullptr);
        if (root->layoutState().effectiveMode() == MailWorkspaceAccountPaneMode::expanded) {
          EXPECT_GE(pane->width(), std::floor(236 * ratio))
              << "the account pane at " << ratio << " times the reference: " << pane->width() << " in a window "
              << main->width();
        }
        const auto* compose = main->findChild<QAbstractButton*>(QStringLiteral("composeButton"));
        ASSERT_NE(compose, nullptr);
        const double room = compose->width() - (2 * paneLength(14) + paneLength(16) + paneLength(8));
        EXPECT_GE(room, drawnTextWidth(compose->text(), compose->font(), compose))
            << "the compose button cuts " << compose->text().toStdString();
      }
      // The same header with a Hebrew sender beside the Latin account's chip.
      model.selectMessage(fromHebrewSender);
      ASSERT_TRUE(runEventsUntil([&] { return model.selectedMessageKey() == std::optional(fromHebrewSender); }));
      shoot("main-window-hebrew-sender", main);
      // The rename sheet, from the pencil beside the account's name: Ada's alone.
      model.selectAccount(ada.id);
      ASSERT_TRUE(runEventsUntil([&] { return model.accountScope().accountID() == std::optional(ada.id); }));
      // In her scope: the list's own title beside her account's chip.
      shoot("main-window-account", main);
      root->findChild<QAbstractButton*>(QStringLiteral("renameAccountButton"))->click();
      AccountAliasEditor* rename = nullptr;
      ASSERT_TRUE(runEventsUntil([&] {
        rename = root->findChild<AccountAliasEditor*>();
        return rename && rename->isVisible();
      }));
      shoot("rename-sheet", rename);
      rename->reject();
      ASSERT_TRUE(runEventsUntil([&] { return root->findChild<AccountAliasEditor*>() == nullptr; }));

      auto* settings = qobject_cast<SettingsWindow*>(shell.scenes().showSettings());
      ASSERT_NE(settings, nullptr);
      {
        // Opened at the size its content asks for once its accounts have come: its pane whole, the sidebar's
        // addresses whole.
        ASSERT_TRUE(runEventsUntil([&] {
          return settings->findChildren<ElidedLabel*>(QStringLiteral("settings.account.address")).size() == 3;
        }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
        ASSERT_TRUE(settled(settings));
        const auto cut = cutSidebarAddresses(settings);
        EXPECT_TRUE(cut.empty()) << "Settings opened at " << settings->width() << "x" << settings->height()
                                 << " cuts:" << joined(cut);
        const auto scrolling = scrollingContent(settings);
        EXPECT_TRUE(scrolling.empty()) << "Settings opened at " << settings->width() << "x" << settings->height()
                                       << " scrolls:" << joined(scrolling);
      }
      const std::pair<const char*, SettingsSidebarItem> panes[] = {
          {"appearance", SettingsSidebarItem::appearance()},
          {"language", SettingsSidebarItem::language()},
          {"subscription", SettingsSidebarItem::subscription(subscription.id)},
          {"subscription-node", SettingsSidebarItem::subscriptionNode(subscription.id, "HK-01")},
          {"clash-file", SettingsSidebarItem::subscription(clashFile.id)},
          {"manual-node", SettingsSidebarItem::manualNode(manual.id)},
          {"account", SettingsSidebarItem::account(ada.id)},
          {"new-subscription", SettingsSidebarItem::newSubscription()},
          {"new-manual-node", SettingsSidebarItem::newManualNode()},
          {"new-account", SettingsSidebarItem::newAccount()},
          {"diagnostics", SettingsSidebarItem::diagnostics()},
          {"browser-runtime", SettingsSidebarItem::browserRuntime()}};
      for (const auto& [pane, item] : panes) {
        settings->setSelection(item);
        ASSERT_TRUE(runEventsUntil([&] { return settings->selection() == std::optional(item); })) << pane;
        shoot(std::string("settings-") + pane, settings);
        // Fields nobody is typing in show their text from its start: an address's name, not its domain's end.
        for (const QLineEdit* field : settings->findChildren<QLineEdit*>()) {
          if (field->isVisible() && !field->hasFocus() && !field->text().isEmpty() && !field->isReadOnly()) {
            EXPECT_EQ(field->cursorPosition(), 0) << pane << ": " << field->text().toStdString();
          }
        }
      }
      // The question before an account is deleted, from its editor (answered Cancel).
      settings->setSelection(SettingsSidebarItem::account(ada.id));
      auto* accountEditor = settings->findChild<AccountDetailView*>();
      ASSERT_NE(accountEditor, nullptr);
      accountEditor->findChild<QAbstractButton*>(QStringLiteral("deleteAccount"))->click();
      ASSERT_TRUE(runEventsUntil([&] { return accountEditor->deletionConfirmation() != nullptr; }));
      shoot("delete-account-question", accountEditor->deletionConfirmation());
      accountEditor->deletionConfirmation()->reject();
      runPendingEvents();
      // The question before a profile is deleted (answered No).
      settings->requestProfileDeletion(subscription);
      ASSERT_TRUE(runEventsUntil([&] { return settings->deletionConfirmation() != nullptr; }));
      shoot("delete-profile-question", settings->deletionConfirmation());
      settings->deletionConfirmation()->reject();
      runPendingEvents();
      // The rotation popover of the account on the subscription's node, from its row in the sidebar.
      auto* rotation = settings->findChild<QAbstractButton*>(QStringLiteral("settings.account.rotationSettings"));
      ASSERT_NE(rotation, nullptr) << code;
      rotation->click();
      QWidget* popover = nullptr;
      ASSERT_TRUE(runEventsUntil([&] {
        popover = settings->findChild<QWidget*>(QStringLiteral("settings.rotationPopover"));
        return popover && popover->isVisible();
      }));
      // Its texts come with the account and then its profile, after it opened: shot once both are read.
      ASSERT_TRUE(runEventsUntil([&] {
        auto* view = popover->findChild<RotationSettingsView*>();
        return view && view->viewModel().profileRead();
      })) << "the popover never read the account's profile";
      shoot("rotation-popover", popover);
      // Scheduled rotation on: the interval field shows too.
      auto* scheduled = popover->findChild<QAbstractButton*>(QStringLiteral("rotation.enabled"));
      ASSERT_NE(scheduled, nullptr);
      if (!scheduled->isChecked()) scheduled->click();
      ASSERT_TRUE(runEventsUntil([&] {
        auto* interval = popover->findChild<QWidget*>(QStringLiteral("rotation.interval"));
        return interval && interval->isVisible();
      }));
      popover->resize(popover->sizeHint());
      shoot("rotation-popover-scheduled", popover);
      popover->close();
      settings->close();
      runPendingEvents();

      // Closed after each look, so that the next opens in the appearance and language then in effect.
      QWidget* browser = shell.scenes().showBrowserWindow(ada.id);
      // The account's name and exit come from the store after the window opens: the shot waits for them.
      auto* accountBrowser = qobject_cast<BrowserAccountWindow*>(browser);
      ASSERT_NE(accountBrowser, nullptr);
      ASSERT_TRUE(runEventsFor(std::chrono::seconds(60), [&] { return accountBrowser->accountLoaded(); }));
      shoot("browser-window", browser);
      {
        const auto scrolling = scrollingContent(browser);
        EXPECT_TRUE(scrolling.empty()) << "the account browser opened at " << browser->width() << "x"
                                       << browser->height() << " scrolls:" << joined(scrolling);
      }
      // However long the account's name beside it, the address field keeps room for a short address.
      const QLineEdit* addressField = nullptr;
      for (const QLineEdit* field : browser->findChildren<QLineEdit*>())
        if (field->isVisible() && !addressField) addressField = field;
      ASSERT_NE(addressField, nullptr);
      EXPECT_GE(addressField->width(), addressField->fontMetrics().averageCharWidth() * 20)
          << "the address field is squeezed";
      browser->close();
      runPendingEvents();

      QWidget* outbox = shell.scenes().showOutbox();
      shoot("outbox", outbox);
      outbox->close();
      runPendingEvents();

      // A new message, as the main window's compose button asks for it.
      emit root->composeRequested();
      runPendingEvents();
      auto* compose = main->findChild<ComposeView*>();
      ASSERT_NE(compose, nullptr) << code;
      shoot("compose", compose);
      compose->close();
      runPendingEvents();

      QWidget* editor = shell.scenes().showAccountEditor();
      shoot("account-editor", editor);
      {
        const auto scrolling = scrollingContent(editor);
        EXPECT_TRUE(scrolling.empty()) << "the account form opened at " << editor->width() << "x" << editor->height()
                                       << " scrolls:" << joined(scrolling);
        const auto room = roomBelowContent(editor);
        EXPECT_TRUE(room.empty()) << "the account form opened at " << editor->width() << "x" << editor->height()
                                  << " with room below:" << joined(room);
      }
      // Typed addresses bring their notes: an unknown provider's choice, Gmail's app password steps.
      auto* address = editor->findChild<QLineEdit*>(QStringLiteral("emailAddress"));
      ASSERT_NE(address, nullptr);
      for (const auto& [state, typed] : {std::pair{"unknown-provider", "someone@mail.unknown-provider.example"},
                                         std::pair{"gmail", "someone@gmail.com"}}) {
        address->selectAll();
        QTest::keyClicks(address, QString::fromLatin1(typed));
        shoot(std::string("account-editor-") + state, editor);
      }
      // Left open, it would follow the next language and its look-ups would count against the other windows.
      editor->close();
      runPendingEvents();
    }
  }
  EXPECT_EQ(stopEnvironment(environment), ShutdownOutcome::finished);
}

// English light, German dark, Hebrew light, Arabic dark.
INSTANTIATE_TEST_SUITE_P(Languages, InterfaceLanguages,
                         ::testing::Values(Turn{"en", false}, Turn{"de", true}, Turn{"he", false}, Turn{"ar", true}),
                         [](const ::testing::TestParamInfo<Turn>& info) { return std::string(info.param.code); });

// The check itself: each kind of widget it reads, once squeezed and once with room to spare.
TEST(ClippedTexts, FindsEachKindOfCutOffTextAndPassesByWhatFits) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  webEngineApp();
  const QString longText = QStringLiteral("Eine ziemlich lange Beschriftung");
  const std::function<QWidget*(QWidget*)> makers[] = {
      [&](QWidget* parent) { return new QLabel(longText, parent); },
      [&](QWidget* parent) {
        auto* label = new QLabel(longText + QStringLiteral(" mit Umbruch, die drei Zeilen braucht"), parent);
        label->setWordWrap(true);
        return label;
      },
      [&](QWidget* parent) { return new QPushButton(longText, parent); },
      [&](QWidget* parent) { return new QCheckBox(longText, parent); },
      [&](QWidget* parent) {
        auto* button = new QToolButton(parent);
        button->setText(longText);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return button;
      },
      [&](QWidget* parent) {
        auto* edit = new QLineEdit(parent);
        edit->setPlaceholderText(longText);
        return edit;
      },
      [&](QWidget* parent) {
        auto* box = new QComboBox(parent);
        box->addItem(longText);
        return box;
      },
  };
  for (std::size_t kind = 0; kind < std::size(makers); ++kind) {
    for (const bool squeezed : {true, false}) {
      QWidget window;
      auto* widget = makers[kind](&window);
      widget->setFixedSize(squeezed ? QSize(60, 18) : QSize(600, 80));
      window.resize(700, 100);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      EXPECT_EQ(clippedTexts(&window).size(), squeezed ? 1u : 0u) << kind << (squeezed ? " squeezed" : " roomy");
      markElidesByDesign(widget);
      EXPECT_TRUE(clippedTexts(&window).empty()) << kind << " marked as eliding by design";
    }
  }
  // Inside a scroll area, what runs past the side of its viewport is cut (the page scrolls sideways); what runs past
  // its foot is not (a user scrolls down to it).
  for (const bool narrow : {true, false}) {
    QWidget window;
    auto* area = new QScrollArea(&window);
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    for (int row = 0; row < 12; ++row) rows->addWidget(new QLabel(longText, page));
    area->setWidget(page);
    area->setFixedSize(narrow ? QSize(120, 80) : QSize(600, 80));
    window.resize(700, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(clippedTexts(&window).size(), narrow ? 12u : 0u) << (narrow ? "narrow" : "wide");
  }
  // A wrapping label wide enough for its words but held to two lines is cut at its foot when its text takes three.
  for (const bool held : {true, false}) {
    QWidget window;
    auto* label =
        new QLabel(longText + QStringLiteral(", die auf drei Zeilen umbricht, wenn sie schmal steht"), &window);
    label->setWordWrap(true);
    const QFontMetrics metrics(label->font());
    const int width = metrics.horizontalAdvance(longText);
    label->setFixedSize(width, metrics.lineSpacing() * (held ? 2 : 8));
    window.resize(700, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(clippedTexts(&window).size(), held ? 1u : 0u) << (held ? "held to two lines" : "free to grow");
  }
  // Two texts side by side are apart; one laid a few pixels over the other, or over a symbol beside it, is found.
  for (const int over : {0, 12}) {
    for (const bool besideSymbol : {false, true}) {
      QWidget window;
      auto* name = new QLabel(longText, &window);
      name->setGeometry(0, 0, 200, 20);
      QWidget* beside = besideSymbol ? new QWidget(&window) : new QLabel(QStringLiteral("<ada@example.org>"), &window);
      beside->setGeometry(200 - over, 0, 150, 20);
      window.resize(400, 40);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      EXPECT_EQ(overlappingTexts(&window).size(), over > 0 ? 1u : 0u) << over << (besideSymbol ? " symbol" : " text");
    }
  }
  // A tool button showing its symbol alone has no title to cut off.
  QWidget window;
  auto* symbol = new QToolButton(&window);
  symbol->setText(longText);
  symbol->setFixedSize(24, 24);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(clippedTexts(&window).empty());
}

}  // namespace
}  // namespace tolvanic
