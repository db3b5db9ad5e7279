// The main road of the application, driven as a user drives it: clicks and keys on the real windows of the composed
// application over an empty data folder, real Dovecot reached through a real SOCKS5 node (microsocks) with TLS
// verified against the test authority, a real SMTP server (aiosmtpd). A manual node is added in the Settings window,
// an account in the account editor reached from "Add Account…"; its folders and INBOX messages show; a message opens
// in the reader without any remote load; the reply reaches the SMTP server once and shows in Sent; another message is
// read and archived, both seen on the server; quitting and starting again on the same folder keeps it all and sends
// nothing twice; deleting the account in Settings, confirmed with clicks, leaves no row, no secret, no listener and no
// child process.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QMessageBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTest>
#include <QToolButton>
#include <QElapsedTimer>
#include <QTreeView>
#include <SQLiteCpp/SQLiteCpp.h>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/app_shell.h"
#include "app/bounded_shutdown.h"
#include "app/composition_constants.h"
#include "app/composition_root.h"
#include "async/manual_clock.h"
#include "common/notification_center.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "mailengine/mail_road.h"
#include "store/in_memory_credential_store.h"
#include "support/dovecot_server.h"
#include "support/event_loop_thread.h"
#include "support/log_capture.h"
#include "support/microsocks_server.h"
#include "support/ports.h"
#include "support/process_table.h"
#include "support/recording_http_server.h"
#include "support/smtp_server.h"
#include "support/tcp_connections.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "ui/accounteditor/account_detail_view.h"
#include "ui/mainwindow/root_view.h"
#include "ui/messages/compose_view.h"
#include "ui/messages/message_list_rows_model.h"
#include "ui/messages/reader_view.h"
#include "ui/messages/reader_page.h"
#include "ui/settings/settings_sidebar_model.h"
#include "ui/support/bidi_text.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_web_engine_test_app.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

constexpr auto serverWait = 60s;  // a bound for work that crosses the node to a server; never a pause

// This process's children as `childCommands` lists them, the reader's web engine helpers and its markup helper
// started ahead aside (they belong to the windows, which outlive any account).
std::map<pid_t, std::string> childProcesses() {
  auto children = childCommands();
  std::erase_if(children, [](const auto& child) {
    return child.second.starts_with("QtWebEngineProc") || child.second.starts_with("tolvanic-reader");
  });
  return children;
}

// What the IMAP server holds, asked over IMAP by a client of its own (Python's imaplib, TLS verified against the
// test authority): per folder, one line per message, "<flags> <subject>".
std::map<std::string, std::vector<std::string>> serverFolders(const fs::path& folder, const fs::path& caFile,
                                                              std::uint16_t imapsPort, const std::string& user,
                                                              const std::string& password) {
  const auto script = folder / "imap_state.py";
  std::ofstream(script) << R"py(import email, imaplib, ssl, sys
ca, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
imap = imaplib.IMAP4_SSL("imap.test", port, ssl_context=ssl.create_default_context(cafile=ca))
imap.login(user, password)
for folder in ("INBOX", "Sent", "Archive"):
    _, count = imap.select(folder, readonly=True)
    _, data = imap.fetch("1:*", "(FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])") if int(count[0]) else (None, [])
    for part in data:
        if isinstance(part, tuple):
            flags = " ".join(sorted(f.decode() for f in imaplib.ParseFlags(part[0]) if f != b"\\Recent"))
            subject = email.message_from_bytes(part[1])["Subject"]
            print(folder + "\t" + flags + "\t" + str(subject))
    print(folder + "\t-\t-")
imap.logout()
)py";
  std::string command = "/usr/bin/python3 '" + script.string() + "' '" + caFile.string() + "' " +
                        std::to_string(imapsPort) + " '" + user + "' '" + password + "' 2>&1";
  // The password holds quotes: handed over through the environment would be cleaner, but the test password is
  // fixed and holds no single quote.
  std::map<std::string, std::vector<std::string>> folders;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return folders;
  std::array<char, 4096> buffer{};
  std::string output;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  ::pclose(pipe);
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find('\t'), second = line.find('\t', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      ADD_FAILURE() << "IMAP check: " << output;
      break;
    }
    auto& messages = folders[line.substr(0, first)];
    if (line.substr(first + 1) != "-\t-") messages.push_back(line.substr(first + 1));
  }
  return folders;
}

// Rows that still name the account in the database file, per table (the deletion's tombstone aside).
std::map<std::string, int> rowsNaming(const fs::path& database, const Uuid& accountID) {
  std::map<std::string, int> rows;
  SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
  SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
  std::vector<std::string> names;
  while (tables.executeStep()) names.push_back(tables.getColumn(0).getString());
  for (const auto& table : names) {
    if (table == "account_deletion_tombstones") continue;
    SQLite::Statement columns(db, "SELECT name FROM pragma_table_info(?)");
    columns.bind(1, table);
    while (columns.executeStep()) {
      const auto column = columns.getColumn(0).getString();
      if (column != "account_id" && !(table == "accounts" && column == "id")) continue;
      SQLite::Statement count(db, "SELECT count(*) FROM \"" + table + "\" WHERE lower(" + column + ") = lower(?)");
      count.bind(1, accountID.text());
      if (count.executeStep() && count.getColumn(0).getInt() > 0) rows[table] = count.getColumn(0).getInt();
    }
  }
  return rows;
}

bool acceptsConnections(std::int64_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  std::error_code error;
  socket.connect({asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port)}, error);
  return !error;
}

// Picks the item carrying `data` as a user does with the keyboard (each step is an activation).
void chooseByData(QComboBox* box, const QVariant& data) {
  ASSERT_NE(box, nullptr);
  const int target = box->findData(data);
  ASSERT_GE(target, 0) << "no such item in " << box->objectName().toStdString();
  box->setFocus();
  for (int step = 0; step < box->count() && box->currentIndex() != target; ++step)
    QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
  ASSERT_EQ(box->currentIndex(), target);
}

// Types into a field as a user does, replacing what it holds.
void typeInto(QWidget* field, const QString& text) {
  ASSERT_NE(field, nullptr);
  field->setFocus();
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
}

template <typename T = QAbstractButton>
T* named(QWidget* window, const char* name) {
  return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

QAbstractButton* buttonTitled(QWidget* window, const QString& title) {
  for (auto* button : window->findChildren<QAbstractButton*>())
    if (button->text() == title && button->isVisible()) return button;
  return nullptr;
}

const std::string alice = "alice@example.test";
const std::string bob = "bob@example.test";
const std::string figures = "Quarterly figures";
const std::string lunch = "Lunch on Friday";

class UserRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
    ASSERT_TRUE(resolvesToLoopback("imap.test") && resolvesToLoopback("smtp.test"))
        << "imap.test and smtp.test must resolve to 127.0.0.1 (scripts/setup adds them to /etc/hosts)";
    webEngineApp();
    writeTrustBundle(bundle, {ca.caCertificatePath(), smtp.caCertificatePath()});
    const auto hour = std::chrono::hours(1);
    const auto pixel = "http://127.0.0.1:" + std::to_string(remote.port()) + "/pixel.png";
    dovecot.seedInbox(alice, {{"From: Carol <carol@example.test>\r\nTo: " + alice + "\r\nSubject: " + figures +
                                   "\r\nMessage-ID: <figures@example.test>\r\nMIME-Version: 1.0\r\n"
                                   "Content-Type: text/html; charset=utf-8\r\n\r\n<p>The figures are in.</p>"
                                   "<img src=\"" +
                                   pixel + "\">\r\n",
                               std::chrono::system_clock::now() - 2 * hour, ""},
                              {"From: Dan <dan@example.test>\r\nTo: " + alice + "\r\nSubject: " + lunch +
                                   "\r\nMessage-ID: <lunch@example.test>\r\n\r\nShall we?\r\n",
                               std::chrono::system_clock::now() - hour, ""}});
    serversOnly = childProcesses();
    start();
  }

  void TearDown() override {
    shell.reset();
    if (env) {
      EXPECT_EQ(stopEnvironment(*env), ShutdownOutcome::finished);
    }
  }

  // The application as main() composes it, over the data folder as it stands; the credential store outlives it, as
  // the desktop's keyring does.
  void start() {
    CompositionOptions options;
    options.makeCredentialStore = [store = credentials](const std::string&) { return store; };
    options.extraMailCaFile = bundle;
    options.loopbackBasePort = loopbackBasePort;
    options.publicIPService = PublicIPAddressServiceSettings{.host = "127.0.0.1", .httpPort = echo.port()};
    options.mailClientClock = mailClock.get();
    options.mailClientTimeouts = mailTimeouts;
    env.emplace(makeLiveEnvironment({data, "Tolvanic", {FAKE_PROXY_ENGINE_PATH}}, options));
    shell.emplace(*env, defaults, nullptr, &gui);
    shell->start();
    main = shell->scenes().mainWindows().value(0);
    ASSERT_TRUE(main && QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(runEventsUntil([&] { return root() && root()->didBootstrapWorkspace(); }));
  }
  // Quit as the application does: the windows go, then the services stop within the shutdown bound.
  void quit() {
    shell.reset();
    runPendingEvents();
    ASSERT_EQ(stopEnvironment(*env), ShutdownOutcome::finished);
    env.reset();
  }

  InboxRootView* root() const { return main ? qobject_cast<InboxRootView*>(main->content()) : nullptr; }
  MailWorkspaceViewModel& workspace() { return root()->workspaceViewModel(); }

  // An item of the Settings window's "+" menu. The menu pops up in a nested loop of its own: the item is triggered
  // as a click on it would.
  void chooseAddItem(QWidget* settings, const QString& title) {
    auto* add = named<QToolButton>(settings, "settings.add");
    ASSERT_TRUE(add && add->menu());
    QAction* item = nullptr;
    for (auto* action : add->menu()->actions())
      if (action->text() == title) item = action;
    ASSERT_NE(item, nullptr) << title.toStdString();
    item->trigger();
  }

  // Settings, "+", "Add Manual SOCKS Node": the node's form filled in and saved.
  void addManualNode(const std::string& name, std::uint16_t port) {
    QTest::mouseClick(named(main, "settingsButton"), Qt::LeftButton);
    QWidget* settings = shell->scenes().settingsWindow();
    ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings));
    ASSERT_NO_FATAL_FAILURE(chooseAddItem(settings, "Add Manual SOCKS Node"));
    ASSERT_TRUE(runEventsUntil([&] { return named<QLineEdit>(settings, "manualNode.name") != nullptr; }));
    typeInto(named<QLineEdit>(settings, "manualNode.name"), QString::fromStdString(name));
    typeInto(named<QLineEdit>(settings, "manualNode.host"), "127.0.0.1");
    typeInto(named<QLineEdit>(settings, "manualNode.port"), QString::number(port));
    QTest::mouseClick(named(settings, "manualNode.save"), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] {
      for (const auto& profile : loop.run([&] { return env->coordinator->loadProxyProfiles(); }))
        if (profile.name == name) return true;
      return false;
    })) << "the node was not saved";
    settings->close();
    runPendingEvents();
  }

  // "Add Account…" in the account pane, the form filled in for `user` on `profileName` (a manual node, or a Clash
  // profile and its node `nodeName`), Save Account; done once the main window lists the account.
  void addAccount(const std::string& user, const std::string& profileName,
                  std::optional<std::string> nodeName = std::nullopt) {
    const auto before = root()->accounts().size();
    QTest::mouseClick(named(main, before ? "addAccountButton" : "emptyStateAddAccountButton"), Qt::LeftButton);
    QWidget* window = shell->scenes().showAccountEditor();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    auto* editor = window->findChild<AccountDetailView*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(window->windowTitle(), "Add Account");
    typeInto(named<QLineEdit>(editor, "emailAddress"), QString::fromStdString(user));
    typeInto(named<QLineEdit>(editor, "password"), QString::fromStdString(dovecot.password()));
    typeInto(named<QLineEdit>(editor, "imapHost"), "imap.test");
    typeInto(named<QLineEdit>(editor, "imapPort"), QString::number(dovecot.imapsPort()));
    chooseByData(named<QComboBox>(editor, "imapSecurity"), static_cast<int>(MailConnectionSecurity::implicitTLS));
    typeInto(named<QLineEdit>(editor, "smtpHost"), "smtp.test");
    typeInto(named<QLineEdit>(editor, "smtpPort"), QString::number(smtp.port()));
    chooseByData(named<QComboBox>(editor, "smtpSecurity"), static_cast<int>(MailConnectionSecurity::startTLS));
    using Mode = AccountDetailViewModel::ConnectionMode;
    chooseByData(named<QComboBox>(editor, "connectionMode"),
                 static_cast<int>(nodeName ? Mode::clashNode : Mode::manualSocks));
    auto* profile = named<QComboBox>(editor, "profile");
    const QString profileText = QString::fromStdString(profileName);
    ASSERT_TRUE(runEventsUntil([&] { return profile->findText(profileText) >= 0; }))
        << "the editor does not offer " << profileName;
    chooseByData(profile, profile->itemData(profile->findText(profileText)));
    if (nodeName) chooseByData(named<QComboBox>(editor, "node"), QString::fromStdString(*nodeName));
    auto* save = named(editor, "saveAccount");
    ASSERT_TRUE(save->isEnabled()) << "Save Account is not enabled";
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(runEventsFor(serverWait, [&] {
      auto* error = named<QWidget>(editor, "saveError");
      return root()->accounts().size() > before || (error && error->isVisible());
    }));
    ASSERT_EQ(root()->accounts().size(), before + 1) << named<QLabel>(editor, "saveError")->text().toStdString();
    // The window no longer reads "Add Account" over the account it saved.
    EXPECT_TRUE(runEventsUntil([&] {
      return named<QLabel>(editor, "saveNote")->text() == "Account saved." &&
             window->windowTitle() == QString::fromStdString(user);
    })) << window->windowTitle().toStdString();
    window->close();
    runPendingEvents();
  }

  Uuid accountID() { return root()->accounts().at(0).id; }

  // Clicks the account's row in the account pane.
  void selectAccount() {
    // The pane trades its empty state for the list once the new account is loaded.
    ASSERT_TRUE(runEventsUntil([&] {
      auto* shown = named<QListView>(main, "accountList");
      return shown && shown->isVisible() && shown->model()->rowCount() > 0;
    }));
    auto* list = named<QListView>(main, "accountList");
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(runEventsUntil([&] { return workspace().accountScope() == AccountScope::account(accountID()); }));
  }

  // Clicks a role row of the mailbox pane ("inbox", "sent", "archive").
  void openMailbox(const char* role) {
    const QString name = QStringLiteral("role:") + QString::fromLatin1(role);
    QAbstractButton* row = nullptr;
    ASSERT_TRUE(runEventsFor(serverWait, [&] { return (row = named(main, name.toLatin1().constData())); }))
        << "no " << role << " row";
    QTest::mouseClick(row, Qt::LeftButton);
    runPendingEvents();
  }

  // The subjects the message list shows, top to bottom.
  std::vector<std::string> listedSubjects() {
    std::vector<std::string> subjects;
    auto* list = named<QListView>(main, "messageList");
    auto* rows = list ? qobject_cast<MessageListRowsModel*>(list->model()) : nullptr;
    if (!rows || !list->isVisible()) return subjects;
    for (const auto& entry : rows->entries())
      if (const auto* message = entry.message()) subjects.push_back(message->subject);
    return subjects;
  }
  bool lists(const std::string& subject) {
    const auto subjects = listedSubjects();
    return std::find(subjects.begin(), subjects.end(), subject) != subjects.end();
  }
  // Waits for the list to show `subject`, pressing the list's refresh button once a second as a user would.
  bool waitToList(const std::string& subject) {
    auto last = std::chrono::steady_clock::now();
    return runEventsFor(serverWait, [&] {
      if (lists(subject)) return true;
      if (std::chrono::steady_clock::now() - last > 1s) {
        last = std::chrono::steady_clock::now();
        if (auto* refresh = named(main, "messageListRefresh"); refresh && refresh->isEnabled()) refresh->click();
      }
      return false;
    });
  }

  // Clicks the message's row; true once the reader shows its body.
  void openMessage(const std::string& subject) {
    auto* list = named<QListView>(main, "messageList");
    auto* rows = qobject_cast<MessageListRowsModel*>(list->model());
    int found = -1;
    for (int row = 0; row < rows->rowCount(); ++row)
      if (const auto* message = rows->entry(row).message(); message && message->subject == subject) found = row;
    ASSERT_GE(found, 0) << subject << " is not listed";
    const QRect rect = list->visualRect(rows->index(found, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(runEventsFor(serverWait,
                             [&] {
                               const auto& item = workspace().selectedMessageItem();
                               return item && item->summary.subject == subject && workspace().messageBody().has_value();
                             }))
        << subject << " does not open";
  }

  QAbstractButton* readerButton(const char* title) {
    auto* reader = main->findChild<MessageDetailView*>();
    return reader ? buttonTitled(reader, QString::fromLatin1(title)) : nullptr;
  }

  // The reader's web page, once it has rendered the open message.
  ReaderPage* renderedPage() {
    auto* reader = main->findChild<MessageDetailView*>();
    ReaderPage* page = reader ? reader->readerPage() : nullptr;
    return page && page->hasFinishedLoading() ? page : nullptr;
  }

  // Reply in the reader, a line typed above the quote, Send; true once the form has queued it and closed.
  void reply(const QString& line) {
    auto* button = readerButton("Reply");
    ASSERT_TRUE(button && button->isEnabled()) << "the reader offers no Reply";
    QTest::mouseClick(button, Qt::LeftButton);
    ComposeView* form = nullptr;
    ASSERT_TRUE(runEventsUntil([&] { return (form = main->findChild<ComposeView*>()) && form->isVisible(); }));
    auto* body = named<QPlainTextEdit>(form, "bodyEditor");
    ASSERT_NE(body, nullptr);
    body->setFocus();
    QTest::keyClick(body, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(body, line);
    QTest::keyClick(body, Qt::Key_Return);
    const QPointer<ComposeView> open(form);
    QTest::mouseClick(named(form, "sendButton"), Qt::LeftButton);
    ASSERT_TRUE(runEventsFor(serverWait, [&] { return !open || !open->isVisible(); })) << "the form did not send";
  }

  // "New Message" to Bob, sent while it cannot leave: once the mailbox pane's outbox row shows it, the row is clicked
  // and `list` is the outbox window it opens.
  void queueMessageAndOpenTheOutbox(const std::string& subject, QWidget*& list) {
    QTest::mouseClick(named(main, "newMessage"), Qt::LeftButton);
    ComposeView* form = nullptr;
    ASSERT_TRUE(runEventsUntil([&] { return (form = main->findChild<ComposeView*>()) && form->isVisible(); }));
    typeInto(named<QLineEdit>(form, "toField"), QString::fromStdString(bob));
    typeInto(named<QLineEdit>(form, "subjectField"), QString::fromStdString(subject));
    typeInto(named<QWidget>(form, "bodyEditor"), "Hello");
    const QPointer<ComposeView> open(form);
    QTest::mouseClick(named(form, "sendButton"), Qt::LeftButton);
    ASSERT_TRUE(runEventsFor(serverWait, [&] { return !open || !open->isVisible(); })) << "the form did not queue it";
    QAbstractButton* outbox = nullptr;
    ASSERT_TRUE(runEventsFor(serverWait, [&] { return (outbox = named(main, "outboxEntry")) && outbox->isVisible(); }))
        << "the waiting message shows nowhere";
    QTest::mouseClick(outbox, Qt::LeftButton);
    list = shell->scenes().outboxWindow();
    ASSERT_TRUE(list && QTest::qWaitForWindowExposed(list));
  }

  static std::string proxyErrorText(QWidget* settings) {
    std::string text;
    for (auto* box : settings->findChildren<QMessageBox*>()) text += box->text().toStdString() + " ";
    return text;
  }

  // Settings, "+", "Import Clash YAML File…": the file chosen in the file dialog; done once its profile is stored.
  void importClashFile(const fs::path& file, const std::string& profileName) {
    QTest::mouseClick(named(main, "settingsButton"), Qt::LeftButton);
    QWidget* settings = shell->scenes().settingsWindow();
    ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings));
    ASSERT_NO_FATAL_FAILURE(chooseAddItem(settings, "Import Clash YAML File…"));
    QFileDialog* chooser = nullptr;
    ASSERT_TRUE(
        runEventsUntil([&] { return (chooser = settings->findChild<QFileDialog*>()) && chooser->isVisible(); }));
    // The file is picked as a click in the dialog's list would pick it, then opened with the Open button.
    chooser->selectFile(QString::fromStdString(file.string()));
    runPendingEvents();
    const QPointer<QFileDialog> open(chooser);
    auto* buttons = chooser->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    auto* openButton = buttons->button(QDialogButtonBox::Open);
    ASSERT_TRUE(openButton && openButton->isEnabled()) << "the dialog's Open button is not enabled";
    QTest::mouseClick(openButton, Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return !open || !open->isVisible(); })) << "the file dialog stays open";
    ASSERT_TRUE(runEventsFor(serverWait,
                             [&] {
                               for (const auto& profile :
                                    loop.run([&] { return env->coordinator->loadProxyProfiles(); }))
                                 if (profile.name == profileName) return true;
                               return false;
                             }))
        << "the file was not imported: " << proxyErrorText(settings);
    settings->close();
    runPendingEvents();
  }

  // Settings opened from the main window, the account clicked in its sidebar: its editor.
  void openAccountInSettings(QWidget*& settings, AccountDetailView*& editor) {
    QTest::mouseClick(named(main, "settingsButton"), Qt::LeftButton);
    settings = shell->scenes().settingsWindow();
    ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings));
    auto* sidebar = named<QTreeView>(settings, "settings.sidebar");
    auto* items = sidebar ? qobject_cast<SettingsSidebarModel*>(sidebar->model()) : nullptr;
    ASSERT_NE(items, nullptr);
    QModelIndex row;
    ASSERT_TRUE(
        runEventsUntil([&] { return (row = items->rowFor(SettingsSidebarItem::account(accountID()))).isValid(); }));
    sidebar->scrollTo(row);
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualRect(row).center());
    ASSERT_TRUE(runEventsUntil([&] { return (editor = settings->findChild<AccountDetailView*>()) != nullptr; }));
  }

  // Settings, the account in the sidebar, its editor bound to `node`, Save Account.
  void moveAccountToNode(const std::string& node) {
    QWidget* settings = nullptr;
    AccountDetailView* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAccountInSettings(settings, editor));
    auto* profile = named<QComboBox>(editor, "profile");
    ASSERT_TRUE(runEventsUntil([&] { return profile->findText(QString::fromStdString(node)) >= 0; }));
    chooseByData(profile, profile->itemData(profile->findText(QString::fromStdString(node))));
    QTest::mouseClick(named(editor, "saveAccount"), Qt::LeftButton);
    ASSERT_TRUE(runEventsFor(serverWait,
                             [&] {
                               const auto accounts = loop.run([&] { return env->coordinator->loadAccounts(); });
                               const auto profiles = loop.run([&] { return env->coordinator->loadProxyProfiles(); });
                               for (const auto& candidate : profiles)
                                 if (candidate.name == node && accounts.size() == 1 && accounts[0].proxyBinding &&
                                     accounts[0].proxyBinding->profileID == candidate.id)
                                   return !editor->model()->isSaving();
                               return false;
                             }))
        << "the account is not bound to " << node;
    settings->close();
    runPendingEvents();
  }

  // Settings, the account in the sidebar, "Delete Account…", and Delete in the confirmation; done once the main
  // window lists no account.
  void deleteAccountInSettings() {
    const Uuid id = accountID();
    QWidget* settings = nullptr;
    AccountDetailView* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAccountInSettings(settings, editor));
    QAbstractButton* remove = nullptr;  // shown once the pane is placed
    ASSERT_TRUE(runEventsUntil([&] { return (remove = buttonTitled(editor, "Delete Account…")) != nullptr; }))
        << "the editor offers no deletion";
    ASSERT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QMessageBox* confirmation = nullptr;
    ASSERT_TRUE(runEventsUntil([&] {
      for (auto* box : settings->findChildren<QMessageBox*>())
        if (box->isVisible() && box->windowTitle() == "Delete Account") confirmation = box;
      return confirmation && QTest::qWaitForWindowExposed(confirmation);
    })) << "no confirmation";
    EXPECT_TRUE(confirmation->text().contains(QString::fromStdString(alice)));
    auto* confirm = buttonTitled(confirmation, "Delete");
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(runEventsFor(serverWait, [&] { return root()->accounts().empty(); }))
        << "the main window still lists the account";
    auto* sidebar = named<QTreeView>(settings, "settings.sidebar");
    auto* items = qobject_cast<SettingsSidebarModel*>(sidebar->model());
    ASSERT_TRUE(runEventsUntil([&] { return !items->rowFor(SettingsSidebarItem::account(id)).isValid(); }))
        << "the Settings sidebar still lists the account";
    settings->close();
    runPendingEvents();
  }

  // Alice's account on the manual node "Node A", chosen, its INBOX listed.
  void showAliceOnNodeA() {
    ASSERT_NO_FATAL_FAILURE(addManualNode("Node A", nodeA.port()));
    ASSERT_NO_FATAL_FAILURE(addAccount(alice, "Node A"));
    ASSERT_NO_FATAL_FAILURE(selectAccount());
    ASSERT_NO_FATAL_FAILURE(openMailbox("inbox"));
    ASSERT_TRUE(waitToList(figures));
  }

  // Alice's account on the node "Node A" (relaying through nodeA) of a Clash profile "nodes" imported from a file,
  // chosen, its INBOX listed.
  void showAliceOnClashNodeA() {
    const auto file = temp.path() / "nodes.yaml";
    std::ofstream(file) << "proxies:\n"
                        << "  - {name: 'Node A', type: socks5, server: 127.0.0.1, port: " << nodeA.port() << "}\n";
    ASSERT_NO_FATAL_FAILURE(importClashFile(file, "nodes"));
    ASSERT_NO_FATAL_FAILURE(addAccount(alice, "nodes", "Node A"));
    ASSERT_NO_FATAL_FAILURE(selectAccount());
    ASSERT_NO_FATAL_FAILURE(openMailbox("inbox"));
    ASSERT_TRUE(waitToList(figures));
  }

  // A Clash profile "nodes" imported from a file, its nodes "Node A" and "Node B" relaying through nodeA and nodeB;
  // Alice's account bound to Node A, Bob's to Node B.
  void addAliceAndBobOnTwoNodes() {
    const auto file = temp.path() / "nodes.yaml";
    std::ofstream(file) << "proxies:\n"
                        << "  - {name: 'Node A', type: socks5, server: 127.0.0.1, port: " << nodeA.port() << "}\n"
                        << "  - {name: 'Node B', type: socks5, server: 127.0.0.1, port: " << nodeB.port() << "}\n";
    ASSERT_NO_FATAL_FAILURE(importClashFile(file, "nodes"));
    ASSERT_NO_FATAL_FAILURE(addAccount(alice, "nodes", "Node A"));
    ASSERT_NO_FATAL_FAILURE(addAccount(bob, "nodes", "Node B"));
  }
  // The active node stored for the profile "nodes".
  std::optional<std::string> storedActiveNode() {
    for (const auto& profile : loop.run([&] { return env->coordinator->loadProxyProfiles(); }))
      if (profile.name == "nodes") return profile.activeNodeName;
    return "no profile";
  }

  // A tick of the rotation scheduler, as its timer starts one: not awaited, so the windows go on meanwhile.
  void schedulerTick() {
    auto scheduler = env->scheduler;
    auto tick = [scheduler](CancellationToken) -> asio::awaitable<void> { co_await scheduler->runDueRotations(); };
    spawn(env->core->get_executor(), CancellationToken(), std::move(tick)).detach("test: scheduler tick");
  }

  // What the places that tell the account's state say: its row (the tooltip), the toolbar, the message list's
  // status line and the exit line.
  std::string accountRowHelp() {
    auto* list = named<QListView>(main, "accountList");
    return withoutBidiMarks(list->model()->index(0, 0).data(Qt::ToolTipRole).toString()).toStdString();
  }
  // The row of the account with `address`, invalid while the pane does not list it.
  QModelIndex accountRow(const std::string& address) {
    auto* list = named<QListView>(main, "accountList");
    if (!list) return {};
    for (int row = 0; row < list->model()->rowCount(); ++row)
      if (list->model()->index(row, 0).data(Qt::ToolTipRole).toString().contains(QString::fromStdString(address)))
        return list->model()->index(row, 0);
    return {};
  }
  std::string accountRowHelp(const std::string& address) {
    return withoutBidiMarks(accountRow(address).data(Qt::ToolTipRole).toString()).toStdString();
  }
  Uuid accountIDOf(const std::string& address) {
    return root()->accounts().at(static_cast<std::size_t>(accountRow(address).row())).id;
  }
  // Clicks the row of the account with `address`; done once the workspace looks at that account.
  void selectAccount(const std::string& address) {
    auto* list = named<QListView>(main, "accountList");
    // The pane lists a new account a moment after the workspace knows it.
    ASSERT_TRUE(runEventsFor(serverWait, [&] { return accountRow(address).isValid(); })) << address;
    const auto row = accountRow(address);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    const auto id = accountIDOf(address);
    ASSERT_TRUE(runEventsUntil([&] { return workspace().accountScope() == AccountScope::account(id); }));
  }
  std::string toolbarStatus() { return withoutBidiMarks(named<QLabel>(main, "syncStatusText")->text()).toStdString(); }
  std::string listStatus() {
    return withoutBidiMarks(named<QLabel>(main, "messageListStatusText")->text()).toStdString();
  }
  std::string exitLine() { return named<QWidget>(main, "exitLine")->accessibleName().toStdString(); }
  // The notes under the mailbox pane's exit line (the catalogue's state among them), one per line.
  std::vector<std::string> paneNotes() {
    std::vector<std::string> notes;
    for (auto* note : main->findChildren<QWidget*>(QStringLiteral("statusNote")))
      notes.push_back(note->accessibleName().toStdString());
    return notes;
  }
  // The status of the message in the outbox window, once it is open.
  std::string outboxStatus() {
    QWidget* window = shell->scenes().outboxWindow();
    auto* status = window ? named<QLabel>(window, "outboxStatus") : nullptr;
    return status ? status->text().toStdString() : std::string();
  }
  std::string shownState() {
    return "row: " + accountRowHelp() + "\ntoolbar: " + toolbarStatus() + "\nlist: " + listStatus() +
           "\nexit: " + exitLine();
  }

  // What every place that tells the route shows from a node's failure until it is mended, sampled on each pass of
  // the event loop: once a place names the silent node it never trades its words for an offline, cancelled or
  // synced state, no place ever blames the mail server or tells a cancellation, and once the exit address is
  // unknown it is neither asked for again ("Detecting…") nor the node's old one.
  class NodeWords {
   public:
    NodeWords(UserRoad& road, std::string node)
        : road_(road), words_("Proxy “" + node + "” does not answer"), exitUnknown_("Public IP Unavailable, " + node) {}

    // Samples the window; true once every place names the node and the exit address is unknown.
    bool named() {
      sample();
      const bool all = places_[0].named && places_[1].named && places_[2].named && exitKnownUnknown_;
      if (all && !namedAt_) namedAt_ = std::chrono::steady_clock::now();
      return all;
    }
    // When every place first named the node, once they have.
    std::optional<std::chrono::steady_clock::time_point> namedAt() const { return namedAt_; }
    const std::string& words() const { return words_; }
    const std::set<std::string>& faults() const { return faults_; }

   private:
    struct Place {
      const char* name;
      std::function<std::string()> shown;
      bool named = false;
    };
    void sample() {
      for (auto& place : places_) {
        const std::string shown = place.shown();
        if (shown.find(words_) != std::string::npos) place.named = true;
        if (shown.find("cancel") != std::string::npos)
          faults_.insert(std::string(place.name) + " tells a cancellation: " + shown);
        if (shown.find("does not answer through proxy") != std::string::npos)
          faults_.insert(std::string(place.name) + " blames the mail server: " + shown);
        if (place.named && shown.find(words_) == std::string::npos)
          for (const char* lost : {"connect failed", "Offline", "ynced", "Up to date"})
            if (shown.find(lost) != std::string::npos)
              faults_.insert(std::string(place.name) + " lost the node's words: " + shown);
      }
      const std::string exit = road_.exitLine();
      if (exit == exitUnknown_) exitKnownUnknown_ = true;
      if (exitKnownUnknown_ && exit != exitUnknown_) faults_.insert("the unknown exit address became: " + exit);
    }

    UserRoad& road_;
    const std::string words_;
    const std::string exitUnknown_;
    bool exitKnownUnknown_ = false;
    std::optional<std::chrono::steady_clock::time_point> namedAt_;
    std::array<Place, 3> places_{Place{"row", [this] { return road_.accountRowHelp(); }},
                                 Place{"toolbar", [this] { return road_.toolbarStatus(); }},
                                 Place{"list", [this] { return road_.listStatus(); }}};
    std::set<std::string> faults_;
  };

  // Seconds on the real clock since `start`, printed for the record as "<what>: <seconds> s".
  static double tellSeconds(const char* what, std::chrono::steady_clock::time_point start,
                            std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now()) {
    const double seconds = std::chrono::duration<double>(end - start).count();
    std::printf("[ seconds  ] %s: %.1f s\n", what, seconds);
    std::fflush(stdout);
    return seconds;
  }

  // The main window in light and in dark, as build/screenshots/background-<state>-<light|dark>.png.
  void shoot(const std::string& state) {
    QDir().mkpath(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
    const std::string before = defaults->string("tolvanic.ui.appearance").value_or("system");
    for (const char* appearance : {"light", "dark"}) {
      defaults->setString("tolvanic.ui.appearance", appearance);
      runPendingEvents();
      main->grab().save(QString::fromStdString(std::string(TOLVANIC_SCREENSHOT_DIR "/background-") + state + "-" +
                                               appearance + ".png"));
    }
    defaults->setString("tolvanic.ui.appearance", before);
    runPendingEvents();
  }

  // The account's editor in Settings with `password` typed in, saved; done once the save ended without an error.
  void savePasswordInSettings(const std::string& password) {
    QWidget* settings = nullptr;
    AccountDetailView* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAccountInSettings(settings, editor));
    typeInto(named<QLineEdit>(editor, "password"), QString::fromStdString(password));
    QTest::mouseClick(named(editor, "saveAccount"), Qt::LeftButton);
    auto* error = named<QLabel>(editor, "saveError");
    ASSERT_TRUE(runEventsFor(serverWait, [&] { return editor->model()->isSaving() || (error && error->isVisible()); }))
        << "the save did not start";
    ASSERT_TRUE(runEventsFor(serverWait, [&] { return !editor->model()->isSaving(); }));
    ASSERT_FALSE(error && error->isVisible()) << error->text().toStdString();
    settings->close();
    runPendingEvents();
  }

  std::map<std::string, std::vector<std::string>> onServer() {
    return serverFolders(temp.path(), ca.caCertificatePath(), dovecot.imapsPort(), alice, dovecot.password());
  }

  TempDir temp;
  fs::path data = temp.path() / "Tolvanic";
  TestCertificateAuthority ca{temp.path() / "ca"};
  DovecotServer dovecot{temp.path() / "dovecot", ca.issue({"imap.test"}), {.moreUsers = {bob}}};
  SmtpTestServer smtp{{.user = alice, .password = DovecotOptions().password, .moreUsers = {bob}}};
  MicrosocksServer nodeA{temp.path()};
  MicrosocksServer nodeB{temp.path()};
  testing::RecordingHttpServer remote{testing::RecordingHttpServer::Reply{200, "GIF89a"}};
  // The exit-address echo: it answers every account's lookup, through the account's node, with this address.
  const std::string exitAddress = "203.0.113.7";
  testing::RecordingHttpServer echo{testing::RecordingHttpServer::Reply{200, exitAddress}};
  fs::path bundle = temp.path() / "trusted.pem";
  const std::int64_t loopbackBasePort = randomAccountBasePort();  // kept across restarts, as the fixed one is
  std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
  std::shared_ptr<UserDefaults> defaults =
      std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
  std::map<pid_t, std::string> serversOnly;
  // Times the mail clients when a test sets it before start(): a connect to a node that never answers runs out when
  // the test says so.
  std::unique_ptr<ManualClock> mailClock;
  MailClientTimeouts mailTimeouts;  // the mail clients' own where empty
  EventLoopThread loop;
  GuiExecutorContext gui;
  std::optional<AppEnvironment> env;
  std::optional<AppShell> shell;
  MainWindow* main = nullptr;
};

TEST_F(UserRoad, AddReadReplyArchiveQuitRestartAndDelete) {
  // A node in the Settings window, then the account on it in the account editor.
  ASSERT_NO_FATAL_FAILURE(addManualNode("Node A", nodeA.port()));
  ASSERT_NO_FATAL_FAILURE(addAccount(alice, "Node A"));
  const Uuid id = accountID();
  EXPECT_FALSE(credentials->contents().empty()) << "the password is not in the credential store";

  // Its folders and its INBOX.
  ASSERT_NO_FATAL_FAILURE(selectAccount());
  ASSERT_NO_FATAL_FAILURE(openMailbox("inbox"));
  ASSERT_TRUE(waitToList(figures) && lists(lunch)) << "INBOX lists " << listedSubjects().size() << " messages";
  for (const char* role : {"sent", "archive"})
    EXPECT_NE(named(main, (std::string("role:") + role).c_str()), nullptr) << "no " << role << " folder";
  const auto ports = nodeA.connectedPorts();
  EXPECT_TRUE(ports.contains(dovecot.imapsPort())) << "IMAP did not go through the node\n" << nodeA.process().logText();

  // The HTML message opens in the reader, which fetches none of its remote images.
  ASSERT_NO_FATAL_FAILURE(openMessage(figures));
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return renderedPage() != nullptr; })) << "the reader shows no page";
  EXPECT_TRUE(remote.requests().empty()) << "the reader loaded a remote image";

  // The reply reaches the SMTP server once and shows in Sent.
  ASSERT_NO_FATAL_FAILURE(reply("Thursday works."));
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return !smtp.received().empty(); })) << smtp.logText();
  ASSERT_EQ(smtp.received().size(), 1u);
  EXPECT_NE(smtp.received().at(0).data.find("Thursday works."), std::string::npos);
  EXPECT_TRUE(nodeA.connectedPorts().contains(smtp.port())) << "SMTP did not go through the node";
  const std::string replySubject = "Re: " + figures;
  // The application appends nothing to Sent itself: it shows what the server filed there, as the large providers'
  // submission servers do with what they relay. This one does not, so the copy is filed as they would.
  dovecot.seedMailbox(alice, "Sent", {{smtp.received().at(0).data, std::chrono::system_clock::now(), "S"}});
  ASSERT_NO_FATAL_FAILURE(openMailbox("sent"));
  EXPECT_TRUE(waitToList(replySubject)) << "Sent does not list the reply";

  // Another message read and archived.
  ASSERT_NO_FATAL_FAILURE(openMailbox("inbox"));
  ASSERT_TRUE(waitToList(lunch));
  ASSERT_NO_FATAL_FAILURE(openMessage(lunch));
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return workspace().automaticReadTasks().empty(); }));
  auto* archive = readerButton("Archive");
  ASSERT_TRUE(archive && archive->isEnabled()) << "the reader offers no Archive";
  QTest::mouseClick(archive, Qt::LeftButton);
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return !lists(lunch) && !workspace().isPerformingMessageMutation(); }))
      << "the archived message is still listed";
  EXPECT_EQ(workspace().messageMutationFailure(), std::nullopt);
  const auto server = onServer();
  EXPECT_EQ(server.at("INBOX"), std::vector<std::string>{"\\Seen\t" + figures});
  EXPECT_EQ(server.at("Archive"), std::vector<std::string>{"\\Seen\t" + lunch});
  ASSERT_EQ(server.at("Sent").size(), 1u);
  EXPECT_NE(server.at("Sent").at(0).find(replySubject), std::string::npos);

  // Quit with everything running, and start again on the same folder: all as it was, nothing sent twice.
  ASSERT_NO_FATAL_FAILURE(quit());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(root()->accounts().size(), 1u);
  EXPECT_EQ(accountID(), id);
  ASSERT_NO_FATAL_FAILURE(selectAccount());
  ASSERT_NO_FATAL_FAILURE(openMailbox("inbox"));
  EXPECT_TRUE(waitToList(figures));
  EXPECT_FALSE(lists(lunch));
  ASSERT_NO_FATAL_FAILURE(openMailbox("archive"));
  EXPECT_TRUE(waitToList(lunch));
  ASSERT_NO_FATAL_FAILURE(openMailbox("sent"));
  EXPECT_TRUE(waitToList(replySubject));
  const auto jobs = loop.run([&] { return env->coordinator->loadOutboxJobs(10); });
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].status, OutboxStatus::sent);
  EXPECT_EQ(smtp.received().size(), 1u) << "sent again after the restart";

  // The account moved to a second node syncs again through it.
  ASSERT_NO_FATAL_FAILURE(addManualNode("Node B", nodeB.port()));
  ASSERT_NO_FATAL_FAILURE(moveAccountToNode("Node B"));
  ASSERT_NO_FATAL_FAILURE(openMailbox("inbox"));
  QTest::mouseClick(named(main, "messageListRefresh"), Qt::LeftButton);
  EXPECT_TRUE(runEventsFor(serverWait, [&] { return nodeB.connectedPorts().contains(dovecot.imapsPort()); }))
      << "no IMAP connection through the second node\n"
      << nodeB.process().logText();
  EXPECT_TRUE(waitToList(figures));

  // Deleting the account leaves no row, no secret, no listener and no child process.
  const auto session = loop.run([&] { return env->proxyRuntime->preparedSession(id); });
  ASSERT_TRUE(session) << "the account has no proxy session";
  std::vector<std::int64_t> listeners;
  for (const auto& [protocol, tunnel] : session->tunnels) listeners.push_back(tunnel.localPort);
  ASSERT_FALSE(listeners.empty());
  ASSERT_FALSE(rowsNaming(data / composition::databaseFileName, id).empty()) << "the store names the account nowhere";
  ASSERT_NO_FATAL_FAILURE(deleteAccountInSettings());
  EXPECT_EQ(rowsNaming(data / composition::databaseFileName, id), (std::map<std::string, int>{}));
  EXPECT_TRUE(credentials->contents().empty()) << "the password is still in the credential store";
  for (const auto port : listeners) EXPECT_FALSE(acceptsConnections(port)) << "a listener is left on " << port;
  EXPECT_EQ(childProcesses(), serversOnly);

  // And it stays gone after another start.
  ASSERT_NO_FATAL_FAILURE(quit());
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(root()->accounts().empty());
  EXPECT_EQ(smtp.received().size(), 1u);
}

// A user's first day: the first start without an account offers nothing that needs one and leads to the editor;
// the account on a manual node shows the node, never "Direct connection", also while the node is down; the window
// comes back where it was left with the account chosen; a refused sign-in and a node that does not answer each say
// so where the user looks; a message that cannot leave waits in the mailbox pane's outbox row, where it is deleted.
TEST_F(UserRoad, FirstDayTellsTheRouteAndTheFailureAndRemembersTheWindow) {
  // No account yet: nothing to write or refresh, and the empty state's symbol opens the editor too.
  for (const char* name : {"newMessage", "refreshMailbox", "composeButton", "messageListRefresh"}) {
    auto* button = named(main, name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_FALSE(button->isEnabled()) << name << " is enabled without an account";
  }
  EXPECT_FALSE(named(main, "addAccountButton")->toolTip().isEmpty()) << "the + has no tooltip";
  auto* symbol = named<QLabel>(main, "emptyStateAddAccountSymbol");
  ASSERT_TRUE(symbol && symbol->isVisible());
  QTest::mouseClick(symbol, Qt::LeftButton);
  QWidget* editor = nullptr;
  ASSERT_TRUE(runEventsUntil([&] { return (editor = shell->scenes().showAccountEditor()) && editor->isVisible(); }))
      << "a click on the symbol opens no editor";
  editor->close();
  runPendingEvents();

  ASSERT_NO_FATAL_FAILURE(addManualNode("Node A", nodeA.port()));
  ASSERT_NO_FATAL_FAILURE(addAccount(alice, "Node A"));
  ASSERT_NO_FATAL_FAILURE(selectAccount());
  ASSERT_NO_FATAL_FAILURE(openMailbox("inbox"));
  ASSERT_TRUE(waitToList(figures));
  for (const char* name : {"newMessage", "refreshMailbox", "composeButton", "messageListRefresh"})
    EXPECT_TRUE(named(main, name)->isEnabled()) << name << " is disabled with an account";
  const auto exitNode = [&] { return named<QWidget>(main, "exitLine")->accessibleName().toStdString(); };
  EXPECT_TRUE(exitNode().ends_with(", Node A")) << exitNode();
  EXPECT_FALSE(named<QWidget>(main, "outboxEntry")->isVisible()) << "an outbox row with nothing in the outbox";

  // Left somewhere else at another size, the window comes back there with the account chosen.
  main->setGeometry(QRect(main->geometry().topLeft() + QPoint(37, 23), QSize(1290, 815)));
  ASSERT_TRUE(runEventsUntil([&] { return main->size() == QSize(1290, 815); }));
  const QRect left = main->geometry();
  // The server refuses the stored password from now on.
  dovecot.changePassword("a newer secret");
  ASSERT_NO_FATAL_FAILURE(quit());
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(main->geometry(), left);
  EXPECT_EQ(workspace().accountScope(), AccountScope::account(accountID())) << "the chosen account is forgotten";

  const auto accountRowHelp = [&] {
    auto* list = named<QListView>(main, "accountList");
    return withoutBidiMarks(list->model()->index(0, 0).data(Qt::ToolTipRole).toString()).toStdString();
  };
  // The account row tells the last failure of any of the account's syncs; the message list's own wording is
  // covered by its content tests (here a watch sync failing later may take its place).
  const std::string refused = "Sign-in refused — check the password in the account's settings";
  // A refresh that met the server while it reloaded its users ends offline; as a user would, click again, after a
  // while: each click ends the refresh before it, which on a busy machine may still be signing in.
  QElapsedTimer sinceClick;
  sinceClick.start();
  QTest::mouseClick(named(main, "refreshMailbox"), Qt::LeftButton);
  EXPECT_TRUE(runEventsFor(serverWait, [&] {
    if (accountRowHelp().find(refused) != std::string::npos) return true;
    if (sinceClick.elapsed() > 10000) {
      QTest::mouseClick(named(main, "refreshMailbox"), Qt::LeftButton);
      sinceClick.restart();
    }
    return false;
  })) << accountRowHelp();
  QDir().mkpath(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  main->grab().save(QStringLiteral(TOLVANIC_SCREENSHOT_DIR "/first-day-sign-in-refused.png"));

  // The password is right again; then the node goes down: a message cannot leave, and the route names the node.
  dovecot.changePassword(dovecot.password());
  nodeA.process().stop();
  QTest::mouseClick(named(main, "refreshMailbox"), Qt::LeftButton);
  QTest::mouseClick(named(main, "messageListRefresh"), Qt::LeftButton);
  const std::string dead = "Proxy “Node A” does not answer";
  EXPECT_TRUE(runEventsFor(serverWait, [&] { return accountRowHelp().find(dead) != std::string::npos; }))
      << accountRowHelp();
  EXPECT_TRUE(exitNode().ends_with(", Node A")) << "a bound account called direct while its node is down";
  // The message list's status line tells the later failure, not the refusal before it.
  const auto listStatus = [&] {
    return withoutBidiMarks(named<QLabel>(main, "messageListStatusText")->text()).toStdString();
  };
  EXPECT_TRUE(runEventsFor(serverWait, [&] { return listStatus() == dead; })) << listStatus();
  main->grab().save(QStringLiteral(TOLVANIC_SCREENSHOT_DIR "/first-day-proxy-down.png"));

  QWidget* list = nullptr;
  ASSERT_NO_FATAL_FAILURE(queueMessageAndOpenTheOutbox("Stuck behind the node", list));
  QAbstractButton* remove = nullptr;
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return (remove = named(list, "outboxDelete")) != nullptr; }))
      << "the outbox list offers no deletion";
  list->grab().save(QStringLiteral(TOLVANIC_SCREENSHOT_DIR "/first-day-outbox.png"));
  main->grab().save(QStringLiteral(TOLVANIC_SCREENSHOT_DIR "/first-day-outbox-row.png"));
  // The drain may be trying to send it right now: it goes when that attempt ends.
  QTest::mouseClick(remove, Qt::LeftButton);
  EXPECT_TRUE(runEventsFor(serverWait, [&] { return !named(main, "outboxEntry")->isVisible(); }))
      << "the outbox row stays after the message was deleted";
  EXPECT_TRUE(smtp.received().empty());
}

// A password the server refuses is tried once: the INBOX watch and the scheduler sign in no more, even once the
// password is right again, until the user presses Refresh; meanwhile the account's row, the toolbar and the list
// say so, in the same words, without a click.
TEST_F(UserRoad, ARefusedSignInIsNotTriedAgainUntilRefreshAndEveryPlaceSaysSo) {
  ASSERT_NO_FATAL_FAILURE(showAliceOnNodeA());
  const Uuid id = accountID();

  // The server refuses the stored password from now on, and the node drops the session signed in before: the
  // INBOX watch, its connection gone, signs in again by itself.
  dovecot.changePassword("a newer secret");
  nodeA.process().stop();
  nodeA.restart();
  schedulerTick();
  const std::string refused = "Sign-in refused — check the password in the account's settings";
  EXPECT_TRUE(runEventsFor(serverWait, [&] {
    return accountRowHelp().find(refused) != std::string::npos && toolbarStatus() == refused && listStatus() == refused;
  })) << shownState();
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return dovecot.refusedSignIns(alice) > 0; }));
  ASSERT_NO_FATAL_FAILURE(shoot("sign-in-refused"));

  // The scheduler's ticks and the watch's retries, until the watch gives up: not one more sign-in.
  for (int tick = 0; tick < 3; ++tick) loop.run([&] { return env->scheduler->runDueRotations(); });
  EXPECT_TRUE(runEventsFor(serverWait, [&] {
    return !loop.run([&] { return env->coordinator->stateSummary(); }).watchedAccountIDs.contains(id);
  })) << "the INBOX watch still runs";
  EXPECT_EQ(dovecot.refusedSignIns(alice), 1) << dovecot.logText();

  // Right again on the server: still no sign-in behind the user's back, and the window keeps telling the refusal.
  const int signedIn = dovecot.signIns(alice);
  dovecot.changePassword(dovecot.password());
  loop.run([&] { return env->scheduler->runDueRotations(); });
  runPendingEvents();
  EXPECT_EQ(dovecot.signIns(alice), signedIn);
  EXPECT_NE(accountRowHelp().find(refused), std::string::npos) << shownState();

  // Refresh: one sign-in, and every place tells the account synced again.
  QTest::mouseClick(named(main, "refreshMailbox"), Qt::LeftButton);
  EXPECT_TRUE(runEventsFor(serverWait, [&] {
    return accountRowHelp().find("Up to date") != std::string::npos && toolbarStatus() == "Just synced" &&
           listStatus() == "Synced";
  })) << shownState();
  EXPECT_GT(dovecot.signIns(alice), signedIn);
  EXPECT_EQ(dovecot.refusedSignIns(alice), 1);
  ASSERT_NO_FATAL_FAILURE(shoot("sign-in-refresh"));
}

// A rotation brings a held account onto its node once the password is right again on the server: the account either
// stays held and says so, or signs in, syncs and says so; never connected while its row says the sign-in is refused.
TEST_F(UserRoad, ARotationAfterThePasswordIsMendedOnTheServerLeavesOneTruthShown) {
  ASSERT_NO_FATAL_FAILURE(addAliceAndBobOnTwoNodes());
  const Uuid id = accountID();  // Alice's, first in the list
  const std::string refused = "Sign-in refused — check the password in the account's settings";

  // Refused once: the server takes another password, and the node drops the session signed in before.
  dovecot.changePassword("a newer secret");
  nodeA.process().stop();
  nodeA.restart();
  schedulerTick();
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return accountRowHelp().find(refused) != std::string::npos; }))
      << shownState();
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return dovecot.refusedSignIns(alice) > 0; }));

  // Right again on the server; the profile rotates until Alice's node is its active one.
  dovecot.changePassword(dovecot.password());
  const int signedIn = dovecot.signIns(alice);
  for (int rotation = 0; rotation < 2 && storedActiveNode() != "Node A"; ++rotation)
    loop.run([&] { return env->coordinator->rotateAccountNode(id); });
  ASSERT_EQ(storedActiveNode(), "Node A");
  runPendingEvents();  // what the rotation posted reaches the window

  const bool signedInAgain = dovecot.signIns(alice) > signedIn;
  const bool watched = loop.run([&] { return env->coordinator->stateSummary(); }).watchedAccountIDs.contains(id);
  const bool saysRefused = accountRowHelp().find(refused) != std::string::npos;
  EXPECT_FALSE(signedInAgain) << "the rotation signed the held account in";
  EXPECT_FALSE(watched) << "the held account's INBOX is watched";
  EXPECT_TRUE(saysRefused) << shownState();
  EXPECT_FALSE((signedInAgain || watched) && saysRefused) << "connected while the window says refused";
  EXPECT_EQ(dovecot.refusedSignIns(alice), 1) << dovecot.logText();
}

// What the background learns reaches every place that tells it, without a click, both ways: each failure made on
// the real peers, then mended, is found by the scheduler's tick (or the save) alone, and the account's row, the
// toolbar, the list's status line, the exit address and the unread count follow.
TEST_F(UserRoad, FailuresAndRecoveriesFoundInTheBackgroundShowWithoutAClick) {
  ASSERT_NO_FATAL_FAILURE(showAliceOnNodeA());
  const std::string exitKnown = "Public IP " + exitAddress + ", Node A";
  EXPECT_TRUE(runEventsFor(serverWait, [&] { return exitLine() == exitKnown; })) << shownState();

  struct Shown {
    std::string row, toolbar, list, exit;
  };
  const Shown synced{"Up to date", "Just synced", "Synced", exitKnown};
  const std::string password = "a newer secret";
  const std::string refused = "Sign-in refused — check the password in the account's settings";
  const std::string dead = "Proxy “Node A” does not answer";
  const std::string behind = "Proxy “Node A” cannot reach the mail server imap.test";
  int arrived = 0;
  const struct Case {
    const char* name;
    std::function<void()> fail;
    Shown failed;
    std::function<void()> mend;  // followed by a scheduler tick
    bool mailArrives = false;    // meanwhile, brought with its count by the sync that finds the way back
  } cases[] = {
      {"proxy-down",
       [&] { nodeA.process().stop(); },
       {dead, dead, dead, "Public IP Unavailable, Node A"},
       [&] { nodeA.restart(); },
       true},
      {"server-stopped", [&] { dovecot.stop(); }, {behind, behind, behind, exitKnown}, [&] { dovecot.start(); }},
      {"password-changed",
       [&] {
         dovecot.changePassword(password);
         dovecot.stop();  // the session signed in before ends
         dovecot.start();
       },
       {refused, refused, refused, exitKnown},
       // Right again on the server; then typed again in the account's settings and saved.
       [&] {
         dovecot.changePassword(dovecot.password());
         ASSERT_NO_FATAL_FAILURE(savePasswordInSettings(dovecot.password()));
       }},
  };
  const auto shows = [&](const Shown& expected) {
    return accountRowHelp().find(expected.row) != std::string::npos && toolbarStatus() == expected.toolbar &&
           listStatus() == expected.list && exitLine() == expected.exit;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.fail();
    schedulerTick();
    EXPECT_TRUE(runEventsFor(serverWait, [&] { return shows(c.failed); })) << shownState();
    ASSERT_NO_FATAL_FAILURE(shoot(std::string(c.name)));

    const std::string subject = std::string("Arrived while ") + c.name;
    if (c.mailArrives) {
      dovecot.seedInbox(alice, {{"From: Erin <erin@example.test>\r\nTo: " + alice + "\r\nSubject: " + subject +
                                     "\r\nMessage-ID: <" + c.name + "@example.test>\r\n\r\nHello.\r\n",
                                 std::chrono::system_clock::now(), ""}});
      ++arrived;
    }
    ASSERT_NO_FATAL_FAILURE(c.mend());
    schedulerTick();
    const std::string unread = "Unread count: " + std::to_string(2 + arrived);
    EXPECT_TRUE(runEventsFor(serverWait, [&] {
      return shows(synced) && (!c.mailArrives || lists(subject)) && accountRowHelp().find(unread) != std::string::npos;
    })) << shownState();
    ASSERT_NO_FATAL_FAILURE(shoot(std::string(c.name) + "-mended"));
  }
}

// What a sync stores reaches the list that shows that mailbox, and the account's row follows, without a click: an
// account just added lists its INBOX in the all-mailboxes Inbox and reads synced; after a start with mail that came
// meanwhile, the first sync's rows show in the Inbox the window opens on, the account's as well as every account's.
TEST_F(UserRoad, WhatTheFirstSyncOfAStartStoresShowsWithoutAClick) {
  ASSERT_NO_FATAL_FAILURE(addManualNode("Node A", nodeA.port()));
  ASSERT_NO_FATAL_FAILURE(addAccount(alice, "Node A"));
  const auto listsAll = [&](std::initializer_list<std::string> subjects) {
    for (const auto& subject : subjects)
      if (!lists(subject)) return false;
    return true;
  };
  const auto shown = [&] {
    return "listed: " + ::testing::PrintToString(listedSubjects()) + "\nrow: " + accountRowHelp() +
           "\nlist: " + listStatus();
  };
  EXPECT_TRUE(runEventsFor(serverWait, [&] { return listsAll({figures, lunch}); })) << shown();
  EXPECT_TRUE(runEventsFor(serverWait, [&] { return accountRowHelp().find("Up to date") != std::string::npos; }))
      << shown();

  const std::string arrived = "Arrived while closed";
  for (const bool accountChosen : {false, true}) {
    SCOPED_TRACE(accountChosen ? "the account's Inbox" : "every account's Inbox");
    if (accountChosen) {
      ASSERT_NO_FATAL_FAILURE(selectAccount());
    }
    ASSERT_NO_FATAL_FAILURE(quit());
    const std::string subject = arrived + (accountChosen ? " (account)" : " (all)");
    dovecot.seedInbox(alice, {{"From: Erin <erin@example.test>\r\nTo: " + alice + "\r\nSubject: " + subject +
                                   "\r\nMessage-ID: <" + std::to_string(accountChosen) +
                                   "-closed@example.test>\r\n\r\n"
                                   "Hello.\r\n",
                               std::chrono::system_clock::now(), ""}});
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(workspace().accountScope() == AccountScope::account(accountID()), accountChosen);
    EXPECT_TRUE(runEventsFor(serverWait, [&] { return listsAll({figures, lunch, subject}); })) << shown();
    EXPECT_TRUE(runEventsFor(serverWait, [&] { return accountRowHelp().find("Up to date") != std::string::npos; }))
        << shown();
  }
}

// Each way the route fails, made on the real peers while the window is open: the account's row, the toolbar, the
// message list and a message waiting in the outbox say what the node did, naming it (and the server where the node
// could not reach it), never the program's own loopback address nor the receiving side for a message being sent.
// The exit address is unknown while nothing passes through the node, stays while the node itself works, and comes
// back with the route. A frozen node is given up on by the mail client's own connect time-out, run out on a clock of
// the test's.
TEST_F(UserRoad, EachFailureOfTheRouteIsToldWhereTheUserLooksAndTheExitAddressFollowsTheRoute) {
  ASSERT_NO_FATAL_FAILURE(quit());
  mailClock = std::make_unique<ManualClock>();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(showAliceOnNodeA());
  const std::string exitKnown = "Public IP " + exitAddress + ", Node A";
  const std::string exitUnknown = "Public IP Unavailable, Node A";
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return exitLine() == exitKnown; })) << shownState();

  const auto connectTimeout = ImapConnectionSettings{}.connectTimeout;
  // While the node is frozen, the connect the mail client waits on runs out once the relay has reached the node
  // with a connection of its own (the node's kernel takes it; the node never answers).
  bool frozen = false;
  std::set<std::uint16_t> waitedOut;  // the relay's connections to the frozen node whose clients were let give up
  // A session opened before the node froze waits out its command's time-out first, and the refresh is pressed again
  // once a second, as a user would, so that a connect follows.
  const auto commandTimeout = ImapConnectionSettings{}.commandTimeout;
  auto lastClick = std::chrono::steady_clock::now();
  const auto waitFor = [&](const std::function<bool()>& shown) {
    return runEventsFor(serverWait, [&] {
      if (frozen && mailClock->hasSleepDueIn(connectTimeout)) {
        const auto reaching = establishedClientsOf(nodeA.port());
        if (std::any_of(reaching.begin(), reaching.end(), [&](auto client) { return !waitedOut.contains(client); })) {
          waitedOut.insert(reaching.begin(), reaching.end());
          mailClock->advance(connectTimeout);
        }
      } else if (frozen && mailClock->hasSleepDueIn(commandTimeout)) {
        mailClock->advance(commandTimeout);
      }
      if (frozen && std::chrono::steady_clock::now() - lastClick > 1s) {
        lastClick = std::chrono::steady_clock::now();
        if (auto* refresh = named(main, "refreshMailbox"); refresh && refresh->isEnabled()) refresh->click();
      }
      return shown();
    });
  };
  const std::string dead = "Proxy “Node A” does not answer";
  const std::string behind = "Proxy “Node A” cannot reach the mail server imap.test";
  const struct Case {
    const char* name;
    std::function<void()> fail;
    std::function<void()> mend;
    bool frozen;
    std::string words;   // the row, the toolbar and the list
    std::string outbox;  // the outbox row's status
    std::string exit;
  } cases[] = {
      {"route-node-stopped", [&] { nodeA.process().stop(); }, [&] { nodeA.restart(); }, false, dead,
       "Waiting for proxy “Node A”", exitUnknown},
      {"route-node-frozen", [&] { ASSERT_EQ(::kill(nodeA.process().pid(), SIGSTOP), 0); },
       [&] { ASSERT_EQ(::kill(nodeA.process().pid(), SIGCONT), 0); }, true, dead, "Waiting for proxy “Node A”",
       exitUnknown},
      {"route-server-down", [&] { dovecot.stop(); }, [&] { dovecot.start(); }, false, behind,
       "Waiting to try again: " + behind, exitKnown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(c.fail());
    frozen = c.frozen;
    waitedOut = establishedClientsOf(nodeA.port());  // the connections made before the failure
    QTest::mouseClick(named(main, "refreshMailbox"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] {
      return accountRowHelp().find(c.words) != std::string::npos && toolbarStatus() == c.words &&
             listStatus() == c.words && exitLine() == c.exit;
    })) << shownState();

    // A message written meanwhile waits in the outbox, saying why.
    QWidget* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(queueMessageAndOpenTheOutbox(c.name, list));
    EXPECT_TRUE(waitFor([&] { return outboxStatus().starts_with(c.outbox); })) << outboxStatus();
    for (const std::string& shown : {accountRowHelp(), toolbarStatus(), listStatus(), outboxStatus()}) {
      EXPECT_EQ(shown.find("127.0.0.1"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("IMAP"), std::string::npos) << shown;
    }
    ASSERT_NO_FATAL_FAILURE(shoot(c.name));
    list->grab().save(
        QString::fromStdString(std::string(TOLVANIC_SCREENSHOT_DIR "/background-") + c.name + "-outbox.png"));
    QAbstractButton* remove = nullptr;
    ASSERT_TRUE(runEventsFor(serverWait, [&] { return (remove = named(list, "outboxDelete")) != nullptr; }));
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !named(main, "outboxEntry")->isVisible(); })) << "the message stays queued";
    list->close();

    ASSERT_NO_FATAL_FAILURE(c.mend());
    frozen = false;
    QTest::mouseClick(named(main, "refreshMailbox"), Qt::LeftButton);
    EXPECT_TRUE(runEventsFor(serverWait, [&] {
      return accountRowHelp().find("Up to date") != std::string::npos && toolbarStatus() == "Just synced" &&
             exitLine() == exitKnown;
    })) << shownState();
  }
  EXPECT_TRUE(smtp.received().empty()) << "a deleted message left";
}

// A node that stops answering while the account's INBOX is watched, on the real clock and with nobody clicking:
// frozen (its process stopped; its connections stay open and silent), the watch's round trip goes unanswered;
// killed, the watch's connection ends at once. Either way every place that tells the account names the node within
// the mail client's own time-outs (shortened here), never blaming the mail server, the exit address is unknown, and
// a message written meanwhile waits for the node in words about sending only. Once the node answers again the
// account is used again, still without a click. The node is a manual one, or a node of a Clash file served by the
// proxy engine (the fake one, relaying through the node's server), whose own delay test tells a frozen node.
class NodeRoad : public UserRoad, public ::testing::WithParamInterface<std::string> {};

TEST_P(NodeRoad, ANodeThatStopsAnsweringIsNamedEverywhereAndUsedAgainWithoutAClick) {
  const bool engine = GetParam() == "clash";
  ASSERT_NO_FATAL_FAILURE(quit());
  mailTimeouts = {.connect = 3s, .watchRoundTrip = 2s, .watchAnswer = 2s};
  ASSERT_NO_FATAL_FAILURE(start());
  if (engine) {
    ASSERT_NO_FATAL_FAILURE(showAliceOnClashNodeA());
  } else {
    ASSERT_NO_FATAL_FAILURE(showAliceOnNodeA());
  }
  const Uuid id = accountID();
  const std::string exitKnown = "Public IP " + exitAddress + ", Node A";
  const auto watched = [&] {
    return loop.run([&] { return env->coordinator->stateSummary(); }).watchedAccountIDs.contains(id);
  };
  // Well above a round trip with its answer's wait, the node's greeting or the engine's delay test and a connect;
  // a bound, never a pause.
  constexpr auto told = 30s;
  const struct Case {
    const char* name;
    std::function<void()> fail;
    std::function<void()> mend;
    bool throughEngine;  // an engine's node whose server is gone is a server the node cannot reach (told elsewhere)
  } cases[] = {
      {"node-frozen", [&] { ASSERT_EQ(::kill(nodeA.process().pid(), SIGSTOP), 0); },
       [&] { ASSERT_EQ(::kill(nodeA.process().pid(), SIGCONT), 0); }, true},
      {"node-killed", [&] { nodeA.process().stop(); }, [&] { nodeA.restart(); }, false},
  };
  for (const auto& c : cases) {
    if (engine && !c.throughEngine) continue;
    SCOPED_TRACE(c.name);
    const std::string route = GetParam() + " " + c.name;
    ASSERT_TRUE(runEventsFor(serverWait, [&] {
      return watched() && accountRowHelp().find("Up to date") != std::string::npos && exitLine() == exitKnown;
    })) << shownState();
    ASSERT_NO_FATAL_FAILURE(c.fail());
    const auto failed = std::chrono::steady_clock::now();
    NodeWords shown(*this, "Node A");
    EXPECT_TRUE(runEventsFor(told, [&] { return shown.named(); })) << shownState();
    tellSeconds((route + ": named").c_str(), failed);

    QWidget* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(queueMessageAndOpenTheOutbox(std::string("Written while ") + c.name, list));
    EXPECT_TRUE(runEventsFor(told, [&] {
      shown.named();
      return outboxStatus().starts_with("Waiting for proxy “Node A”");
    })) << outboxStatus();
    for (const std::string& text : {accountRowHelp(), toolbarStatus(), listStatus(), outboxStatus()}) {
      EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
      EXPECT_EQ(text.find("IMAP"), std::string::npos) << text;
    }
    // A refresh of the mailbox list that met the node meanwhile names it too.
    for (const auto& note : paneNotes()) EXPECT_NE(note.find("Node A"), std::string::npos) << note;
    ASSERT_NO_FATAL_FAILURE(shoot(std::string("watch-") + (engine ? "engine-" : "") + c.name));
    QAbstractButton* remove = nullptr;
    ASSERT_TRUE(runEventsFor(serverWait, [&] { return (remove = named(list, "outboxDelete")) != nullptr; }));
    QTest::mouseClick(remove, Qt::LeftButton);
    const auto deleted = std::chrono::steady_clock::now();
    EXPECT_TRUE(runEventsFor(serverWait, [&] {
      shown.named();
      return !named(main, "outboxEntry")->isVisible();
    })) << "the message stays queued";
    tellSeconds((route + ": outbox row gone").c_str(), deleted);
    list->close();
    EXPECT_TRUE(shown.faults().empty()) << ::testing::PrintToString(shown.faults());

    ASSERT_NO_FATAL_FAILURE(c.mend());
    const auto mended = std::chrono::steady_clock::now();
    // The silent node is asked again every few seconds: once it answers the account syncs through it.
    EXPECT_TRUE(runEventsFor(told, [&] {
      return accountRowHelp().find("Up to date") != std::string::npos && exitLine() == exitKnown;
    })) << shownState();
    tellSeconds((route + ": used again").c_str(), mended);
  }
  EXPECT_TRUE(smtp.received().empty()) << "a deleted message left";
}

INSTANTIATE_TEST_SUITE_P(Routes, NodeRoad, ::testing::Values("manual", "clash"),
                         [](const auto& info) { return info.param; });

// A message sent through a manual node that froze a moment before, while no window calls the node silent yet, so
// that the attempt goes through the frozen node; on the real clock, nobody clicking while the window should change.
// Deleted while it is being sent, the message leaves the outbox at once; left alone, the attempt runs out by the mail
// client's connect time-out. Either way the attempt's end is no news about the route: every place keeps naming the
// node until it answers again, the exit address stays unknown, and nothing reaches the mail server.
TEST_F(UserRoad, ASendThroughANodeThatFrozeEndsWithoutTakingTheNodesWordsAway) {
  const struct Case {
    const char* name;
    // Long enough for the click while the attempt waits on the node, or short enough to run out on its own (a
    // connect, and a reply on a connection opened before the freeze).
    std::chrono::milliseconds connect;
    bool deleteWhileSending;
  } cases[] = {{"deleted-while-sending", 20s, true}, {"connect-timed-out", 3s, false}};
  // Well above the connect and watch time-outs and the node's greeting, on a machine busy with other work; a bound,
  // never a pause.
  constexpr auto told = 90s;
  const std::string exitKnown = "Public IP " + exitAddress + ", Node A";
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(quit());
    // A send over a connection opened before the freeze waits on the server's reply instead of a connect.
    mailTimeouts = {.connect = c.connect, .sendReply = c.connect, .watchRoundTrip = 2s, .watchAnswer = 2s};
    ASSERT_NO_FATAL_FAILURE(start());
    if (first) {
      ASSERT_NO_FATAL_FAILURE(showAliceOnNodeA());
    } else {
      ASSERT_NO_FATAL_FAILURE(selectAccount());
      ASSERT_NO_FATAL_FAILURE(openMailbox("inbox"));
    }
    first = false;
    const Uuid id = accountID();
    ASSERT_TRUE(runEventsFor(serverWait, [&] {
      return loop.run([&] { return env->coordinator->stateSummary(); }).watchedAccountIDs.contains(id) &&
             accountRowHelp().find("Up to date") != std::string::npos && exitLine() == exitKnown;
    })) << shownState();

    ASSERT_TRUE(nodeA.process().running()) << nodeA.process().logText();
    ASSERT_EQ(::kill(nodeA.process().pid(), SIGSTOP), 0);
    const auto frozen = std::chrono::steady_clock::now();
    NodeWords shown(*this, "Node A");
    QWidget* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(queueMessageAndOpenTheOutbox(std::string("Sent as the node froze: ") + c.name, list));
    bool sending = false;  // the outbox told the attempt through the frozen node
    const auto sample = [&] {
      shown.named();
      sending = sending || outboxStatus() == "Sending…";
    };
    if (c.deleteWhileSending) {
      ASSERT_TRUE(runEventsFor(told, [&] {
        sample();
        return outboxStatus() == "Sending…";
      })) << outboxStatus();
      QAbstractButton* remove = nullptr;
      ASSERT_TRUE(runEventsFor(serverWait, [&] { return (remove = named(list, "outboxDelete")) != nullptr; }));
      QTest::mouseClick(remove, Qt::LeftButton);
      const auto deleted = std::chrono::steady_clock::now();
      EXPECT_TRUE(runEventsFor(told,
                               [&] {
                                 sample();
                                 return !named(main, "outboxEntry")->isVisible();
                               }))
          << "the message stays queued: " << outboxStatus();
      tellSeconds((std::string(c.name) + ": outbox row gone").c_str(), deleted);
    } else {
      EXPECT_TRUE(runEventsFor(told, [&] {
        sample();
        return outboxStatus().starts_with("Waiting for proxy “Node A”");
      })) << outboxStatus();
      tellSeconds((std::string(c.name) + ": attempt ended (from the freeze)").c_str(), frozen);
      std::printf("[ seconds  ] %s: the outbox showed the attempt: %s\n", c.name, sending ? "yes" : "no");
    }
    EXPECT_TRUE(runEventsFor(told, [&] {
      sample();
      return shown.named();
    })) << shownState();
    if (shown.namedAt()) tellSeconds((std::string(c.name) + ": named").c_str(), frozen, *shown.namedAt());
    // The state lasts: the watch's and the silent node's rounds come and go (every few seconds) without changing it.
    const auto namedAt = std::chrono::steady_clock::now();
    runEventsFor(10s, [&] {
      sample();
      return false;
    });
    EXPECT_TRUE(shown.named()) << shownState();
    EXPECT_TRUE(shown.faults().empty()) << ::testing::PrintToString(shown.faults());
    std::printf("[ seconds  ] %s: words watched for %.1f s after naming\n", c.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - namedAt).count());

    if (!c.deleteWhileSending) {
      QAbstractButton* remove = nullptr;
      ASSERT_TRUE(runEventsFor(serverWait, [&] { return (remove = named(list, "outboxDelete")) != nullptr; }));
      QTest::mouseClick(remove, Qt::LeftButton);
      EXPECT_TRUE(runEventsFor(serverWait, [&] { return !named(main, "outboxEntry")->isVisible(); }));
    }
    list->close();
    ASSERT_EQ(::kill(nodeA.process().pid(), SIGCONT), 0);
    const auto mended = std::chrono::steady_clock::now();
    EXPECT_TRUE(runEventsFor(
        told, [&] { return accountRowHelp().find("Up to date") != std::string::npos && exitLine() == exitKnown; }))
        << shownState() << "\nthe node runs: " << nodeA.process().running()
        << ", accepts: " << acceptsConnections(nodeA.port()) << " status " << nodeA.process().waitStatus() << "\n"
        << nodeA.process().logText();
    tellSeconds((std::string(c.name) + ": used again").c_str(), mended);
  }
  EXPECT_TRUE(smtp.received().empty()) << "a deleted message left";
}

// An account on a node of a Clash file, served by the proxy engine (here the fake one, which relays through the
// node's SOCKS5 server): once the node's server is gone the engine can no longer reach the mail server, and every
// place names the node instead of blaming TLS; the exit address, asked again through the engine, is unknown, and
// comes back with the node.
TEST_F(UserRoad, ThroughTheEngineANodeWhoseServerIsGoneIsNamedAndItsExitAddressIsUnknown) {
  ASSERT_NO_FATAL_FAILURE(showAliceOnClashNodeA());
  const std::string exitKnown = "Public IP " + exitAddress + ", ";
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return exitLine().starts_with(exitKnown); })) << shownState();

  nodeA.process().stop();
  QTest::mouseClick(named(main, "refreshMailbox"), Qt::LeftButton);
  const std::string behind = "Proxy “Node A” cannot reach the mail server imap.test";
  EXPECT_TRUE(runEventsFor(serverWait, [&] {
    return accountRowHelp().find(behind) != std::string::npos && toolbarStatus() == behind && listStatus() == behind &&
           exitLine().starts_with("Public IP Unavailable, ");
  })) << shownState();
  for (const std::string& shown : {accountRowHelp(), toolbarStatus(), listStatus()}) {
    EXPECT_EQ(shown.find("127.0.0.1"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("TLS"), std::string::npos) << shown;
  }
  ASSERT_NO_FATAL_FAILURE(shoot("route-engine-node-gone"));

  nodeA.restart();
  QTest::mouseClick(named(main, "refreshMailbox"), Qt::LeftButton);
  EXPECT_TRUE(runEventsFor(serverWait, [&] {
    return accountRowHelp().find("Up to date") != std::string::npos && exitLine().starts_with(exitKnown);
  })) << shownState();
}

// At start the rotation scheduler's first tick and the main window's first refresh both sync the one account on a
// Clash node, while its proxy engine is still starting: the later one waits for the route the first is building,
// and neither fails.
TEST_F(UserRoad, AtStartTheSchedulerAndTheMainWindowSyncOneClashAccountWithoutAFailure) {
  ASSERT_NO_FATAL_FAILURE(showAliceOnClashNodeA());
  ASSERT_NO_FATAL_FAILURE(quit());

  std::atomic<int> reconciled = 0;  // the scheduler's syncs (and the watch's) say so when they end well
  auto observation = NotificationCenter::defaultCenter().addObserver(std::string(didReconcileMailboxNotification),
                                                                     [&](const Notification&) { ++reconciled; });
  LogCapture logs;
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return reconciled > 0 && lists(figures); }))
      << ::testing::PrintToString(logs.lines());
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find("connect failed"), std::string::npos) << line;
    EXPECT_EQ(line.find("already being prepared"), std::string::npos) << line;
  }
  const auto help = named<QListView>(main, "accountList")->model()->index(0, 0).data(Qt::ToolTipRole).toString();
  EXPECT_FALSE(help.contains(QStringLiteral("Offline"))) << help.toStdString();
}

// Two accounts on the two nodes of one imported Clash profile (served by the proxy engine, here the fake one, which
// relays through the nodes' SOCKS5 servers): with rotation on the profile runs one node at a time; the rotate button
// in Settings moves it to the other node, and the account on that node syncs through it.
TEST_F(UserRoad, RotatingMovesTheProfileToItsOtherNodeAndItsAccountSyncsThroughIt) {
  ASSERT_NO_FATAL_FAILURE(addAliceAndBobOnTwoNodes());
  const auto activeNode = [&] { return storedActiveNode().value_or(""); };
  // "Switch now" is offered only while rotation is on: turned on through Alice's account, the profile's active node
  // is hers.
  for (const auto& account : loop.run([&] { return env->coordinator->loadAccounts(); }))
    if (account.emailAddress == alice)
      loop.run([&] { return env->coordinator->updateAccountProxyBinding(account.id, 600.0); });
  const std::string before = activeNode();
  ASSERT_EQ(before, "Node A");
  const auto imapA = nodeA.connectedPorts().count(dovecot.imapsPort());
  const auto imapB = nodeB.connectedPorts().count(dovecot.imapsPort());

  QTest::mouseClick(named(main, "settingsButton"), Qt::LeftButton);
  QWidget* settings = shell->scenes().settingsWindow();
  ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings));
  QAbstractButton* rotate = nullptr;
  ASSERT_TRUE(runEventsUntil([&] { return (rotate = named(settings, "settings.account.rotateNow")) != nullptr; }));
  QTest::mouseClick(rotate, Qt::LeftButton);
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return !activeNode().empty() && activeNode() != before; }))
      << "the profile stayed on " << before;
  const bool onB = activeNode() == "Node B";
  MicrosocksServer& next = onB ? nodeB : nodeA;
  const auto imapBefore = onB ? imapB : imapA;
  EXPECT_TRUE(runEventsFor(serverWait, [&] { return next.connectedPorts().count(dovecot.imapsPort()) > imapBefore; }))
      << "no IMAP connection through " << activeNode() << "\n"
      << next.process().logText();
}

// Two accounts on the two nodes of one Clash profile, each with its own proxy engine. Looking at one account never
// touches the other's route: with no active node both stay connected whichever is selected; once rotation gives the
// profile an active node, selecting the account on the other node switches nothing, and its row says why it stays
// offline.
TEST_F(UserRoad, LookingAtOneAccountOfAProfileNeverTakesTheOthersRoute) {
  ASSERT_NO_FATAL_FAILURE(addAliceAndBobOnTwoNodes());
  // The proxy engines running for the accounts, by process id.
  const auto engines = [&] {
    std::set<pid_t> running;
    for (const auto& [pid, command] : childProcesses())
      if (!serversOnly.contains(pid) && command.starts_with("fake_proxy") && !command.ends_with(zombieMark))
        running.insert(pid);
    return running;
  };
  auto* list = named<QListView>(main, "accountList");
  ASSERT_TRUE(runEventsUntil([&] { return list && list->isVisible() && list->model()->rowCount() == 2; }));
  const auto rowHelp = [&](const std::string& address) { return accountRowHelp(address); };
  const auto select = [&](const std::string& address) { selectAccount(address); };

  // No active node: every account goes through its own node, whichever is looked at.
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return engines().size() == 2; })) << "not every account has its engine";
  const auto both = engines();
  for (const auto& address : {alice, bob, alice, bob}) {
    SCOPED_TRACE("selected " + address);
    ASSERT_NO_FATAL_FAILURE(select(address));
    ASSERT_TRUE(runEventsFor(serverWait, [&] { return rowHelp(address).find("Up to date") != std::string::npos; }))
        << rowHelp(address);
    EXPECT_EQ(engines(), both) << "an account's engine was stopped or replaced";
    EXPECT_EQ(storedActiveNode(), std::nullopt);
  }

  // Rotation on, through Alice's account: Node A is the profile's active node.
  const auto aliceID = accountIDOf(alice);
  loop.run([&] { return env->coordinator->updateAccountProxyBinding(aliceID, 600.0); });
  ASSERT_EQ(storedActiveNode(), "Node A");
  ASSERT_NO_FATAL_FAILURE(select(alice));
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return rowHelp(alice).find("Up to date") != std::string::npos; }))
      << rowHelp(alice);
  const auto runningBefore = engines();  // Alice's; Bob's ended when the hold began
  ASSERT_NO_FATAL_FAILURE(select(bob));
  const std::string why = "Node “Node B” is not its profile's active node “Node A”";
  EXPECT_TRUE(runEventsFor(serverWait, [&] { return rowHelp(bob).find(why) != std::string::npos; })) << rowHelp(bob);
  EXPECT_EQ(rowHelp(bob).find("Offline"), std::string::npos) << rowHelp(bob);
  EXPECT_EQ(storedActiveNode(), "Node A") << "selecting Bob switched the profile's node";
  for (const auto pid : runningBefore) EXPECT_TRUE(engines().contains(pid)) << "an engine was stopped";
  EXPECT_NE(rowHelp(alice).find("Up to date"), std::string::npos) << rowHelp(alice);
  ASSERT_NO_FATAL_FAILURE(shoot("node-not-active"));
}

// Two accounts on the two nodes of one Clash profile; rotation turned on makes Node A the active node and holds Bob
// back. Held back means no mail traffic: his sessions end on the server when the hold begins, and opening his message
// shows its cached body but leaves it unread on the server and in the list, the reader saying why in his row's words.
TEST_F(UserRoad, AnAccountHeldBackByRotationEndsItsSessionsAndItsMessageStaysUnreadWithTheRowsReason) {
  const std::string held = "Waits for its node";
  dovecot.seedInbox(bob, {{"From: Carol <carol@example.test>\r\nTo: " + bob + "\r\nSubject: " + held +
                               "\r\nMessage-ID: <held@example.test>\r\n\r\nNot yet.\r\n",
                           std::chrono::system_clock::now() - std::chrono::hours(1), ""}});
  ASSERT_NO_FATAL_FAILURE(addAliceAndBobOnTwoNodes());
  ASSERT_NO_FATAL_FAILURE(selectAccount(bob));
  ASSERT_TRUE(waitToList(held));
  // Its body cached as an earlier look would have left it (fetched with PEEK: still unread on the server).
  std::optional<MessageKey> key;
  for (const auto& entry :
       qobject_cast<MessageListRowsModel*>(named<QListView>(main, "messageList")->model())->entries())
    if (const auto* message = entry.message(); message && message->subject == held) key = message->key;
  ASSERT_TRUE(key);
  loop.run([&] { return env->coordinator->fetchKeyedMessageBody(*key); });
  ASSERT_GT(nodeB.connectedPorts().count(dovecot.imapsPort()), 0u) << "Bob reached the server past Node B";
  ASSERT_GT(dovecot.openSessions(bob), 0) << dovecot.logText();

  // Rotation on, through Alice's account: Node A is the profile's active node, Bob's node is held back.
  const auto aliceID = accountIDOf(alice);
  loop.run([&] { return env->coordinator->updateAccountProxyBinding(aliceID, 600.0); });
  ASSERT_EQ(storedActiveNode(), "Node A");
  EXPECT_TRUE(runEventsFor(serverWait, [&] { return dovecot.openSessions(bob) == 0; }))
      << "Bob's sessions outlived the hold: " << dovecot.openSessions(bob) << " open on the server";
  const int signIns = dovecot.signIns(bob);
  const auto connections = nodeB.connectedPorts().count(dovecot.imapsPort());

  const std::string why = "Node “Node B” is not its profile's active node “Node A”";
  ASSERT_NO_FATAL_FAILURE(selectAccount(bob));
  ASSERT_TRUE(runEventsFor(serverWait, [&] { return accountRowHelp(bob).find(why) != std::string::npos; }))
      << accountRowHelp(bob);
  ASSERT_TRUE(runEventsFor(serverWait, [&] {
    return lists(held) &&
           std::holds_alternative<MailWorkspaceMessageListState::Loaded>(workspace().messageListState().value);
  }));
  LogCapture logs;
  ASSERT_NO_FATAL_FAILURE(openMessage(held));
  // The body shows once the conversation was loaded, so every read mark of this opening has been asked by now; the
  // state that lasts is the one with none in flight.
  auto* banner = named<QLabel>(main, "mutationBannerText");
  const auto rowShowsUnread = [&] {
    for (const auto& entry :
         qobject_cast<MessageListRowsModel*>(named<QListView>(main, "messageList")->model())->entries())
      if (const auto* message = entry.message(); message && message->subject == held) return message->isUnread;
    return false;
  };
  EXPECT_TRUE(runEventsFor(serverWait,
                           [&] {
                             return workspace().automaticReadTasks().empty() && banner && banner->isVisible() &&
                                    withoutBidiMarks(banner->text()).toStdString().find(why) != std::string::npos &&
                                    rowShowsUnread();
                           }))
      << "the reader says: " << (banner ? banner->text().toStdString() : "nothing")
      << "; the row shows it unread: " << rowShowsUnread();
  const auto lines = logs.lines();
  const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("message mutation failed operation=markRead") != std::string::npos;
  });
  EXPECT_EQ(refusals, 1) << "one opening asked the server to mark the message read " << refusals << " times";
  const auto& shown = workspace().selectedMessageItem();
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->summary.isRead) << "the list shows the held account's message as read";
  // The refusal shown is the change's end: a change that had reached the server would be on it by now.
  EXPECT_EQ(dovecot.signIns(bob), signIns) << "Bob signed in while held back";
  EXPECT_EQ(dovecot.openSessions(bob), 0);
  EXPECT_EQ(nodeB.connectedPorts().count(dovecot.imapsPort()), connections) << "Bob's node reached the server";

  const auto server = serverFolders(temp.path(), ca.caCertificatePath(), dovecot.imapsPort(), bob, dovecot.password());
  EXPECT_EQ(server.at("INBOX"), std::vector<std::string>{"\t" + held}) << "marked \\Seen on the server";
}

// A mail server that goes silent behind working nodes (its processes stopped: connections stay open, nothing comes
// back), on the real clock and with nobody clicking: the INBOX watches' round trips go unanswered, and every place
// that tells an account names the server, for the account the window shows as for the other, within the mail
// client's own time-outs (shortened here). Once the server runs again, both accounts carry mail again by themselves.
TEST_F(UserRoad, AMailServerSilentBehindWorkingNodesIsNamedForEveryAccountAndUsedAgainOnceItAnswers) {
  ASSERT_NO_FATAL_FAILURE(quit());
  mailTimeouts = {.connect = 3s, .watchRoundTrip = 2s, .watchAnswer = 2s};
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(addManualNode("Node A", nodeA.port()));
  ASSERT_NO_FATAL_FAILURE(addManualNode("Node B", nodeB.port()));
  ASSERT_NO_FATAL_FAILURE(addAccount(alice, "Node A"));
  ASSERT_NO_FATAL_FAILURE(addAccount(bob, "Node B"));
  ASSERT_NO_FATAL_FAILURE(selectAccount(alice));
  ASSERT_NO_FATAL_FAILURE(openMailbox("inbox"));
  ASSERT_TRUE(waitToList(figures));
  const auto says = [&](const std::string& address, const std::string& words) {
    return accountRowHelp(address).find(words) != std::string::npos;
  };
  const auto watched = [&] {
    const auto ids = loop.run([&] { return env->coordinator->stateSummary(); }).watchedAccountIDs;
    return ids.contains(accountIDOf(alice)) && ids.contains(accountIDOf(bob));
  };
  ASSERT_TRUE(runEventsFor(serverWait,
                           [&] {
                             return watched() && says(alice, "Up to date") && says(bob, "Up to date") &&
                                    toolbarStatus() == "Just synced";
                           }))
      << shownState() << "\nbob: " << accountRowHelp(bob);

  // The server's processes, the sessions' own among them, stopped where they stand.
  const auto server = processTree(dovecot.process().pid());
  for (const auto pid : server) ::kill(pid, SIGSTOP);  // one that ended meanwhile has nothing to stop
  // Well above a round trip with its answer's wait and a connect; a bound, never a pause.
  constexpr auto told = 30s;
  const std::string silentA = "The mail server imap.test does not answer through proxy “Node A”";
  const std::string silentB = "The mail server imap.test does not answer through proxy “Node B”";
  EXPECT_TRUE(runEventsFor(told,
                           [&] {
                             return says(alice, silentA) && toolbarStatus() == silentA && listStatus() == silentA &&
                                    says(bob, silentB);
                           }))
      << shownState() << "\nbob: " << accountRowHelp(bob);
  ASSERT_NO_FATAL_FAILURE(shoot("server-silent"));

  for (const auto pid : server) ::kill(pid, SIGCONT);
  EXPECT_TRUE(runEventsFor(serverWait,
                           [&] {
                             return says(alice, "Up to date") && toolbarStatus() == "Just synced" &&
                                    listStatus() == "Synced" && says(bob, "Up to date");
                           }))
      << shownState() << "\nbob: " << accountRowHelp(bob);
}

}  // namespace
}  // namespace tolvanic
