/*
 * Assembles the main window's content (toolbar, account pane, three columns) around one workspace
 * model and keeps it in step with accounts, outbox and message links. Showing the view starts a
 * bootstrap coroutine that loads accounts, starts the model, restores the chosen account, reads
 * the outbox counts and then opens a waiting link. Later changes come in as model signals, which
 * recompute the toolbar, or as notifications queued to the GUI thread, which start further tasks.
 * The coroutines that use the view are static and hold it through a QPointer, tested again after a
 * wait, because the view may be destroyed meanwhile.
 */
#include "ui/mainwindow/root_view.h"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "async/attempt.h"
#include "browser/browser_session_controlling.h"
#include "common/error_description.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "coordinator_faces/prototype_coordinating.h"
#include "diagnostics/tolvanic_logger.h"
#include "ui/mainwindow/account_alias_editor.h"
#include "ui/mainwindow/account_pane_binding.h"
#include "ui/mainwindow/account_pane_content.h"
#include "ui/mainwindow/account_pane_painting.h"
#include "ui/mainwindow/mailbox_pane_binding.h"
#include "ui/support/bidi_text.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"
#include "ui/support/symbol_icons.h"
#include "ui/support/user_defaults.h"
#include "ui/workspace/mail_workspace_aggregates.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

namespace {

// The small dot before the status text.
class StatusDot : public QWidget {
 public:
  explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(panePixels(7), panePixels(7)); }
  void setColor(const QColor& color) {
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(rect());
  }

 private:
  QColor color_;
};

// The small turning arc shown in place of the refresh button while the list loads.
class SmallProgressIndicator : public QWidget {
 public:
  explicit SmallProgressIndicator(QWidget* parent) : QWidget(parent), timer_(this) {
    setFixedSize(panePixels(28), panePixels(28));
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      // Twelve steps of 30 degrees at 80 ms each make one turn in 960 ms; the remainder keeps the
      // angle in 0 to 330.
      angle_ = (angle_ + 30) % 360;
      update();
    });
  }

 protected:
  // The timer runs only while the widget is shown, so a hidden indicator causes no wake-ups.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(MailPalette::secondary(palette()), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double inset = paneLength(8);
    const QRectF arc = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // QPainter counts angles in sixteenths of a degree, counter-clockwise. The negative start
    // therefore turns the arc clockwise, and 270 * 16 draws three quarters of a circle.
    painter.drawArc(arc, -angle_ * 16, 270 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

QToolButton* toolbarButton(const char* symbol, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setIconSize(QSize(panePixels(18), panePixels(18)));
  button->setFixedSize(panePixels(28), panePixels(28));
  // The symbol's name stays on the button as a property, so colorSymbol can draw the icon again in
  // another colour without a table of buttons.
  button->setProperty("symbol", QString::fromLatin1(symbol));
  return button;
}

// Symbols are drawn in one colour, so they are drawn again when the palette changes.
void colorSymbol(QAbstractButton* button, const QPalette& palette) {
  const QByteArray symbol = button->property("symbol").toString().toLatin1();
  button->setIcon(symbolIcon(symbol.toStdString(), MailPalette::primary(palette), panePixels(18)));
}

// Hairlines between the toolbar and the columns, and between the columns: a faint wash of the text colour, so
// they read the same in light and dark.
void colorSeparator(QWidget* separator, const QPalette& palette) {
  const QColor line = MailPalette::primaryWash(palette);
  const QColor below = MailPalette::windowBackground(palette);
  // The wash is translucent, so it is blended over the window background into one opaque colour.
  // With an alpha of 0.1, each channel is a tenth of the wash and nine tenths of the background.
  const float a = line.alphaF();
  QPalette own = separator->palette();
  own.setColor(QPalette::Window,
               QColor::fromRgbF(line.redF() * a + below.redF() * (1 - a), line.greenF() * a + below.greenF() * (1 - a),
                                line.blueF() * a + below.blueF() * (1 - a)));
  separator->setPalette(own);
  separator->setAutoFillBackground(true);
}

bool isLoading(const MailWorkspaceMessageListState& state) {
  return std::holds_alternative<MailWorkspaceMessageListState::Loading>(state.value);
}

}  // namespace

QColor toolbarStatusColor(ToolbarStatus::Tint tint, const QPalette& palette) {
  switch (tint) {
    case ToolbarStatus::Tint::orange:
      return MailPalette::standard(StandardColor::orange, colorSchemeOf(palette));
    case ToolbarStatus::Tint::red:
      return MailPalette::standard(StandardColor::red, colorSchemeOf(palette));
    case ToolbarStatus::Tint::green:
      return MailPalette::standard(StandardColor::green, colorSchemeOf(palette));
    case ToolbarStatus::Tint::secondary:
      break;
  }
  return MailPalette::secondary(palette);
}

bool operator==(const ToolbarStatus& a, const ToolbarStatus& b) {
  // The keys are compared as text, not as pointers, because equal literals need not share an
  // address. Both keys must therefore be non-null; a status with ready text carries an empty key.
  return a.tint == b.tint && std::string_view(a.textKey) == std::string_view(b.textKey) && a.text == b.text;
}

ToolbarStatus toolbarStatus(const MailWorkspaceMessageListState& listState,
                            const MailWorkspaceAggregateRefreshState& refreshState, bool hasAccounts,
                            const std::optional<MailWorkspaceRefreshStatus>& lastRefreshStatus,
                            const std::optional<std::string>& userMendedFailure, StandardColor userMendedFailureColor) {
  using Tint = ToolbarStatus::Tint;
  using Kind = MailWorkspaceAggregateRefreshState::Kind;
  // The order of the checks is the order of precedence: a running load hides every earlier result,
  // then comes a failure the user can mend, then the aggregate refresh, then the last single
  // refresh, and last the idle text.
  if (isLoading(listState)) return {Tint::orange, "Syncing…", {}};
  // This text is ready to show, so the key stays empty; updateToolbar looks a key up only when
  // `text` is empty.
  if (userMendedFailure)
    return {userMendedFailureColor == StandardColor::red ? Tint::red : Tint::orange, "", *userMendedFailure};
  switch (refreshState.kind) {
    // Only an idle aggregate goes on to the last refresh status below; the other kinds have
    // returned.
    case Kind::idle:
      break;
    case Kind::allSucceeded:
      return {Tint::green, "Just synced", {}};
    case Kind::allOffline:
      return {Tint::orange, "Offline · cached mail", {}};
    case Kind::allFailed:
      return {Tint::red, "Sync failed", {}};
    case Kind::partial:
      return {Tint::orange, "Partially synced", {}};
  }
  if (lastRefreshStatus) {
    const auto& value = lastRefreshStatus->value();
    if (std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(value)) return {Tint::green, "Just synced", {}};
    if (std::holds_alternative<MailWorkspaceRefreshStatus::CacheFallback>(value))
      return {Tint::orange, "Offline · cached mail", {}};
    if (std::holds_alternative<MailWorkspaceRefreshStatus::Failure>(value)) return {Tint::red, "Sync failed", {}};
  }
  return hasAccounts ? ToolbarStatus{Tint::secondary, "Ready", {}} : ToolbarStatus{Tint::secondary, "No accounts", {}};
}

MailLinkRoute mailLinkRoute(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return MailLinkRoute::browser;
  if (scheme == QLatin1String("mailto")) return MailLinkRoute::systemHandler;
  // Whatever is not named above is blocked, links without a scheme included, so a new scheme has
  // to be allowed here explicitly.
  return MailLinkRoute::blocked;
}

InboxRootView::InboxRootView(RootViewServices services, RootViewWindowActions actions, UserDefaults& defaults,
                             GuiExecutor gui, NotificationCenter& center, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      actions_(std::move(actions)),
      defaults_(defaults),
      gui_(gui),
      center_(center),
      layoutState_(std::make_unique<AccountPaneLayoutState>(defaults)),
      model_(std::make_unique<MailWorkspaceViewModel>(services_.workspaceLoading, layoutState_.get(),
                                                      searchDebounceInterval, gui)),
      outboxFeed_(std::make_unique<MailboxPaneOutboxFeed>()) {
  setObjectName(QStringLiteral("inboxRootView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The content is built before the signals are connected; buildContent therefore sets the pane
  // width and the toolbar itself at its end.
  buildContent();
  // All these signals share one slot without arguments. updateToolbar reads the whole state from
  // the model again, so it does not matter which signal came or in what order.
  for (auto signal :
       {&MailWorkspaceViewModel::messageListStateChanged, &MailWorkspaceViewModel::accountsChanged,
        &MailWorkspaceViewModel::lastAggregateRefreshResultChanged,
        &MailWorkspaceViewModel::lastMessageRefreshStatusChanged, &MailWorkspaceViewModel::accountScopeChanged,
        &MailWorkspaceViewModel::accountSyncStatusesChanged, &MailWorkspaceViewModel::mailboxTargetChanged}) {
    connect(model_.get(), signal, this, &InboxRootView::updateToolbar);
  }
  connect(layoutState_.get(), &AccountPaneLayoutState::effectiveModeChanged, this, &InboxRootView::updatePaneWidth);
  if (services_.router) {
    connect(services_.router.data(), &NewMailNavigationRouter::pendingRequestChanged, this,
            &InboxRootView::handlePendingNavigation);
  }
  observeNotifications();
}

InboxRootView::~InboxRootView() {
  // Listeners first, so no notification reaches a view on its way out; then every task; then the widgets that
  // read the model, before the model and the layout state go.
  observations_.clear();
  // Cancelling does not wait for the coroutines to end. One that resumes later finds its QPointer
  // to the view empty and returns.
  if (bootstrapTask_) bootstrapTask_->cancel();
  if (outboxRefreshTask_) outboxRefreshTask_->cancel();
  if (outboxCountTask_) outboxCountTask_->cancel();
  // Stopping changes the model (an exit lookup still running ends unavailable); no pane may rebuild for that while
  // the window around it is being destroyed.
  model_->blockSignals(true);
  model_->stopAllWork();
  // Deleted by hand because a child widget would otherwise go only in the QWidget base destructor,
  // after the model and the layout state, both members, have been destroyed.
  delete content_;
}

void InboxRootView::buildContent() {
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("rootContent"));
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildToolbar());
  auto* rule = new QWidget(content_);
  rule->setFixedHeight(1);
  separators_.append(rule);
  column->addWidget(rule);

  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  AccountPaneActions paneActions;
  paneActions.onOpenSettings = [this] { openSettings(); };
  paneActions.onAddAccount = [this] {
    // Without an account editor from the application the settings window opens instead, so the
    // action still leads somewhere.
    if (actions_.openAccountEditor) {
      actions_.openAccountEditor();
    } else {
      openSettings();
    }
  };
  paneActions.onSelectAllAccounts = [this] { model_->selectAllAccounts(); };
  paneActions.onSelectAccount = [this](const Uuid& id) { model_->selectAccount(id); };
  paneActions.onRenameAccount = [this](const Uuid& id) { renameAccount(id); };
  auto* pane = new AccountPaneView(*layoutState_, std::move(paneActions), content_);
  pane->setObjectName(QStringLiteral("accountPane"));
  bindAccountPane(*pane, *model_, defaults_);
  accountPane_ = pane;
  row->addWidget(pane);
  auto* divider = new QWidget(content_);
  divider->setFixedWidth(1);
  separators_.append(divider);
  row->addWidget(divider);

  auto* split = new QSplitter(Qt::Horizontal, content_);
  split->setObjectName(QStringLiteral("columns"));
  split->setChildrenCollapsible(false);
  split->setHandleWidth(1);
  // This context is a local of buildContent. The objects it refers to are members and outlive the
  // panes, but a builder has to copy the callbacks it keeps rather than hold on to the context
  // itself.
  const RootColumnContext context{*model_,
                                  *layoutState_,
                                  defaults_,
                                  [this] { openSettings(); },
                                  [this] { composeNewMessage(); },
                                  [this](const Uuid& id) { renameAccount(id); },
                                  [this](const QUrl& url, const Uuid& id) { openMailLink(url, id); },
                                  outboxFeed_.get(),
                                  actions_.openOutbox};
  const struct {
    RootColumn column;
    int minimumWidth;
  } columns[] = {
      {RootColumn::mailbox, static_cast<int>(AccountPaneLayoutMetrics::mailboxColumnMinWidth)},
      {RootColumn::messageList, static_cast<int>(AccountPaneLayoutMetrics::messageListMinWidth)},
      {RootColumn::reader, static_cast<int>(AccountPaneLayoutMetrics::detailMinWidth)},
  };
  QList<int> sizes;
  for (const auto& entry : columns) {
    // The application's builder is asked first; a null answer for a column means that it has no
    // pane for it, and this library's own pane or placeholder is used.
    QWidget* built = services_.columnBuilder ? services_.columnBuilder(entry.column, context, split) : nullptr;
    if (!built) built = buildRootColumn(entry.column, context, split);
    // Never narrower than its own texts need in the fonts in use (the compose button's words whole).
    built->setMinimumWidth(std::max(entry.minimumWidth, built->minimumSizeHint().width()));
    split->addWidget(built);
    // The starting size is the column's nominal minimum; where the texts need more, the minimum
    // width set above makes the splitter give more.
    sizes.append(entry.minimumWidth);
  }
  // Extra width goes to the reader.
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 0);
  split->setStretchFactor(2, 1);
  split->setSizes(sizes);
  // Starts at 1 because a splitter's handle 0 lies before the first widget and is always hidden;
  // three columns give handles 1 and 2.
  for (int index = 1; index < split->count(); ++index) separators_.append(split->handle(index));
  row->addWidget(split, 1);
  column->addLayout(row, 1);

  static_cast<QVBoxLayout*>(layout())->addWidget(content_);
  // The new pane and labels have no width, text or colours of their own yet, and no signal is due
  // to bring them, so both updates run once here.
  updatePaneWidth();
  updateToolbar();
}

QWidget* InboxRootView::buildToolbar() {
  auto* bar = new QWidget(content_);
  bar->setObjectName(QStringLiteral("rootToolbar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(4);

  auto* status = new QWidget(bar);
  status->setObjectName(QStringLiteral("syncStatus"));
  auto* statusRow = new QHBoxLayout(status);
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusRow->setSpacing(7);
  auto* dot = new StatusDot(status);
  statusDot_ = dot;
  statusText_ = new QLabel(status);
  statusText_->setObjectName(QStringLiteral("syncStatusText"));
  statusText_->setTextFormat(Qt::PlainText);
  QFont font = statusText_->font();
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  statusText_->setFont(font);
  statusRow->addWidget(dot, 0, Qt::AlignVCenter);
  statusRow->addWidget(statusText_, 0, Qt::AlignVCenter);

  auto* buttons = new QWidget(bar);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->setSpacing(4);
  newMessageButton_ = toolbarButton("square.and.pencil", buttons);
  newMessageButton_->setObjectName(QStringLiteral("newMessage"));
  newMessageButton_->setToolTip(L10n::text("New message"));
  newMessageButton_->setAccessibleName(L10n::text("New message"));
  connect(newMessageButton_, &QAbstractButton::clicked, this, &InboxRootView::composeNewMessage);
  refreshButton_ = toolbarButton("arrow.clockwise", buttons);
  refreshButton_->setObjectName(QStringLiteral("refreshMailbox"));
  refreshButton_->setToolTip(L10n::text("Refresh current mailbox"));
  refreshButton_->setAccessibleName(L10n::text("Refresh current mailbox"));
  connect(refreshButton_, &QAbstractButton::clicked, this, &InboxRootView::refreshCurrentMailbox);
  refreshProgress_ = new SmallProgressIndicator(buttons);
  refreshProgress_->setObjectName(QStringLiteral("refreshProgress"));
  refreshProgress_->setToolTip(L10n::text("同步中…"));
  buttonRow->addWidget(newMessageButton_);
  buttonRow->addWidget(refreshButton_);
  buttonRow->addWidget(refreshProgress_);

  // The status sits in the middle of the bar: a space as wide as the buttons balances them.
  const int balance = 2 * 28 + buttonRow->spacing();
  row->addSpacing(balance);
  row->addStretch(1);
  row->addWidget(status);
  row->addStretch(1);
  // The width is fixed so that the status text does not move when the refresh button and the
  // progress arc change places.
  buttons->setFixedWidth(balance);
  row->addWidget(buttons);
  return bar;
}

ToolbarStatus InboxRootView::currentToolbarStatus() const {
  // One reading of the refresh state feeds every argument, so the text, the reason and the colour
  // belong to the same refresh.
  const auto shown = model_->shownRefresh();
  return toolbarStatus(model_->messageListState(), shown.aggregate, !model_->accounts().empty(), shown.status,
                       userMendedFailureText(shown.status, shown.aggregate, shown.fallbackReason),
                       userMendedFailureColor(shown.status, shown.aggregate, shown.fallbackReason));
}

void InboxRootView::updateToolbar() {
  // rebuildContent clears this pointer while the old widgets are being deleted; a model signal
  // arriving then has nothing to update.
  if (!statusText_) return;
  const ToolbarStatus status = currentToolbarStatus();
  const QString text = status.text.empty() ? L10n::text(status.textKey) : QString::fromStdString(status.text);
  setReadableText(statusText_, text);
  QPalette textPalette = statusText_->palette();
  textPalette.setColor(QPalette::WindowText, MailPalette::secondary(palette()));
  statusText_->setPalette(textPalette);
  // The member is declared outside this file's private StatusDot type, hence the cast;
  // buildToolbar stores a StatusDot in it.
  static_cast<StatusDot*>(statusDot_)->setColor(toolbarStatusColor(status.tint, palette()));
  // The accessible name goes on the dot's parent, the widget that holds both dot and text, so the
  // status is announced as one item.
  setReadableName(statusDot_->parentWidget(), text);
  // Icons and separators carry colours computed from the palette, so they are redrawn here each
  // time; changeEvent relies on this when the palette changes.
  colorSymbol(newMessageButton_, palette());
  colorSymbol(refreshButton_, palette());
  for (QWidget* separator : separators_) {
    if (separator) colorSeparator(separator, palette());
  }
  const bool hasAccounts = !model_->accounts().empty();
  const bool loading = isLoading(model_->messageListState());
  newMessageButton_->setEnabled(hasAccounts);
  refreshButton_->setEnabled(hasAccounts);
  // Exactly one of the refresh button and the progress arc is visible, depending on whether the
  // message list is loading.
  refreshButton_->setVisible(!loading);
  refreshProgress_->setVisible(loading);
}

namespace {
// The pane's widths follow the interface font as its texts do; the widths the layout state decides by are those
// at the reference font, so the window gives it what the pane draws beyond them.
int paneWidthAsDrawn(double width) { return panePixels(width); }
// How much wider the expanded pane is drawn than its reference width: a width of 200 drawn at 230
// gives 30, and one drawn at 200 gives 0.
int expandedPaneGrowth() {
  return paneWidthAsDrawn(AccountPaneLayoutMetrics::expandedWidth) -
         static_cast<int>(AccountPaneLayoutMetrics::expandedWidth);
}
}  // namespace

void InboxRootView::updatePaneWidth() {
  // A fixed width sets the minimum and the maximum together, which is why minimumSizeHint can read
  // the pane's present width from minimumWidth().
  if (accountPane_) accountPane_->setFixedWidth(paneWidthAsDrawn(layoutState_->paneWidth()));
}

// The smallest size is worked out as if the account pane were compact, whatever its present mode.
// With a layout minimum of 1000, a pane drawn at 200 and a compact width of 60, the result is 860.
// Counting the expanded pane would keep the window from getting narrow enough for the pane to turn
// compact.
QSize InboxRootView::minimumSizeHint() const {
  QSize least = QWidget::minimumSizeHint();
  if (accountPane_)
    least.rwidth() -= accountPane_->minimumWidth() - paneWidthAsDrawn(AccountPaneLayoutMetrics::compactWidth);
  return least;
}

QSize InboxRootView::sizeHint() const {
  // The least width already contains the compact pane, so that share is taken out before the
  // expanded one is added.
  const QSize least = minimumSizeHint();
  const int expanded = least.width() - paneWidthAsDrawn(AccountPaneLayoutMetrics::compactWidth) +
                       paneWidthAsDrawn(AccountPaneLayoutMetrics::expandedWidth);
  // The growth is added because reportAvailableWidth takes it off again, so a window of this width
  // reports at least the release threshold. Rounding up matters for a fractional threshold: 1000.5
  // needs 1001 pixels.
  const int released = static_cast<int>(std::ceil(AccountPaneLayoutMetrics::releaseThreshold)) + expandedPaneGrowth();
  return {std::max(expanded, released), least.height()};
}

// The layout state compares with widths at the reference font, so the pane's extra drawn width is
// taken off first: a window of 1100 with a growth of 30 reports 1070.
void InboxRootView::reportAvailableWidth() { layoutState_->updateAvailableWidth(width() - expandedPaneGrowth()); }

void InboxRootView::rebuildContent() {
  auto* old = content_;
  // The pointers into the old content are cleared before it is deleted, so updateToolbar and
  // updatePaneWidth, if called during the deletion, find null and not a dying widget.
  content_ = nullptr;
  accountPane_ = nullptr;
  separators_.clear();
  statusText_ = nullptr;
  delete old;
  buildContent();
}

void InboxRootView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reportAvailableWidth();
  // A bootstrap still under way is not started twice. Once it is done, the next show runs it
  // again, which reads the accounts and the workspace afresh.
  if (bootstrapTask_ && !bootstrapTask_->isDone()) return;
  // The lambda is not a coroutine itself; it passes the pointer and the token by value to a static
  // one, whose frame owns its copies after the lambda is gone.
  auto body = [view = QPointer<InboxRootView>(this)](CancellationToken token) { return runBootstrap(view, token); };
  auto task = spawn(gui_, CancellationToken(), std::move(body));
  // The handle is taken before the task is detached, so that hideEvent and the destructor can
  // still cancel it.
  bootstrapTask_ = task.handle();
  task.detach("main window bootstrap");
}

void InboxRootView::hideEvent(QHideEvent* event) {
  // Minimising hides nothing the view needs to give up.
  if (!event->spontaneous() && bootstrapTask_) bootstrapTask_->cancel();
  QWidget::hideEvent(event);
}

void InboxRootView::changeEvent(QEvent* event) {
  // updateToolbar sets palettes on child widgets only, so this does not call itself again.
  if (event->type() == QEvent::PaletteChange) updateToolbar();
  QWidget::changeEvent(event);
}

void InboxRootView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  reportAvailableWidth();
}

asio::awaitable<void> InboxRootView::runBootstrap(QPointer<InboxRootView> view, CancellationToken token) {
  if (!view || token.isCancelled()) co_return;
  // Both observations start before the first wait, so a deletion or live update during the account
  // load is not missed.
  view->model_->startObservingAccountDeletions(view->center_);
  view->model_->startObservingLiveUpdates(view->center_);
  const auto coordinator = view->services_.coordinator;
  auto load = coordinator->loadAccounts();
  auto accounts = co_await attempt(std::move(load));
  if (!view || token.isCancelled()) co_return;
  // A failed read publishes an empty list. The list is copied here because the accounts themselves
  // are moved into the model's bootstrap just below.
  view->setAccounts(accounts.value ? *accounts.value : std::vector<MailAccount>());

  // The workspace's first load starts from the accounts just read; after a failed read it tries its own.
  const TaskHandle<void> bootstrap =
      accounts.value ? view->model_->bootstrap(std::move(*accounts.value)) : view->model_->bootstrap();
  auto outcome = co_await attempt(bootstrap.result());
  if (!view || token.isCancelled()) co_return;
  // A failure is logged and the steps below still run; otherwise the bootstrap flag would stay
  // false and message links would wait for ever.
  if (outcome.error) {
    TolvanicLogger::app().error("workspace bootstrap failed: " + errorDescription(outcome.error));
  }
  // Happens once per view, since a later show runs this coroutine again and must not put an older
  // choice back over the present one.
  if (!view->keepsChosenAccount_) view->restoreChosenAccount();
  co_await loadOutboxCounts(view);
  if (!view || token.isCancelled()) co_return;
  if (!view->didBootstrapWorkspace_) {
    // From here on handlePendingNavigation opens links itself. Apart from the signal there is no
    // wait between setting the flag and the check below, so no link falls between the two.
    view->didBootstrapWorkspace_ = true;
    emit view->didBootstrapWorkspaceChanged();
  }
  // A link that came while the workspace was loading.
  if (view->services_.router && view->services_.router->pendingRequest()) {
    view->openNavigationRequest(*view->services_.router->pendingRequest());
  }
  // The inbox comes last because its load is awaited; nothing above has to wait for it.
  if (const auto inbox = view->services_.inboxViewModel) co_await inbox->loadInitialInbox();
}

void InboxRootView::restoreChosenAccount() {
  keepsChosenAccount_ = true;
  const auto stored = defaults_.string(chosenAccountStorageKey);
  const auto id = stored ? Uuid::parse(*stored) : std::nullopt;
  // A link waiting to be opened chooses its own account; an account deleted meanwhile is ignored by the model.
  const bool linkWaits = services_.router && services_.router->pendingRequest();
  if (id && !linkWaits) model_->selectAccount(*id);
  // Connected only after the restore, so neither the scope changes of the first load nor the
  // restoring selection overwrite the stored choice. From then on each change of scope is written.
  connect(model_.get(), &MailWorkspaceViewModel::accountScopeChanged, this, [this] {
    const auto& chosen = model_->accountScope().accountID();
    defaults_.setString(chosenAccountStorageKey, chosen ? chosen->text() : std::string());
  });
}

void InboxRootView::handleComposeSent() {
  const auto inbox = services_.inboxViewModel;
  if (!inbox) return;
  // Captures the inbox and not the view, so the sync after a send can finish even when the window
  // has been closed.
  auto body = [inbox](CancellationToken) { return runSyncAfterSend(inbox); };
  startGuiTask("inbox sync after send", std::move(body));
}

asio::awaitable<void> InboxRootView::runSyncAfterSend(std::shared_ptr<InboxViewModel> inbox) {
  const auto account = inbox->selectedAccountID();
  if (!account) co_return;
  // A user looking at the sent mailbox gets that one refreshed, where the new message is expected;
  // any other role falls back to the inbox.
  const auto role = inbox->selectedRole() == AggregatableMailboxRole::sent ? AggregatableMailboxRole::sent
                                                                           : AggregatableMailboxRole::inbox;
  co_await inbox->refresh(*account, role);
}

void InboxRootView::handlePendingNavigation() {
  // Before the first load ends the request stays pending; the bootstrap opens it.
  if (!didBootstrapWorkspace_ || !services_.router) return;
  if (const auto& request = services_.router->pendingRequest()) openNavigationRequest(*request);
}

void InboxRootView::openNavigationRequest(const NewMailNavigationRequest& request) {
  // The request is copied into the task, because the router's own copy can be replaced or cleared
  // while the message is being opened.
  auto body = [view = QPointer<InboxRootView>(this), router = services_.router, request](CancellationToken) {
    return runNavigation(view, router, request);
  };
  startGuiTask("open notified message", std::move(body));
}

asio::awaitable<void> InboxRootView::runNavigation(QPointer<InboxRootView> view,
                                                   QPointer<NewMailNavigationRouter> router,
                                                   NewMailNavigationRequest request) {
  if (view) {
    const MessageKey key = request.route.key;
    const TaskHandle<void> open = view->model_->openNotifiedMessage(key);
    // The outcome is not examined, and a failure does not leave the coroutine, so the request is
    // consumed in either case.
    co_await attempt(open.result());
    if (view) {
      // Which message a link named stays out of the log; the account and mailbox only as their keyed hashes.
      const bool shown = view->model_->mailboxTarget() == MailboxTarget::physical(key.mailbox());
      TolvanicLogger::app().notice(std::string(shown ? "opened the mailbox of a message link: account "
                                                     : "a message link names no mailbox shown here: account ") +
                                   TolvanicLogger::hashedAccountID(key.mailbox().accountID()) + ", " +
                                   TolvanicLogger::hashedMailboxPath(key.mailbox().rawMailboxPath()));
    }
  }
  // Consumed even when the message is gone: a pending request is never opened twice.
  if (router) router->consume(request.id);
}

void InboxRootView::setAccounts(std::vector<MailAccount> accounts) {
  // A reload that brings the same accounts emits nothing, so listeners do not rebuild for it.
  if (accounts == accounts_) return;
  accounts_ = std::move(accounts);
  emit accountsChanged();
}

void InboxRootView::startGuiTask(const char* what, std::function<asio::awaitable<void>(CancellationToken)> body) {
  // The token is new and no handle is kept, so these tasks cannot be cancelled from here; each
  // body has to guard what it uses, as the callers do with a QPointer or a shared object.
  spawn(gui_, CancellationToken(), std::move(body)).detach(what);
}

void InboxRootView::openSettings() {
  if (actions_.openSettings) actions_.openSettings();
}

void InboxRootView::composeNewMessage() { emit composeRequested(); }

void InboxRootView::openMailLink(const QUrl& url, const Uuid& accountID) {
  switch (mailLinkRoute(url)) {
    case MailLinkRoute::browser: {
      // The window is asked for before the session starts, so that a session that fails has a
      // place to show it. Either part may be missing: without browsing only the window opens.
      if (actions_.openBrowserWindow) actions_.openBrowserWindow(accountID);
      if (!services_.browsing) return;
      // The link is turned into its own encoded string now, because the task runs after this call
      // and must not refer to the caller's `url`.
      auto body = [browsing = services_.browsing, text = url.toString(QUrl::FullyEncoded).toStdString(),
                   accountID](CancellationToken) { return runBrowserSession(browsing, text, accountID); };
      startGuiTask("open link in account browser", std::move(body));
      return;
    }
    case MailLinkRoute::systemHandler:
      if (actions_.openExternalURL) actions_.openExternalURL(url);
      return;
    case MailLinkRoute::blocked: {
      // The scheme alone: the rest of a link can carry tokens and addresses.
      const QString scheme = url.scheme().isEmpty() ? QStringLiteral("(none)") : url.scheme().toLower();
      TolvanicLogger::app().error("blocked non-web link scheme in mail body: " + scheme.toStdString());
      return;
    }
  }
}

asio::awaitable<void> InboxRootView::runBrowserSession(std::shared_ptr<BrowserSessionControlling> browsing,
                                                       std::string url, Uuid accountID) {
  // The browser window is already asked to open; a session that fails to start shows there.
  auto open = browsing->openSession(std::move(url), accountID);
  co_await attempt(std::move(open));
}

void InboxRootView::refreshCurrentMailbox() { model_->refreshMessagesOnRequest(); }

void InboxRootView::observeNotifications() {
  // Observers run on the posting thread; each hands its notification to the GUI thread.
  auto onGuiThread = [this](std::function<void(InboxRootView&, const Notification&)> handle) {
    return [view = QPointer<InboxRootView>(this), handle](const Notification& notification) {
      QMetaObject::invokeMethod(
          view.data(),
          [view, handle, notification] {
            if (view) handle(*view, notification);
          },
          Qt::QueuedConnection);
    };
  };
  observations_.push_back(
      center_.addObserver(std::string(accountsDidUpdateNotification),
                          onGuiThread([](InboxRootView& view, const Notification&) { view.reloadAccounts(); })));
  observations_.push_back(center_.addObserver(
      std::string(didUpdateOutboxNotification),
      onGuiThread([](InboxRootView& view, const Notification&) { view.refreshAfterOutboxUpdate(); })));
  observations_.push_back(center_.addObserver(
      std::string(accountDidRotateNotification),
      onGuiThread([](InboxRootView& view, const Notification& n) { view.handleAccountRotation(n); })));
}

void InboxRootView::reloadAccounts() {
  auto body = [view = QPointer<InboxRootView>(this)](CancellationToken) { return runAccountReload(view); };
  startGuiTask("compose senders reload", std::move(body));
}

asio::awaitable<void> InboxRootView::runAccountReload(QPointer<InboxRootView> view) {
  if (!view) co_return;
  const auto coordinator = view->services_.coordinator;
  auto load = coordinator->loadAccounts();
  auto accounts = co_await attempt(std::move(load));
  if (!view) co_return;
  // A failed read empties the list here too, as in the bootstrap, instead of leaving the earlier
  // accounts in place.
  view->setAccounts(accounts.value ? std::move(*accounts.value) : std::vector<MailAccount>());
}

void InboxRootView::refreshAfterOutboxUpdate() {
  // The counts follow each change at once; a reading under way is followed by one more.
  if (outboxCountTask_ && !outboxCountTask_->isDone()) {
    outboxCountQueued_ = true;
  } else {
    auto load = [view = QPointer<InboxRootView>(this)](CancellationToken) { return runOutboxCountLoads(view); };
    auto loading = spawn(gui_, CancellationToken(), std::move(load));
    outboxCountTask_ = loading.handle();
    loading.detach("outbox counts after outbox update");
  }
  // A burst of outbox changes (one per job state) starts one refresh; changes during it ask for one more after it.
  if (outboxRefreshTask_ && !outboxRefreshTask_->isDone()) {
    // The flag does not count: five changes during one refresh still ask for a single further one,
    // which sees the state after all five.
    outboxRefreshQueued_ = true;
    return;
  }
  auto body = [view = QPointer<InboxRootView>(this)](CancellationToken) { return runOutboxRefreshes(view); };
  auto task = spawn(gui_, CancellationToken(), std::move(body));
  outboxRefreshTask_ = task.handle();
  task.detach("refresh after outbox update");
}

asio::awaitable<void> InboxRootView::runOutboxCountLoads(QPointer<InboxRootView> view) {
  while (view) {
    // Cleared before the load, not after it: a change that arrives during the load sets it again
    // and causes another round. Clearing it afterwards would lose that change and leave old counts
    // on show.
    view->outboxCountQueued_ = false;
    co_await loadOutboxCounts(view);
    if (!view || !view->outboxCountQueued_) co_return;
  }
}

asio::awaitable<void> InboxRootView::runOutboxRefreshes(QPointer<InboxRootView> view) {
  while (view) {
    // Same order as for the counts: a flag set while the refresh is awaited survives until the
    // test below.
    view->outboxRefreshQueued_ = false;
    const TaskHandle<void> refresh = view->model_->refreshMessages();
    // A failed refresh does not end the loop, so a change queued meanwhile still gets its own
    // refresh.
    co_await attempt(refresh.result());
    if (!view || !view->outboxRefreshQueued_) co_return;
  }
}

asio::awaitable<void> InboxRootView::loadOutboxCounts(QPointer<InboxRootView> view) {
  if (!view) co_return;
  auto load = view->services_.coordinator->loadOutboxJobs(outboxCountLimit);
  auto jobs = co_await attempt(std::move(load));
  // An unreadable outbox keeps the counts last shown.
  if (view && jobs.value) view->outboxFeed_->setOutbox(mailboxPaneOutbox(*jobs.value));
}

void InboxRootView::handleAccountRotation(const Notification& notification) {
  if (!notification.userInfo) return;
  const auto entry = notification.userInfo->find(notification_keys::accountID);
  // A notification without an account id, or with a value of another type under that key, is
  // ignored. The type test comes before any use of the value, as the entries can hold several
  // types.
  if (entry == notification.userInfo->end() || !std::holds_alternative<Uuid>(entry->second)) return;
  // The id serves only as a check; what is refreshed is what the model shows at present, and
  // nothing here waits for the result.
  model_->refreshMessages();
}

// The panes pass only an id, so the account is looked up in the model's present list. An id no
// longer there, such as that of an account just deleted, opens nothing.
void InboxRootView::renameAccount(const Uuid& accountID) {
  for (const MailAccount& account : model_->accounts()) {
    if (account.id == accountID) {
      openAccountAliasEditor(defaults_, account, this);
      return;
    }
  }
}

}  // namespace tolvanic
