/*
 * Draws the browser runtime pane from a few state members: the manifest, the reinstall flag and
 * the log tail. Code that changes one of them calls render() afterwards, which replaces the whole
 * content widget instead of updating parts of it. Manifest reads, the reinstall and the identity
 * reset run as coroutines on the GUI executor. Those that write to the pane hold it through a
 * QPointer and test it after each wait, since the pane can be destroyed while they are suspended.
 */
#include "ui/settings/browser_runtime_settings_view.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "async/attempt.h"
#include "async/task.h"
#include "domain/deferred_localized_text.h"
#include "ui/proxies/proxy_form_support.h"
#include "ui/settings/settings_pane_parts.h"
#include "ui/settings/settings_sidebar_model.h"
#include "ui/support/elided_label.h"
#include "ui/support/l10n.h"
#include "ui/support/language_follower.h"
#include "ui/support/message_boxes.h"

namespace tolvanic {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Texts of the pane wrap within its column, as the diagnostics pane's do, instead of widening it.
QLabel* wrapping(QLabel* label) {
  label->setWordWrap(true);
  return label;
}

// A source of any length: cut in the middle, whole in its tooltip and accessible name.
QLabel* elided(const QString& text, QWidget* parent) {
  auto* label = new ElidedLabel(Qt::ElideMiddle, parent, true);
  label->setFullText(text);
  return label;
}

}  // namespace

void appendRuntimeLogLine(std::vector<std::string>& tail, std::string line) {
  tail.push_back(std::move(line));
  // The size test keeps end() - 40 from pointing before the first element. With 41 lines the range
  // to erase is just the oldest one.
  if (tail.size() > kRuntimeLogTailLines) tail.erase(tail.begin(), tail.end() - kRuntimeLogTailLines);
}

std::string formatRuntimeInstalledAt(Timestamp at, const std::string& localeIdentifier) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(localeIdentifier, status);
  // The factory hands over ownership of the format and can return null; the time is then written
  // in its internet form instead of a localized one.
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
  if (!format) return at.internetDateTimeText();
  icu::UnicodeString text;
  // ICU counts time in milliseconds since the epoch as a double, so 1700000000 seconds become
  // 1700000000000.0.
  format->format(static_cast<UDate>(at.unixSeconds() * 1000.0), text);
  std::string result;
  text.toUTF8String(result);
  return result;
}

BrowserRuntimeSettingsView::BrowserRuntimeSettingsView(std::shared_ptr<BrowserRuntimeManaging> runtime,
                                                       std::shared_ptr<BrowserSessionControlling> manager,
                                                       std::vector<MailAccount> accounts, GuiExecutor gui,
                                                       QWidget* parent)
    : QWidget(parent),
      runtime_(std::move(runtime)),
      manager_(std::move(manager)),
      accounts_(std::move(accounts)),
      gui_(gui) {
  setMinimumWidth(480);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* form = new QWidget;
  column_ = new QVBoxLayout(form);
  column_->setSpacing(16);
  outer->addWidget(makeInsetScrollArea(form, this));
  // The pane is drawn from its state; a language change draws it again in the new language.
  followLanguage(this, [this] { render(); });
}

void BrowserRuntimeSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  loadManifest();
}

void BrowserRuntimeSettingsView::loadManifest() {
  auto load = [self = QPointer(this), runtime = runtime_](CancellationToken) -> asio::awaitable<void> {
    auto manifest = co_await attempt(runtime->installedManifest());
    // The read may end after the pane is gone, so the pointer is tested before any member is
    // touched.
    if (!self) co_return;
    // A failed read clears the manifest just as a missing one does, so older facts do not stay on
    // screen.
    self->manifest_ = manifest.value ? *manifest.value : std::nullopt;
    self->render();
  };
  const CancellationToken never;
  manifestLoad_.emplace(spawn(gui_, never, std::move(load)));
}

void BrowserRuntimeSettingsView::reinstall() {
  // The flag goes up before render(), which then leaves out the reinstall button and disables the
  // reset buttons, so the pane offers no second start while this one runs.
  isReinstalling_ = true;
  logTail_.clear();
  render();
  // The body captures the runtime and executor by value and the pane only weakly. Together with
  // detach() this lets the installation go on without the pane.
  auto body = [self = QPointer(this), runtime = runtime_, gui = gui_](CancellationToken) -> asio::awaitable<void> {
    co_await runReinstall(self, runtime, gui);
  };
  const CancellationToken never;
  spawn(gui_, never, std::move(body)).detach("browser runtime reinstall");
}

// Static, so that no hidden this is used after the pane's end. It follows the log beside the
// installation, then stops the follower, lowers the flag and reads the manifest again.
asio::awaitable<void> BrowserRuntimeSettingsView::runReinstall(QPointer<BrowserRuntimeSettingsView> pane,
                                                               std::shared_ptr<BrowserRuntimeManaging> runtime,
                                                               GuiExecutor gui) {
  auto subscribed = co_await attempt(runtime->installProgress());
  std::optional<Task<void>> logTask;
  // Without a subscription the installation still runs; the pane then shows progress without log
  // lines.
  if (subscribed.value) {
    // The follower shares ownership of the stream, so the stream outlives this block for as long
    // as the follower's lambda exists.
    auto stream = std::make_shared<BrowserInstallProgressStream>(std::move(*subscribed.value));
    auto follow = [pane, stream](CancellationToken token) -> asio::awaitable<void> {
      while (auto report = co_await stream->next(token)) {
        const auto* log = std::get_if<BrowserInstallProgress::Log>(&report->value);
        // When the pane is gone the loop skips the report but keeps reading, so the stream is
        // still drained during the installation.
        if (!log || !pane) continue;
        appendRuntimeLogLine(pane->logTail_, log->text);
        pane->render();
      }
    };
    const CancellationToken never;
    logTask.emplace(spawn(gui, never, std::move(follow)));
  }
  auto install = runtime->installRuntime(true);  // named (g++ 12 rule)
  co_await attempt(std::move(install));
  // The follower ends by itself only when the stream does. Once the installation has returned,
  // cancelling stops it from waiting for further reports.
  if (logTask) logTask->cancel();
  logTask.reset();
  // This render brings the buttons back at once, with the old manifest still shown; the second
  // render below follows when the new manifest has been read.
  if (pane) {
    pane->isReinstalling_ = false;
    pane->render();
  }
  auto manifest = co_await attempt(runtime->installedManifest());
  // Tested again because the pane may have gone during the manifest read, after the earlier test
  // passed.
  if (!pane) co_return;
  pane->manifest_ = manifest.value ? *manifest.value : std::nullopt;
  pane->render();
}

void BrowserRuntimeSettingsView::requestReset(const MailAccount& account) {
  auto* box = openDestructiveConfirmation(
      this, L10n::text("Reset Browser Identity"),
      L10n::text("删除 %@ 的浏览器本地数据（Cookie/登录态）与指纹预设。该账号的邮件数据不受影响。",
                 {account.emailAddress}),
      L10n::text("Reset “%@”", {account.emailAddress}), [manager = manager_, gui = gui_, id = account.id] {
        if (!manager) return;
        auto erase = [manager, id](CancellationToken) -> asio::awaitable<void> {
          co_await attempt(manager->deleteBrowserData(id));
        };
        const CancellationToken never;
        spawn(gui, never, std::move(erase)).detach("browser identity reset");
      });
  box->setObjectName(QStringLiteral("settings.browserRuntime.resetConfirmation"));
  // A QPointer member, so resetConfirmation() turns null by itself once the box is deleted.
  confirmation_ = box;
}

void BrowserRuntimeSettingsView::render() {
  // A click on the reinstall button reaches this line while that button, a child of content_, is
  // still emitting its signal. The old content is therefore handed to retireWidget() and not
  // deleted here.
  if (content_) retireWidget(content_, this);
  content_ = new QWidget;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* runtimeBox = new QGroupBox(L10n::text("Browser Runtime"), content_);
  auto* runtimeColumn = new QVBoxLayout(runtimeBox);
  auto* facts = new QFormLayout;
  // A translated label above its value rather than push the pane wider than its column.
  facts->setRowWrapPolicy(QFormLayout::WrapLongRows);
  runtimeColumn->addLayout(facts);
  // An empty manifest stands for three cases: not read yet, none installed, and a read that
  // failed.
  if (!manifest_) {
    addPlainRow(facts, L10n::text("Status"), makePlainLabel(L10n::text("Not installed"), runtimeBox));
    runtimeColumn->addWidget(makeCaptionLabel(L10n::text("组件将在首次点击邮件链接时自动下载安装。"), runtimeBox));
  } else {
    addPlainRow(facts, L10n::text("Status"), makePlainLabel(L10n::text("Ready"), runtimeBox));
    addPlainRow(facts, L10n::text("Python"), wrapping(makePlainLabel(qs(manifest_->pythonVersion), runtimeBox)));
    addPlainRow(facts, L10n::text("Camoufox source"), elided(qs(manifest_->camoufoxSource), runtimeBox));
    addPlainRow(facts, L10n::text("Installed"),
                wrapping(makePlainLabel(
                    qs(formatRuntimeInstalledAt(manifest_->installedAt, interfaceTextSource()->locale().identifier)),
                    runtimeBox)));
  }
  if (!isReinstalling_) {
    auto* button = new QPushButton(L10n::text("Reinstall Components"), runtimeBox);
    button->setObjectName(QStringLiteral("settings.browserRuntime.reinstall"));
    connect(button, &QPushButton::clicked, this, &BrowserRuntimeSettingsView::reinstall);
    runtimeColumn->addWidget(button, 0, Qt::AlignLeading);
  } else {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* spinner = new QProgressBar(runtimeBox);
    // A range of 0 to 0 puts the bar in Qt's busy state, which shows activity without a
    // percentage.
    spinner->setRange(0, 0);
    spinner->setFixedSize(16, 16);
    spinner->setTextVisible(false);
    row->addWidget(spinner);
    row->addWidget(wrapping(makePlainLabel(L10n::text("Reinstalling…"), runtimeBox)), 1);
    row->addStretch();
    runtimeColumn->addLayout(row);
    // The log box appears with the first line, so a run without reports shows only the spinner
    // row.
    if (!logTail_.empty()) {
      auto* log = new QPlainTextEdit(runtimeBox);
      log->setObjectName(QStringLiteral("settings.browserRuntime.log"));
      log->setReadOnly(true);
      log->setFixedHeight(90);
      QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      mono.setPointSize(10);
      log->setFont(mono);
      QStringList shown;
      // Only the 8 newest lines of the tail are shown: 40 lines start at index 32, while 5 lines
      // start at the beginning, since going 8 back from their end would leave the vector.
      const auto first =
          logTail_.size() > kRuntimeLogShownLines ? logTail_.end() - kRuntimeLogShownLines : logTail_.begin();
      // The installer's own steps in the interface language, tool output as it came.
      for (auto line = first; line != logTail_.end(); ++line)
        shown << qs(DeferredLocalizedText::fromSerializedString(*line).displayText());
      log->setPlainText(shown.join(QLatin1Char('\n')));
      runtimeColumn->addWidget(log);
    }
  }
  column->addWidget(runtimeBox);

  if (manager_) {
    auto* identities = new QGroupBox(L10n::text("Browser Identities"), content_);
    identities->setObjectName(QStringLiteral("settings.browserRuntime.identities"));
    auto* list = new QVBoxLayout(identities);
    list->addWidget(makeCaptionLabel(
        L10n::text("每个账号的浏览器身份（Cookie、登录态、指纹）独立保存。重置后下次打开链接将生成全新身份。"),
        identities));
    for (const auto& account : accounts_) {
      auto* row = new QHBoxLayout;
      auto* texts = new QVBoxLayout;
      addAccountLines(texts, account, identities);
      row->addLayout(texts, 1);
      auto* reset = new QPushButton(L10n::text("Reset…"), identities);
      reset->setObjectName(QStringLiteral("settings.browserRuntime.reset"));
      markDestructive(reset);
      // Both changes of the flag are followed by render(), so the enabled state is set once here
      // and never updated in place.
      reset->setEnabled(!isReinstalling_);
      // The account is captured by value, so the handler holds its own copy and no reference to
      // the loop variable.
      connect(reset, &QPushButton::clicked, this, [this, account] { requestReset(account); });
      row->addWidget(reset);
      list->addLayout(row);
    }
    if (accounts_.empty()) list->addWidget(makeCaptionLabel(L10n::text("No email accounts."), identities));
    column->addWidget(identities);
  }
  column->addStretch();
  column_->addWidget(content_);
}

}  // namespace tolvanic
