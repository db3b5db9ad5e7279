// Every interface language the string tables hold, on the composed application over an empty data folder: every
// window (the main window, settings, an account's browser, a new message, the account editor) opens and is saved as
// a PNG file per language for people to look at, right-to-left languages lay each out mirrored, and all but the
// account editor have a text for every key they look up.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <mutex>
#include <set>

#include "app/app_shell.h"
#include "app/bounded_shutdown.h"
#include "app/composition_root.h"
#include "store/in_memory_credential_store.h"
#include "ui/mainwindow/root_view.h"
#include "ui/messages/compose_view.h"
#include "support/temp_dir.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_web_engine_test_app.h"

namespace tolvanic {
namespace {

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

QImage capture(QWidget* window) {
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
  runPendingEvents();
  QTest::qWait(200);                // the first load of an empty workspace settles
  return window->grab().toImage();  // the window alone, whatever other windows cover
}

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

TEST(InterfaceLanguages, EveryWindowInEveryLanguageHasAllItsTextsAndRightToLeftIsMirrored) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs under xvfb-run";
  webEngineApp();
  TempDir temp;
  CompositionOptions options;
  options.makeCredentialStore = [](const std::string&) { return std::make_shared<InMemoryCredentialStore>(); };
  auto env = makeLiveEnvironment({temp.path() / "Tolvanic", "Tolvanic", {}}, options);
  GuiExecutorContext gui;
  auto defaults = std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
  const QString output = QStringLiteral(TOLVANIC_SCREENSHOT_DIR);
  QDir().mkpath(output);
  {
    AppShell shell(env, defaults, nullptr, &gui);
    std::vector<std::string> languages;
    for (const auto language : allAppLanguages()) {
      const std::string code(appLanguageCode(language));
      if (language != AppLanguage::system && shell.l10n().languageBundle(code)) languages.push_back(code);
    }
    ASSERT_GE(languages.size(), 2u) << "the string tables are not built in";
    auto missing = std::make_shared<MissingKeys>();
    setInterfaceTextSource(std::make_shared<RecordingSource>(shell.l10n(), missing));
    MainWindow* main = shell.scenes().openMainWindow();
    const auto account = Uuid::random();
    for (const auto& code : languages) {
      defaults->setString(kAppLanguageStorageKey, code);
      missing->take();
      shell.scenes().retranslate();
      struct Shown {
        const char* name;
        QWidget* window;
      };
      const auto shoot = [&](const char* name, QWidget* window) {
        const QImage image = capture(window);
        ASSERT_FALSE(image.isNull()) << name << " " << code;
        EXPECT_TRUE(image.save(output + "/language-" + name + "-" + QString::fromStdString(code) + ".png"));
        EXPECT_EQ(window->isRightToLeft(), shell.l10n().isRightToLeft()) << name << " " << code;
      };
      // English keys are their own English text.
      const auto untranslated = [&] {
        auto keys = missing->take();
        if (code == "en") std::erase_if(keys, [](const std::string& key) { return !writtenInChinese(key); });
        return keys;
      };
      shoot("main-window", main);
      shoot("settings-window", shell.scenes().showSettings());
      shoot("browser-window", shell.scenes().showBrowserWindow(account));
      // A new message, as the main window's compose button asks for it.
      emit main->findChild<InboxRootView*>()->composeRequested();
      runPendingEvents();
      auto* compose = main->findChild<ComposeView*>();
      ASSERT_NE(compose, nullptr) << code;
      shoot("compose", compose);
      compose->close();
      runPendingEvents();
      const auto keys = untranslated();
      EXPECT_TRUE(keys.empty()) << code << " has no text for:" << joined(keys);

      // The account editor is drawn too; its tables are still being written, so what they lack is listed rather
      // than failed.
      QWidget* editor = shell.scenes().showAccountEditor();
      shoot("account-editor", editor);
      if (const auto pending = untranslated(); !pending.empty())
        std::cout << code << ": the account editor has no text yet for " << pending.size()
                  << " keys:" << joined(pending) << "\n";
      // Left open, it would follow the next language and its misses would count against the other windows.
      editor->close();
      runPendingEvents();
    }
  }
  EXPECT_EQ(stopEnvironment(env), ShutdownOutcome::finished);
}

}  // namespace
}  // namespace tolvanic
