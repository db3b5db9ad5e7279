#include "ui/settings/settings_window.h"

#include "ui/support/palette_follower.h"

#include <QEvent>
#include <QMetaObject>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QApplication>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "async/attempt.h"
#include "async/cancellation.h"
#include "async/task.h"
#include "common/error_description.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "coordinator_faces/mailbox_operation_failure_classification.h"
#include "diagnostics/tolvanic_logger.h"
#include "domain/mailbox_operation_failure.h"
#include "ui/proxies/manual_node_detail_view.h"
#include "ui/proxies/proxy_form_support.h"
#include "ui/proxies/proxy_profiles_update_observer.h"
#include "ui/proxies/rotation_settings_view.h"
#include "ui/proxies/subscription_detail_view.h"
#include "ui/settings/browser_runtime_settings_view.h"
#include "ui/settings/settings_pane_parts.h"
#include "ui/settings/settings_sidebar_model.h"
#include "ui/support/accessible_item_widgets.h"
#include "ui/support/bidi_text.h"
#include "ui/support/elided_label.h"
#include "ui/support/failure_reason.h"
#include "ui/support/l10n.h"
#include "ui/support/least_size_layout.h"
#include "ui/support/language_follower.h"
#include "ui/support/mail_palette.h"
#include "ui/support/message_boxes.h"
#include "ui/support/popover.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Account rows draw their own two lines and buttons in an index widget; the row paints only its highlight. Section
// headings are bold and node rows secondary, set here rather than on each item, so that thousands of rows cost
// nothing until they are drawn.
class SidebarDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.data(SettingsSidebarModel::connectionRole).toString().isEmpty()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem blank = option;
    initStyleOption(&blank, index);
    blank.text.clear();
    blank.widget->style()->drawControl(QStyle::CE_ItemViewItem, &blank, painter, blank.widget);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!index.data(SettingsSidebarModel::connectionRole).toString().isEmpty()) return {option.rect.width(), 44};
    // The height from the font alone, so that a row's height never depends on its text; the width is the text's.
    QStyleOptionViewItem styled = option;
    initStyleOption(&styled, index);
    const QFontMetrics metrics(styled.font);
    const int margin = 2 * (styled.widget ? styled.widget->style() : QApplication::style())
                               ->pixelMetric(QStyle::PM_FocusFrameHMargin, &styled, styled.widget) +
                       2;
    int width = metrics.horizontalAdvance(styled.text) + margin;
    if (styled.features & QStyleOptionViewItem::HasDecoration) width += styled.decorationSize.width() + margin;
    return {width, std::max(metrics.height() + 8, index.parent().isValid() ? 24 : 22)};
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // A name reads in its own direction: in a right-to-left window a cut Latin name keeps its "…" at its end.
    if (!index.data(SettingsSidebarModel::fixedTextRole).toBool()) option->text = bidiIsolated(option->text);
    if (!index.parent().isValid()) {
      option->font.setBold(true);
    } else if (index.data(SettingsSidebarModel::captionRole).toBool()) {
      option->palette.setColor(QPalette::Text, MailPalette::secondary(option->palette));
    }
  }
};

// The selected row as a wash of the accent under the ordinary text: an account row's own labels draw in the text
// colours, which the full highlight left at 3.22:1 (light) and 4.22:1 (dark).
// The sidebar asks for the width that shows its rows whole; the window opens with room for it.
class SidebarView final : public QTreeView {
 public:
  using QTreeView::QTreeView;
  void setWantedWidth(int width) {
    if (width == wanted_) return;
    wanted_ = width;
    updateGeometry();
  }
  int wantedWidth() const { return std::max(wanted_, minimumWidth()); }
  QSize sizeHint() const override { return {wantedWidth(), QTreeView::sizeHint().height()}; }

 private:
  int wanted_ = 0;
};

void tintSidebarSelection(QWidget* sidebar) {
  QPalette colors = sidebar->palette();
  const bool dark = colorSchemeOf(colors) == ColorScheme::dark;
  const QColor window = colors.color(QPalette::Window);
  const QColor accent = MailPalette::accent();
  const double a = dark ? 0.30 : 0.14;
  const QColor wash = QColor::fromRgbF(static_cast<float>(accent.redF() * a + window.redF() * (1 - a)),
                                       static_cast<float>(accent.greenF() * a + window.greenF() * (1 - a)),
                                       static_cast<float>(accent.blueF() * a + window.blueF() * (1 - a)));
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    colors.setColor(group, QPalette::Highlight, wash);
    colors.setColor(group, QPalette::HighlightedText, colors.color(group, QPalette::WindowText));
  }
  if (colors == sidebar->palette()) return;  // set again, it would be a change of its own
  sidebar->setPalette(colors);
}

// A latency test of the profile as stored now, not of the copy the pane was built with.
asio::awaitable<NodePingResult> measureStoredNode(QPointer<ProxyProfileListViewModel> proxyVM, Uuid profileID,
                                                  std::string node) {
  if (!proxyVM) throw CancellationError();
  co_return co_await proxyVM->measureNodeLatency(profileID, std::move(node));
}

QWidget* nodeDetail(const ImportedProxyNode& node) {
  auto* pane = new QWidget;
  pane->setObjectName(QStringLiteral("settings.detail.node"));
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  auto* name = makePlainLabel(qs(node.name), pane);
  QFont font = name->font();
  font.setPointSizeF(font.pointSizeF() * 1.35);
  name->setFont(font);
  column->addWidget(name);
  column->addWidget(showLocalizedText(makePlainLabel({}, pane), "Type: %@", {node.type}));
  auto* note = showLocalizedText(makePlainLabel({}, pane),
                                 "Managed by subscription. Edit the subscription URL to change nodes.");
  note->setWordWrap(true);
  useSecondaryColor(note);
  column->addWidget(note);
  column->addStretch();
  return pane;
}

// A tool button that opens its menu at once and draws no arrow for it: the plus alone says it opens the add menu.
// Drawn by the window's own style, so it follows the palette as every other button does (a style sheet that hid the
// arrow drew it as a light square in the dark appearance).
class AddMenuButton final : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
  }
};

}  // namespace

std::string clashImportProfileName(const std::filesystem::path& file) {
  const auto name = QFileInfo(QString::fromStdString(file.filename().string())).completeBaseName().toStdString();
  return name.empty() ? L10n::localized("Imported Clash Profile") : name;
}

std::string profileDeletionMessage(const ProxyProfile& profile, const std::vector<MailAccount>& accounts) {
  std::string message = L10n::localized("Delete “%@”? This cannot be undone.", {profile.name});
  std::vector<std::string> affected;
  for (const auto& account : accounts)
    if (account.proxyBinding && account.proxyBinding->profileID == profile.id) affected.push_back(account.emailAddress);
  if (affected.empty()) return message;
  message += "\n\n";
  message += L10n::localized(
      "Affected account count: %lld. Mail syncing will stop for every account listed below until it is rebound:",
      {static_cast<std::int64_t>(affected.size())});
  message += "\n";
  for (std::size_t i = 0; i < affected.size(); ++i) message += (i ? "\n" : "") + affected[i];
  return message;
}

SettingsWindow::SettingsWindow(SettingsWindowServices services, GuiExecutor gui, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), gui_(gui) {
  setObjectName(QStringLiteral("settings"));
  followLanguage(this, [this] { setWindowTitle(L10n::text("Settings")); });
  auto* split = split_ = new QSplitter(Qt::Horizontal, this);
  // A divider the user placed stays where it is.
  connect(split, &QSplitter::splitterMoved, this, [this] { dividerMoved_ = true; });
  layOutAtLeast(this, split, {kMinimumWidth, kMinimumHeight});

  auto* side = new QWidget(split);
  auto* sideColumn = new QVBoxLayout(side);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  sideColumn->setSpacing(0);
  auto* toolbar = new QHBoxLayout;
  toolbar->setContentsMargins(6, 6, 6, 6);
  auto* add = new AddMenuButton(side);
  add->setObjectName(QStringLiteral("settings.add"));
  add->setIcon(symbolIcon("plus", palette().color(QPalette::WindowText), 16));
  add->setPopupMode(QToolButton::InstantPopup);
  add->setAutoRaise(true);
  // A screen reader has no plus to read: the button says in words what it does.
  followLanguage(add, [add] {
    add->setAccessibleName(L10n::text("Add"));
    add->setToolTip(L10n::text("Add"));
  });
  auto* menu = new QMenu(add);
  auto addItem = [&](const char* key, std::function<void()> action) {
    showLocalizedText(menu->addAction(QString(), this, std::move(action)), key);
  };
  addItem("Add Clash Subscription", [this] { setSelection(SettingsSidebarItem::newSubscription()); });
  addItem("Import Clash YAML File…", [this] { chooseClashFile(); });
  addItem("Add Manual SOCKS Node", [this] { setSelection(SettingsSidebarItem::newManualNode()); });
  menu->addSeparator();
  addItem("Add Email Account", [this] { addEmailAccount(); });
  add->setMenu(menu);
  toolbar->addStretch();
  toolbar->addWidget(add);
  sideColumn->addLayout(toolbar);

  model_ = new SettingsSidebarModel(this);
  sidebar_ = new SidebarView(side);
  sidebar_->setObjectName(QStringLiteral("settings.sidebar"));
  sidebar_->setModel(model_);
  sidebar_->setHeaderHidden(true);
  sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
  // After a switch of the appearance, once the sidebar has the new window and text colours.
  followPalette(sidebar_, [this] { tintSidebarSelection(sidebar_); });
  sidebar_->setItemDelegate(new SidebarDelegate(sidebar_));
  sidebar_->setContextMenuPolicy(Qt::CustomContextMenu);
  sidebar_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // An account row's rotation buttons are reached by a screen reader too.
  exposeItemWidgets(sidebar_);
  sideColumn->addWidget(sidebar_);
  connect(sidebar_, &QWidget::customContextMenuRequested, this, &SettingsWindow::showSidebarMenu);
  const auto remember = [this](const QModelIndex& index, bool open) {
    if (restoringExpansion_) return;
    const auto key = model_->expansionKey(index);
    if (open == startsOpen(key))
      toggledRows_.erase(key);
    else
      toggledRows_.insert(key);
  };
  connect(sidebar_, &QTreeView::collapsed, this, [remember](const QModelIndex& index) { remember(index, false); });
  connect(sidebar_, &QTreeView::expanded, this, [remember](const QModelIndex& index) { remember(index, true); });
  // A profile's node rows are built when its row opens, before the view next lays itself out.
  connect(sidebar_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    if (model_->canFetchMore(index)) model_->fetchMore(index);
  });
  connect(sidebar_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (syncingSidebar_) return;
    if (auto item = model_->itemAt(current)) setSelection(*item);
  });

  auto* detail = new QWidget(split);
  detailColumn_ = new QVBoxLayout(detail);
  detailColumn_->setContentsMargins(0, 0, 0, 0);
  split->addWidget(side);
  split->addWidget(detail);
  split->setStretchFactor(1, 1);
  split->setSizes({290, 610});

  if (services_.proxyVM) {
    profilesObserver_ = new ProxyProfilesUpdateObserver(services_.proxyVM, notifications(), this);
    connect(services_.proxyVM, &ProxyProfileListViewModel::profilesChanged, this, [this] {
      rebuildSidebar();
      refreshDetail();
    });
    connect(services_.proxyVM, &ProxyProfileListViewModel::isDownloadingChanged, this, &SettingsWindow::refreshDetail);
    connect(services_.proxyVM, &ProxyProfileListViewModel::errorMessageChanged, this, &SettingsWindow::showErrorAlert);
  }
  if (services_.selection)
    connect(services_.selection, &SettingsSelection::changed, this, &SettingsWindow::selectionChanged);
  // An account saved or removed elsewhere (the main window's editor, the coordinator) shows here at once; the
  // window's own announcements follow a reload of its own.
  accountsObservation_ = notifications().addObserver(
      std::string(accountsDidUpdateNotification),
      [self = QPointer(this), announcing = announcingAccounts_](const Notification&) {
        if (*announcing) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
              if (self)
                self->launch([coordinator = self->services_.coordinator](
                                 QPointer<SettingsWindow> window) { return reloadAccounts(window, coordinator); },
                             "settings accounts update");
            },
            Qt::QueuedConnection);
      });

  rebuildSidebar();
  refreshDetail();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::changeEvent(QEvent* event) {
  // The fixed texts follow on their own; the sidebar's rows keep their place, selection and expansion and only
  // their fixed texts change, so that thousands of node rows are not built again.
  if (event->type() == QEvent::LanguageChange) {
    model_->retranslate();
    placeAccountRows();
    fitSidebarToTitles();
  }
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) fitSidebarToTitles();
  if (event->type() == QEvent::PaletteChange) {
    // Symbols and the account rows' own colours were taken from the palette before.
    colorSidebarSymbols();
    placeAccountRows();
  }
}

NotificationCenter& SettingsWindow::notifications() const {
  return services_.notifications ? *services_.notifications : NotificationCenter::defaultCenter();
}

std::optional<SettingsSidebarItem> SettingsWindow::selection() const {
  return services_.selection ? services_.selection->value() : fallbackSelection_;
}

void SettingsWindow::setSelection(std::optional<SettingsSidebarItem> item) {
  if (services_.selection) {
    services_.selection->set(std::move(item));  // signals the change
    return;
  }
  if (item == fallbackSelection_) return;
  fallbackSelection_ = std::move(item);
  selectionChanged();
}

void SettingsWindow::launch(std::function<asio::awaitable<void>(QPointer<SettingsWindow>)> body, const char* label) {
  auto task = [self = QPointer(this), body = std::move(body)](CancellationToken) -> asio::awaitable<void> {
    co_await body(self);
  };
  const CancellationToken never;
  spawn(gui_, never, std::move(task)).detach(label);
}

void SettingsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  giveSidebarItsWidth();
  if (!loaded_) load();
}

void SettingsWindow::load() {
  loaded_ = true;
  launch(
      [proxyVM = services_.proxyVM, coordinator = services_.coordinator](auto self) -> asio::awaitable<void> {
        if (proxyVM) co_await proxyVM->loadProfiles();
        // The pane was built from the list as it stood before this opening; what is stored now replaces it.
        if (self) self->rebuildStaleProfilePane();
        if (self) co_await reloadAccounts(self, coordinator);
        // Opened on an account item kept from before: its editor, as if it had just been chosen (choosing the
        // selected row again changes nothing).
        if (self && !self->accountEditor_) {
          self->buildAccountEditorForSelection();
          self->refreshDetail();
        }
      },
      "settings load");
}

asio::awaitable<void> SettingsWindow::reloadAccounts(QPointer<SettingsWindow> window,
                                                     std::shared_ptr<PrototypeCoordinating> coordinator) {
  auto loaded = co_await attempt(coordinator->loadAccounts());
  if (!window) co_return;
  window->accounts_ = loaded.value ? std::move(*loaded.value) : std::vector<MailAccount>{};
  window->rebuildSidebar();
  window->refreshDetail();
}

void SettingsWindow::selectionChanged() {
  buildAccountEditorForSelection();
  syncSidebarSelection();
  refreshDetail();
}

void SettingsWindow::buildAccountEditorForSelection() {
  const auto item = selection();
  if (item) {
    if (auto* account = item->as<settings_item::Account>()) {
      if (accountEditor_ && accountEditor_->isNewAccountItem && accountEditor_->accountID == account->id) {
        // The blank form has just saved this account: it stays, mid-save, as the account's editor.
        accountEditor_->isNewAccountItem = false;
        for (const auto& candidate : accounts_)
          if (candidate.id == account->id) accountEditor_->account = candidate;
        return;
      }
      AccountEditorRequest request;
      for (const auto& candidate : accounts_) {
        if (candidate.id == account->id) {
          request.account = candidate;
          break;
        }
      }
      request.accountID = request.account ? request.account->id : Uuid::random();
      accountEditor_ = std::move(request);
      ++accountEditorGeneration_;
    } else if (item->as<settings_item::NewAccount>()) {
      launch(
          [](QPointer<SettingsWindow> self) -> asio::awaitable<void> {
            if (!self) co_return;
            AccountEditorRequest request;
            request.accountID = Uuid::random();
            request.isNewAccountItem = true;
            self->accountEditor_ = std::move(request);
            ++self->accountEditorGeneration_;
            self->refreshDetail();
            co_return;
          },
          "settings new account editor");
    }
  }
}

void SettingsWindow::rebuildSidebar() {
  const std::vector<ProxyProfile> none;
  const auto& profiles = services_.proxyVM ? services_.proxyVM->profiles() : none;
  syncingSidebar_ = true;
  model_->rebuild(profiles, accounts_, services_.browserRuntime != nullptr);
  syncingSidebar_ = false;
  placeAccountRows();
  colorSidebarSymbols();
  restoreExpansion();
  syncSidebarSelection();
  fitSidebarToTitles();
}

void SettingsWindow::fitSidebarToTitles() {
  // Sections, groups and the rows of General and Diagnostics: what the names of profiles, nodes and accounts may
  // be, of any length, is cut with "…" instead. Only fixed rows are walked into, never a profile's nodes.
  int widest = 0;
  const int step = sidebar_->indentation();
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int indent) {
    for (int row = 0; row < model_->rowCount(parent); ++row) {
      const auto index = model_->index(row, 0, parent);
      if (!index.data(SettingsSidebarModel::fixedTextRole).toBool()) continue;
      widest = std::max(widest, indent + sidebar_->sizeHintForIndex(index).width());
      walk(index, indent + step);
    }
  };
  walk({}, sidebar_->rootIsDecorated() ? step : 0);
  // The frame each side, and the scroll bar that shows once the rows outgrow the sidebar's height.
  const int scrollBar = sidebar_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sidebar_);
  const int around = 2 * sidebar_->frameWidth() + scrollBar;
  sidebar_->setMinimumWidth(widest + around);

  // The fixed rows and the account rows whole (they draw their lines in widgets of their own), an address longer
  // than 32 average characters still cut; profile and node names of any length are cut as before.
  const int bound = sidebar_->fontMetrics().averageCharWidth() * 32;
  int wanted = 0;
  std::function<void(const QModelIndex&, int)> walkAll = [&](const QModelIndex& parent, int indent) {
    for (int row = 0; row < model_->rowCount(parent); ++row) {
      const auto index = model_->index(row, 0, parent);
      const QWidget* widget = sidebar_->indexWidget(index);
      const bool fixed = index.data(SettingsSidebarModel::fixedTextRole).toBool();
      if (widget) {
        // An address of up to 32 letters whole, however wide the font draws them; a longer one within that bound.
        const auto* address = widget->findChild<const ElidedLabel*>(QStringLiteral("settings.account.address"));
        const bool whole = address && address->fullText().size() <= 32;
        wanted = std::max(wanted,
                          indent + (whole ? widget->sizeHint().width() : std::min(widget->sizeHint().width(), bound)));
      }
      if (fixed) wanted = std::max(wanted, indent + sidebar_->sizeHintForIndex(index).width());
      if (fixed) walkAll(index, indent + step);
    }
  };
  walkAll({}, sidebar_->rootIsDecorated() ? step : 0);
  static_cast<SidebarView*>(sidebar_)->setWantedWidth(wanted + around);
  giveSidebarItsWidth();
}

void SettingsWindow::giveSidebarItsWidth() {
  if (!isVisible() || dividerMoved_) return;
  const auto sizes = split_->sizes();
  if (sizes.size() != 2) return;
  const int wanted = static_cast<SidebarView*>(sidebar_)->wantedWidth();
  if (sizes[0] >= wanted) return;
  QWidget* detail = split_->widget(1);
  const int total = sizes[0] + sizes[1];
  // The detail keeps the width its pane asks for.
  const int detailWidth =
      std::max({detail->sizeHint().width(), detail->minimumSizeHint().width(), detail->minimumWidth()});
  const int side = std::max(sizes[0], std::min(wanted, total - detailWidth));
  if (side > sizes[0]) split_->setSizes({side, total - side});
  // The window grows by what the detail cannot give, once for each wider need, as far as the screen allows; the
  // resize comes back here to hand the room to the sidebar.
  const int need = wanted + detailWidth;
  qWarning("GIVE sizes=%d,%d wanted=%d detail=%d side=%d need=%d grown=%d win=%d", sizes[0], sizes[1], wanted,
           detailWidth, side, need, grownFor_, width());  // a page that needs a wider detail needs the window wider too
  if (side >= wanted || need <= grownFor_ || isMaximized() || isFullScreen()) return;
  grownFor_ = need;
  int room = wanted - side;
  if (const QScreen* display = screen()) {
    room = std::min(room, display->availableGeometry().width() - frameGeometry().width());
  }
  if (room > 0) resize(width() + room, height());
}

void SettingsWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  giveSidebarItsWidth();
}

void SettingsWindow::colorSidebarSymbols() {
  const auto iconColor = palette().color(QPalette::WindowText);
  if (auto* add = findChild<QToolButton*>(QStringLiteral("settings.add")))
    add->setIcon(symbolIcon("plus", iconColor, 16));
  const std::pair<SettingsSidebarItem, const char*> icons[] = {
      {SettingsSidebarItem::appearance(), "paintbrush"},
      {SettingsSidebarItem::language(), "globe"},
      {SettingsSidebarItem::diagnostics(), "stethoscope"},
      {SettingsSidebarItem::browserRuntime(), "shield.lefthalf.filled"}};
  // On the selected row the symbol takes the highlighted text's colour, as its text does.
  const auto selectedColor = palette().color(QPalette::HighlightedText);
  for (const auto& [item, name] : icons) {
    const auto index = model_->rowFor(item);
    if (!index.isValid()) continue;
    auto icon = symbolIcon(name, iconColor, 16);
    for (const qreal ratio : {1.0, 2.0}) icon.addPixmap(symbolPixmap(name, selectedColor, 16, ratio), QIcon::Selected);
    model_->itemFromIndex(index)->setIcon(icon);
  }
}

void SettingsWindow::placeAccountRows() {
  for (const auto& account : accounts_) {
    const auto index = model_->rowFor(SettingsSidebarItem::account(account.id));
    if (index.isValid()) sidebar_->setIndexWidget(index, accountRowWidget(account));
  }
}

bool SettingsWindow::startsOpen(const QString& expansionKey) {
  // A subscription may list thousands of nodes: open, they would bury the accounts and everything below them.
  return !expansionKey.startsWith(QStringLiteral("subscription:"));
}

void SettingsWindow::restoreExpansion() {
  // Every row with children is as it starts unless the user changed it; the rows are new, their keys are not.
  restoringExpansion_ = true;
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int row = 0; row < model_->rowCount(parent); ++row) {
      const auto index = model_->index(row, 0, parent);
      if (!model_->hasChildren(index)) continue;
      const auto key = model_->expansionKey(index);
      sidebar_->setExpanded(index, startsOpen(key) != toggledRows_.contains(key));
      walk(index);
    }
  };
  walk({});
  restoringExpansion_ = false;
}

QWidget* SettingsWindow::accountRowWidget(const MailAccount& account) {
  auto* row = new QWidget;
  row->setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(2, 2, 4, 2);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addStretch();  // the two lines stay together in the middle of the row
  // Addresses and node names of any length: cut with "…" to the sidebar's width, whole in the tooltip and the name
  // a screen reader speaks.
  addAccountLines(texts, account, row, QStringLiteral("settings.account.address"));
  texts->addStretch();
  layout->addLayout(texts, 1);
  if (account.proxyBinding) {
    const auto color = MailPalette::secondary(palette());
    // Only while the profile rotates: with rotation off every account connects through its own node, and a switch
    // by hand would give the profile an active node and hold the others back. A manual node is a single exit with
    // nothing to switch to, and its popover says so. The row follows the profiles as they are reloaded.
    const auto bound = services_.proxyVM ? services_.proxyVM->profile(account.proxyBinding->profileID) : std::nullopt;
    if (bound && RotationSettingsViewModel::isRotationOn(*bound)) {
      auto* rotate = new QToolButton(row);
      rotate->setObjectName(QStringLiteral("settings.account.rotateNow"));
      rotate->setAutoRaise(true);
      rotate->setIcon(symbolIcon("arrow.triangle.2.circlepath", color, 14));
      rotate->setToolTip(L10n::text("Switch subscription's active node now"));
      rotate->setAccessibleName(
          withoutBidiMarks(L10n::text("Switch the active node now for %@", {account.emailAddress})));
      connect(rotate, &QToolButton::clicked, this, [this, id = account.id] { rotateAccountNode(id); });
      layout->addWidget(rotate);
    }
    auto* timer = new QToolButton(row);
    timer->setObjectName(QStringLiteral("settings.account.rotationSettings"));
    timer->setAutoRaise(true);
    timer->setIcon(symbolIcon("timer", color, 14));
    timer->setToolTip(L10n::text("Node Rotation Settings"));
    // Every bound account's row has one: the name says whose, as the row around it does to the eye.
    timer->setAccessibleName(withoutBidiMarks(L10n::text("Node Rotation Settings for %@", {account.emailAddress})));
    connect(timer, &QToolButton::clicked, this, [this, account] { showRotationSettings(account); });
    layout->addWidget(timer);
  }
  return row;
}

void SettingsWindow::syncSidebarSelection() {
  syncingSidebar_ = true;
  const auto item = selection();
  const auto index = item ? model_->rowFor(*item) : QModelIndex();
  if (index.isValid()) {
    sidebar_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  } else {
    sidebar_->selectionModel()->clearSelection();
    sidebar_->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
  }
  syncingSidebar_ = false;
}

void SettingsWindow::refreshDetail() {
  const std::vector<ProxyProfile> none;
  const auto& profiles = services_.proxyVM ? services_.proxyVM->profiles() : none;
  auto pane = settingsPaneFor(selection(), {profiles, accountEditor_.has_value(), services_.browserRuntime != nullptr});
  const auto key = paneKey(pane);
  const bool isAccount = pane.kind == SettingsPaneKind::accountEditor || pane.kind == SettingsPaneKind::newAccount;
  const bool sameEditor = !isAccount || shownEditorGeneration_ == accountEditorGeneration_;
  const bool isRefreshing = services_.proxyVM && services_.proxyVM->isDownloading();
  const auto showsAccountEditor = [](SettingsPaneKind kind) {
    return kind == SettingsPaneKind::accountEditor || kind == SettingsPaneKind::newAccount;
  };
  if (pane_ && isAccount && showsAccountEditor(shown_.kind) && sameEditor) {
    shown_ = key;  // the same editor under the item of the account it saved
    return;
  }
  if (pane_ && key == shown_ && sameEditor) {
    // The same object again: push only what is shown of it, keep the typed texts.
    if (auto* subscription = qobject_cast<SubscriptionDetailView*>(pane_)) {
      // The pane's copy is not needed after this: hand it over rather than copy every node again.
      if (pane.profile) subscription->setProfile(std::move(pane.profile));
      subscription->setRefreshing(isRefreshing);
    } else if (auto* manual = qobject_cast<ManualNodeDetailView*>(pane_); manual && pane.profile) {
      manual->setProfile(std::move(*pane.profile));
    }
    return;
  }
  if (pane_) retireWidget(pane_, this);
  pane_ = buildPane(pane);
  detailColumn_->addWidget(pane_);
  shown_ = key;
  shownProfile_ = pane.profile;
  shownEditorGeneration_ = accountEditorGeneration_;
}

void SettingsWindow::rebuildStaleProfilePane() {
  if (!pane_ || !shownProfile_ || !services_.proxyVM) return;
  if (services_.proxyVM->profile(shownProfile_->id) == shownProfile_) return;
  shown_ = {};
  refreshDetail();
}

QWidget* SettingsWindow::buildPane(const SettingsPane& pane) {
  using K = SettingsPaneKind;
  const bool isRefreshing = services_.proxyVM && services_.proxyVM->isDownloading();
  auto profileCallbacks = [this](const ProxyProfile& profile) {
    SubscriptionDetailView::Callbacks callbacks;
    callbacks.onSave = [this](ProxyProfile edited) { saveEditedProfile(std::move(edited), std::nullopt); };
    callbacks.onRefresh = [this, profile] { refreshProfile(profile); };
    callbacks.onDelete = [this, profile] { requestProfileDeletion(profile); };
    callbacks.onTestLatency = [proxyVM = services_.proxyVM, id = profile.id](std::string node) {
      return measureStoredNode(proxyVM, id, std::move(node));
    };
    return callbacks;
  };
  QWidget* built = nullptr;
  switch (pane.kind) {
    case K::prompt: {
      auto* holder = new QWidget;
      auto* layout = new QVBoxLayout(holder);
      auto* prompt = showLocalizedText(makePlainLabel({}, holder), "Select an item from the sidebar");
      prompt->setObjectName(QStringLiteral("settings.detail.prompt"));
      useSecondaryColor(prompt);
      layout->addWidget(prompt, 0, Qt::AlignCenter);
      built = holder;
      break;
    }
    case K::blank:
      built = new QWidget;
      break;
    case K::subscription:
      built = new SubscriptionDetailView(pane.profile, profileCallbacks(*pane.profile), isRefreshing, gui_);
      break;
    case K::newSubscription: {
      SubscriptionDetailView::Callbacks callbacks;
      callbacks.onSave = [this](ProxyProfile form) { addSubscriptionFromForm(std::move(form)); };
      callbacks.onRefresh = [] {};
      callbacks.onDelete = [] {};
      built = new SubscriptionDetailView(std::nullopt, std::move(callbacks), isRefreshing, gui_);
      break;
    }
    case K::nodeDetail:
      built = nodeDetail(*pane.node);
      break;
    case K::manualNode: {
      const auto profile = *pane.profile;
      built = new ManualNodeDetailView(
          profile,
          [this](ProxyProfile edited, std::optional<std::string> password) {
            saveEditedProfile(std::move(edited), std::move(password));
          },
          [this, profile] { requestProfileDeletion(profile); });
      break;
    }
    case K::newManualNode:
      built = new ManualNodeDetailView(
          std::nullopt,
          [this](ProxyProfile form, std::optional<std::string> password) {
            createManualNode(std::move(form), std::move(password));
          },
          [] {});
      break;
    case K::accountEditor:
    case K::newAccount: {
      auto request = *accountEditor_;
      request.profiles = services_.proxyVM ? services_.proxyVM->profiles() : std::vector<ProxyProfile>{};
      request.onSaved = [self = QPointer(this), id = request.accountID,
                         isNew = pane.kind == K::newAccount]() -> asio::awaitable<void> {
        if (self) co_await self->reloadAccountsAndNotify();
        if (isNew && self) self->selectSavedNewAccount(id);
      };
      const auto selected = selection();
      const auto* account = selected ? selected->as<settings_item::Account>() : nullptr;
      if (pane.kind == K::accountEditor && account) request.onDelete = [this, id = account->id] { deleteAccount(id); };
      request.onEditExisting = [this](Uuid id) { reloadAccountsAndSelect(id); };
      built = services_.accountEditor ? services_.accountEditor(request) : nullptr;
      if (!built) built = new QWidget;
      break;
    }
    case K::appearance:
      built = new AppearanceSettingsView(services_.appearance);
      break;
    case K::language:
      if (services_.language.get)
        built = new LanguageSettingsView(services_.language);
      else
        built = new QWidget;
      break;
    case K::diagnostics:
      built = services_.diagnostics ? services_.diagnostics() : nullptr;
      if (!built) built = new QWidget;
      built->setObjectName(QStringLiteral("settings.detail.diagnostics"));
      break;
    case K::browserRuntime:
      built = new BrowserRuntimeSettingsView(services_.browserRuntime, services_.browserManager, accounts_, gui_);
      break;
  }
  return built;
}

// --- actions ---------------------------------------------------------------------------------------------------

void SettingsWindow::saveEditedProfile(ProxyProfile profile, std::optional<std::string> typedPassword) {
  if (!services_.proxyVM) return;
  services_.proxyVM->launch(
      [profile = std::move(profile), typedPassword = std::move(typedPassword)](ProxyProfileListViewModel& model) {
        return model.updateProfile(profile, typedPassword);
      });
}

void SettingsWindow::addSubscriptionFromForm(ProxyProfile profile) {
  const auto* subscription = std::get_if<ProxySource::ClashSubscription>(&profile.source.value);
  if (!subscription || !services_.proxyVM) return;
  // Once saved, the form becomes the new profile's editor, selected in the sidebar.
  launch(
      [proxyVM = services_.proxyVM, name = profile.name,
       url = subscription->urlString](QPointer<SettingsWindow> self) -> asio::awaitable<void> {
        if (!proxyVM) co_return;
        const auto id = co_await proxyVM->addSubscription(name, url);
        if (id && self && self->selection() == SettingsSidebarItem::newSubscription())
          self->setSelection(SettingsSidebarItem::subscription(*id));
      },
      "settings subscription creation");
}

void SettingsWindow::createManualNode(ProxyProfile profile, std::optional<std::string> typedPassword) {
  const auto* settings = profile.source.manualSettings();
  if (!settings || !services_.proxyVM) return;
  // Once saved, the form becomes the new node's editor, selected in the sidebar.
  launch(
      [proxyVM = services_.proxyVM, name = profile.name, settings = *settings,
       password = std::move(typedPassword)](QPointer<SettingsWindow> self) -> asio::awaitable<void> {
        if (!proxyVM) co_return;
        const auto id =
            co_await proxyVM->addManualNode(name, settings.host, settings.port, settings.username, password);
        if (id && self && self->selection() == SettingsSidebarItem::newManualNode())
          self->setSelection(SettingsSidebarItem::manualNode(*id));
      },
      "settings manual node creation");
}

ProxyProfile SettingsWindow::listedProfile(ProxyProfile kept) const {
  if (services_.proxyVM)
    if (auto listed = services_.proxyVM->profile(kept.id)) return std::move(*listed);
  return kept;
}

void SettingsWindow::refreshProfile(ProxyProfile profile) {
  if (!services_.proxyVM) return;
  profile = listedProfile(std::move(profile));
  if (profile.source.isManual()) return;
  const bool isFile = std::holds_alternative<ProxySource::ClashFile>(profile.source.value);
  services_.proxyVM->launch([profile = std::move(profile), isFile](ProxyProfileListViewModel& model) {
    return isFile ? model.reloadClashFile(profile) : model.refreshSubscription(profile);
  });
}

void SettingsWindow::requestProfileDeletion(ProxyProfile profile) {
  profile = listedProfile(std::move(profile));
  pendingDeletion_ = profile;
  auto* box = openDestructiveConfirmation(
      this, L10n::text("Delete Proxy Profile"), qs(profileDeletionMessage(profile, accounts_)), L10n::text("Delete"),
      [this, profile] {
        auto proxyVM = services_.proxyVM;
        launch(
            [proxyVM, id = profile.id](QPointer<SettingsWindow> self) -> asio::awaitable<void> {
              if (proxyVM) co_await proxyVM->deleteProfile(id);
              if (!self) co_return;
              const auto selected = self->selection();
              if (selected && selected->profileID() == id) self->setSelection(std::nullopt);
            },
            "settings profile deletion");
      });
  box->setObjectName(QStringLiteral("settings.deletionConfirmation"));
  connect(box, &QMessageBox::finished, this, [this] { pendingDeletion_.reset(); });
  confirmation_ = box;
}

void SettingsWindow::showErrorAlert() {
  if (!services_.proxyVM || !services_.proxyVM->errorMessage()) return;
  const auto& message = *services_.proxyVM->errorMessage();
  if (!errorAlert_) {
    openErrorAlert(message);
    return;
  }
  // A failure that arrives while another is shown waits for it: closing the alert clears the model's message.
  if (message != shownError_ && (waitingErrors_.empty() || waitingErrors_.back() != message))
    waitingErrors_.push_back(message);
}

void SettingsWindow::openErrorAlert(const std::string& message) {
  shownError_ = message;
  auto* box = openWarningAlert(this, L10n::text("Proxy Profile Error"), qs(message));
  box->setObjectName(QStringLiteral("settings.errorAlert"));
  connect(box, &QMessageBox::finished, this, [this] {
    errorAlert_ = nullptr;
    if (services_.proxyVM) services_.proxyVM->setErrorMessage(std::nullopt);
    if (waitingErrors_.empty()) return;
    const auto next = std::move(waitingErrors_.front());
    waitingErrors_.pop_front();
    openErrorAlert(next);
  });
  errorAlert_ = box;
}

void SettingsWindow::chooseClashFile() {
  if (fileChooser_) return;
  auto* chooser = new QFileDialog(this, L10n::text("Import Clash YAML File…"));
  chooser->setObjectName(QStringLiteral("settings.clashFileChooser"));
  chooser->setFileMode(QFileDialog::ExistingFile);
  chooser->setNameFilter(QStringLiteral("Clash YAML (*.yaml *.yml)"));
  chooser->setWindowModality(Qt::WindowModal);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  connect(chooser, &QFileDialog::fileSelected, this,
          [this](const QString& file) { importClashFile(std::filesystem::path(file.toStdString())); });
  fileChooser_ = chooser;
  chooser->open();
}

void SettingsWindow::importClashFile(std::filesystem::path file) {
  launch(
      [proxyVM = services_.proxyVM, name = clashImportProfileName(file),
       file](QPointer<SettingsWindow> self) -> asio::awaitable<void> {
        if (!proxyVM) co_return;
        const auto id = co_await proxyVM->importClashFile(name, file);
        if (id && self) self->setSelection(SettingsSidebarItem::subscription(*id));
      },
      "settings clash import");
}

void SettingsWindow::announceAccountsUpdate(NotificationCenter& center,
                                            const std::shared_ptr<std::atomic<bool>>& flag) {
  *flag = true;
  center.post(std::string(accountsDidUpdateNotification));
  *flag = false;
}

asio::awaitable<void> SettingsWindow::reloadAccountsAndNotify() {
  auto& center = notifications();
  auto flag = announcingAccounts_;
  co_await reloadAccounts(QPointer(this), services_.coordinator);
  announceAccountsUpdate(center, flag);
}

void SettingsWindow::deleteAccount(Uuid accountID) {
  auto center = services_.notifications;
  launch(
      [coordinator = services_.coordinator, center, flag = announcingAccounts_,
       accountID](QPointer<SettingsWindow> self) -> asio::awaitable<void> {
        auto deleted = co_await attempt(coordinator->deleteAccount(accountID));
        if (deleted.error) TolvanicLogger::app().error("account deletion failed: " + errorDescription(deleted.error));
        co_await reloadAccounts(self, coordinator);
        announceAccountsUpdate(center ? *center : NotificationCenter::defaultCenter(), flag);
        if (!self) co_return;
        self->setSelection(std::nullopt);
        if (deleted.error) self->showAccountDeletionFailure(deleted.error);
      },
      "settings account deletion");
}

void SettingsWindow::showAccountDeletionFailure(std::exception_ptr error) {
  const auto reason = localizedReason(classifyMailboxOperationFailure(error));
  auto* box = openWarningAlert(this, L10n::text("Delete Account"),
                               L10n::text("The account could not be deleted (%@). Please try again.", {reason}));
  box->setObjectName(QStringLiteral("settings.accountDeletionFailure"));
  accountDeletionAlert_ = box;
}

void SettingsWindow::addEmailAccount() {
  // Chosen while the blank form is up (one typed in and left, one saved under another id): a blank one again.
  if (selection() == SettingsSidebarItem::newAccount()) {
    buildAccountEditorForSelection();
    refreshDetail();
    return;
  }
  setSelection(SettingsSidebarItem::newAccount());
}

void SettingsWindow::selectSavedNewAccount(Uuid accountID) {
  // Only while the blank form is still what is chosen, and only an account that is listed: the next "Add Email
  // Account" is then a change of selection that brings a blank form, and never edits the account just saved.
  if (selection() != SettingsSidebarItem::newAccount()) return;
  if (std::none_of(accounts_.begin(), accounts_.end(), [&](const MailAccount& a) { return a.id == accountID; })) return;
  setSelection(SettingsSidebarItem::account(accountID));
}

void SettingsWindow::reloadAccountsAndSelect(Uuid accountID) {
  launch(
      [coordinator = services_.coordinator, accountID](QPointer<SettingsWindow> self) -> asio::awaitable<void> {
        co_await reloadAccounts(self, coordinator);
        if (self) self->setSelection(SettingsSidebarItem::account(accountID));
      },
      "settings account selection");
}

void SettingsWindow::rotateAccountNode(Uuid accountID) {
  launch(
      [coordinator = services_.coordinator, accountID](QPointer<SettingsWindow>) -> asio::awaitable<void> {
        auto rotated = co_await attempt(coordinator->rotateAccountNode(accountID));
        if (rotated.error) TolvanicLogger::app().error("manual rotation failed: " + errorDescription(rotated.error));
      },
      "settings node rotation");
}

void SettingsWindow::showRotationSettings(const MailAccount& account) {
  if (rotationPopover_) rotationPopover_->close();
  auto* popover = new Popover(this);
  popover->setObjectName(QStringLiteral("settings.rotationPopover"));
  popover->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(popover);
  layout->setContentsMargins(0, 0, 0, 0);
  const auto node = account.proxyBinding ? account.proxyBinding->selectedNodeName : std::nullopt;
  auto* view = new RotationSettingsView(services_.coordinator, account.id, node, gui_, popover);
  // A schedule saved or a node switched here changes the profile: the rows and an open account editor follow it.
  connect(&view->viewModel(), &RotationSettingsViewModel::profileChanged, this, [proxyVM = services_.proxyVM] {
    if (proxyVM) proxyVM->launch([](auto& m) { return m.loadProfiles(); });
  });
  layout->addWidget(view);
  // Read by whose settings it holds, as its button is; opened beside that button, on the side the row runs to.
  const QString name = L10n::text("Node Rotation Settings for %@", {account.emailAddress});
  popover->setWindowTitle(name);
  popover->setAccessibleName(withoutBidiMarks(name));
  QToolButton* anchor = nullptr;
  for (auto* button : sidebar_->findChildren<QToolButton*>(QStringLiteral("settings.account.rotationSettings"))) {
    if (button->accessibleName() == withoutBidiMarks(name) && button->isVisible()) anchor = button;
  }
  popover->placeBeside(anchor);
  if (!anchor) popover->move(sidebar_->mapToGlobal(QPoint(isRightToLeft() ? -popover->width() : sidebar_->width(), 0)));
  rotationPopover_ = popover;
  popover->show();
}

void SettingsWindow::showSidebarMenu(const QPoint& at) {
  const auto item = model_->itemAt(sidebar_->indexAt(at));
  if (!item || !services_.proxyVM) return;
  const auto id = item->profileID();
  if (!id) return;
  const auto profile = services_.proxyVM->profile(*id);
  if (!profile) return;
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("settings.profileMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (!profile->source.isManual()) {
    const bool isFile = std::holds_alternative<ProxySource::ClashFile>(profile->source.value);
    menu->addAction(L10n::text(isFile ? "Reload File" : "Refresh Nodes"), this,
                    [this, profile = *profile] { refreshProfile(profile); });
  }
  menu->addAction(L10n::text("Delete…"), this, [this, profile = *profile] { requestProfileDeletion(profile); });
  menu->popup(sidebar_->viewport()->mapToGlobal(at));
}

}  // namespace tolvanic
