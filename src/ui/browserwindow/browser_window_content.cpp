/*
 * Builds what fills a browser window: a toolbar, a tab strip and a stack of pages of which one
 * shows at a time. State flows one way: the model's signals call the show...() methods, and each
 * reads the model afresh, so they can run in any order once the constructor has made the widgets.
 * User input goes back as commands or address drafts, and the view changes when the model reports
 * the result. Colours and texts are fixed into icons, style sheets and labels, so recolour() and
 * retranslate() have to set them again.
 */
#include "ui/browserwindow/browser_window_content.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/browserwindow/browser_canvas_view.h"
#include "ui/browserwindow/browser_dialog_sheet.h"
#include "ui/browserwindow/browser_progress_views.h"
#include "ui/browserwindow/browser_route_label.h"
#include "ui/support/bidi_text.h"
#include "ui/support/elided_label.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"
#include "ui/support/plain_text.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

namespace {

// With the row's margins of 4 above and below, 22 remain for the tab buttons.
constexpr int kTabStripHeight = 30;
// The width a title is cut to, before the style sheet's padding of 8 on either side.
constexpr int kTabTitleWidth = 160;

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  // A plain line is drawn in the WindowText colour, the role that tintDivider() sets.
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  return line;
}

// The line's ink from `from` (the content's palette: the line's own holds its earlier tint).
void tintDivider(QFrame* line, const QPalette& from) {
  // Starts from the line's own palette and replaces one role. Once set explicitly, that role no
  // longer follows the window's palette, which is why recolour() has to tint the lines again.
  QPalette colors = line->palette();
  colors.setColor(QPalette::WindowText, withOpacity(MailPalette::primary(from), 0.15));
  line->setPalette(colors);
}

// The colour goes in with its alpha (#AARRGGBB); the shorter form would drop it and turn a faint
// fill solid. Being plain text, the style does not follow the palette and must be built again for
// a new one.
QString tabStyle(bool active, const QColor& activeFill) {
  return QStringLiteral("QToolButton { padding: 3px 8px; border-radius: 5px; background: %1; }")
      .arg(active ? activeFill.name(QColor::HexArgb) : QStringLiteral("transparent"));
}

QToolButton* toolButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  // The size matches the 16 at which the toolbar's symbols are drawn; the tabs' close buttons set
  // a smaller one themselves.
  button->setIconSize(QSize(16, 16));
  return button;
}

QLabel* plainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  // By default a label guesses whether its text is markup. Texts from the session have to appear
  // letter for letter.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QFont captionFont(const QFont& base) {
  QFont font = base;
  // A 10 point font becomes 8.5. The base has to be sized in points, since pointSizeF() is -1 for
  // a font set in pixels.
  font.setPointSizeF(base.pointSizeF() * 0.85);
  return font;
}

// A centred notice: a large symbol, a text and a small hint.
QWidget* notice(QWidget* parent, QLabel*& icon, QLabel*& title, QLabel*& hint) {
  // Returns the page and hands its three labels out through the references, for the caller to fill
  // and colour. The layout has to stay a QVBoxLayout with the hint in it: the constructor casts to
  // that type and inserts the failure details after the hint.
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  column->setSpacing(12);
  column->addStretch();
  icon = new QLabel(page);
  icon->setAlignment(Qt::AlignCenter);
  title = plainLabel(page);
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  title->setContentsMargins(24, 0, 24, 0);
  hint = plainLabel(page);
  hint->setAlignment(Qt::AlignCenter);
  hint->setFont(captionFont(hint->font()));
  column->addWidget(icon);
  column->addWidget(title);
  column->addWidget(hint);
  column->addStretch();
  return page;
}

void setInk(QLabel* label, const QColor& color) {
  // WindowText is the role a label paints its text with. The rest of the label's palette is kept.
  QPalette colors = label->palette();
  colors.setColor(QPalette::WindowText, color);
  label->setPalette(colors);
}

}  // namespace

// MARK: Capsule

BrowserCapsule::BrowserCapsule(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 2, 6, 2);
  row->setSpacing(4);
  icon_ = new QLabel(this);
  text_ = new ElidedLabel(Qt::ElideRight, this);
  text_->setFont(captionFont(text_->font()));
  // Lets the row squeeze the text below its preferred width, down to the minimum that setContent()
  // works out.
  text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  row->addWidget(icon_);
  row->addWidget(text_, 1);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BrowserCapsule::setContent(const char* symbol, const QString& text, const QColor& fill, const QColor& ink,
                                int wholeUpTo) {
  // Kept so that setColors() can draw the symbol again in another ink. Null means a capsule of
  // text alone, and its icon is hidden so that it takes no room.
  symbol_ = symbol;
  icon_->setVisible(symbol != nullptr);
  // An account's name or a route is any length: it gives way to the address field, down to a few characters.
  text_->setFullText(text);
  // Read whole, not as the cut text drawn.
  setAccessibleName(text);
  // Measured after the new text is set. A negative `wholeUpTo` makes the full width the minimum,
  // so the text is not squeezed. Otherwise the minimum is that many average characters, or the
  // full width if smaller: at 20 characters of 7 pixels, a text of 300 may shrink to 140, while
  // one of 90 keeps its 90.
  const int whole = text_->sizeHint().width();
  text_->setMinimumWidth(wholeUpTo < 0 ? whole : std::min(whole, text_->fontMetrics().averageCharWidth() * wholeUpTo));
  setColors(fill, ink);
}

void BrowserCapsule::setColors(const QColor& fill, const QColor& ink) {
  // A pixmap has its colour baked in, so a new ink means a new drawing, made at the screen's pixel
  // ratio to stay sharp.
  if (symbol_) icon_->setPixmap(symbolPixmap(symbol_, ink, 12, devicePixelRatioF()));
  setInk(text_, ink);
  fill_ = fill;
  update();
}

QString BrowserCapsule::text() const { return text_->fullText(); }

void BrowserCapsule::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const QRectF box = rect();
  // A radius of half the height makes the two ends full half circles.
  path.addRoundedRect(box, box.height() / 2, box.height() / 2);
  painter.fillPath(path, fill_);
}

// MARK: Content

BrowserWindowContent::BrowserWindowContent(BrowserSessionViewModel* model, Uuid accountID, QWidget* parent)
    : QWidget(parent), model_(model), accountID_(accountID) {
  // The model is not created here, and the handlers below use it without a test, so it has to
  // outlive this widget's use.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* toolbar = new QHBoxLayout();
  toolbar->setContentsMargins(10, 6, 10, 6);
  toolbar->setSpacing(8);
  back_ = toolButton(this);
  forward_ = toolButton(this);
  stopOrReload_ = toolButton(this);
  toolbar->addWidget(back_);
  toolbar->addWidget(forward_);
  toolbar->addWidget(stopOrReload_);
  auto* addressGroup = new QHBoxLayout();
  addressGroup->setSpacing(4);
  lock_ = new QLabel(this);
  // A link is often longer than the field: shown from its start and cut with "…" until the field is edited.
  address_ = new ElidedLineEdit(Qt::ElideRight, this);
  address_->setClearButtonEnabled(false);
  // Room for a short address whatever the account's name and route beside it take.
  address_->setMinimumWidth(address_->fontMetrics().averageCharWidth() * 24);
  // QLineEdit has no signal for gaining focus, so eventFilter() watches for it and for the loss.
  address_->installEventFilter(this);
  addressGroup->addWidget(lock_);
  addressGroup->addWidget(address_, 1);
  toolbar->addLayout(addressGroup, 1);
  errorSign_ = new QLabel(this);
  toolbar->addWidget(errorSign_);
  auto* exitLine = new QHBoxLayout();
  exitLine->setSpacing(6);
  accountCapsule_ = new BrowserCapsule(this);
  routeCapsule_ = new BrowserCapsule(this);
  exitLine->addWidget(accountCapsule_);
  exitLine->addWidget(routeCapsule_);
  toolbar->addLayout(exitLine);
  column->addLayout(toolbar);
  toolbarDivider_ = divider(this);
  column->addWidget(toolbarDivider_);

  tabScroller_ = new QScrollArea(this);
  tabScroller_->setFixedHeight(kTabStripHeight);
  tabScroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabScroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabScroller_->setFrameShape(QFrame::NoFrame);
  // The row fills the strip when the tabs are few and grows past it when they are many. Both
  // scroll bars are off, so no bar takes up the fixed height.
  tabScroller_->setWidgetResizable(true);
  tabRow_ = new QWidget(tabScroller_);
  tabLayout_ = new QHBoxLayout(tabRow_);
  tabLayout_->setContentsMargins(8, 4, 8, 4);
  tabLayout_->setSpacing(4);
  tabScroller_->setWidget(tabRow_);
  column->addWidget(tabScroller_);
  tabDivider_ = divider(this);
  column->addWidget(tabDivider_);

  pages_ = new QStackedWidget(this);
  // Paints the window colour behind whichever page shows, so a page need not fill its own
  // background.
  pages_->setAutoFillBackground(true);
  pages_->setBackgroundRole(QPalette::Window);
  startup_ = new BrowserStartupProgressView(pages_);
  install_ = new BrowserInstallProgressView(pages_);
  canvas_ = new BrowserCanvasView(pages_);
  canvas_->setOnCommand([this](BrowserCommand command) { model_->send(std::move(command), accountID_); });
  // The canvas reports its size and the model prepares a copy scaled for it; the picture comes
  // back later through frameChanged.
  connect(canvas_, &BrowserCanvasView::displaySizeChanged, model_, &BrowserSessionViewModel::setFrameDisplaySize);
  failure_ = notice(pages_, failureIcon_, failureMessage_, failureHint_);
  {
    // The browser's own words stay one click away, for whoever has to look into it.
    auto* column = static_cast<QVBoxLayout*>(failure_->layout());
    failureDetailsButton_ = new QToolButton(failure_);
    failureDetailsButton_->setObjectName(QStringLiteral("browserFailureDetailsButton"));
    failureDetailsButton_->setCheckable(true);
    failureDetailsButton_->setAutoRaise(true);
    failureDetail_ = plainLabel(failure_);
    failureDetail_->setObjectName(QStringLiteral("browserFailureDetail"));
    failureDetail_->setAlignment(Qt::AlignCenter);
    failureDetail_->setWordWrap(true);
    failureDetail_->setContentsMargins(24, 0, 24, 0);
    failureDetail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failureDetail_->setFont(captionFont(failureDetail_->font()));
    // Matches the button's unchecked start, as `toggled` fires only on a change.
    failureDetail_->hide();
    // The notice holds a stretch, icon, title, hint and stretch at 0 to 4. The hint is at 3, so
    // the button goes in at 4 and the detail at 5, which pushes the closing stretch to 6 and keeps
    // the whole block centred.
    const int at = column->indexOf(failureHint_) + 1;
    column->insertWidget(at, failureDetailsButton_, 0, Qt::AlignCenter);
    column->insertWidget(at + 1, failureDetail_);
    // Listens to `toggled` rather than `clicked`, so that showPhase() unchecking the button also
    // hides the text and renames the button.
    connect(failureDetailsButton_, &QToolButton::toggled, this, [this](bool shown) {
      failureDetail_->setVisible(shown);
      failureDetailsButton_->setText(shown ? L10n::text("Hide Details") : L10n::text("Show Details"));
    });
  }
  closed_ = notice(pages_, closedIcon_, closedTitle_, closedHint_);
  // The stack shows the first page added, so the start-up page is current until showPhase()
  // chooses. Later switches go by widget, not by position.
  for (QWidget* page : {static_cast<QWidget*>(startup_), static_cast<QWidget*>(install_),
                        static_cast<QWidget*>(canvas_), failure_, closed_})
    pages_->addWidget(page);
  column->addWidget(pages_, 1);

  connect(back_, &QToolButton::clicked, this, [this] { model_->send({BrowserCommand::Back{}}, accountID_); });
  connect(forward_, &QToolButton::clicked, this, [this] { model_->send({BrowserCommand::Forward{}}, accountID_); });
  // Decides at the moment of the click, from the same flag that picks the button's icon.
  connect(stopOrReload_, &QToolButton::clicked, this, [this] {
    if (model_->isLoading())
      model_->send({BrowserCommand::Stop{}}, accountID_);
    else
      model_->send({BrowserCommand::Reload{}}, accountID_);
  });
  // Fires for the user's edits only. The setText() in showAddress() does not come back through
  // here as a new draft.
  connect(address_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_->setAddressDraft(text.toStdString()); });
  connect(address_, &QLineEdit::returnPressed, this, [this] {
    // The draft is brought level with the field first, because submitAddress() reads the draft and
    // not the field.
    model_->setAddressDraft(address_->text().toStdString());
    model_->submitAddress(accountID_);
    // The page takes the keys again; editing has ended, so the focus loss restores nothing.
    address_->clearFocus();
    if (canvas_->isVisible()) canvas_->setFocus(Qt::OtherFocusReason);
  });

  connect(model_, &BrowserSessionViewModel::isLoadingChanged, this, &BrowserWindowContent::showLoading);
  connect(model_, &BrowserSessionViewModel::lastActionFailedChanged, this, &BrowserWindowContent::showError);
  connect(model_, &BrowserSessionViewModel::routeChanged, this, &BrowserWindowContent::showRoute);
  // Three signals lead to showPages(), as the list, the address and the active tab each change
  // separately. One report may rebuild the strip more than once, which costs work but not
  // correctness.
  connect(model_, &BrowserSessionViewModel::pagesChanged, this, &BrowserWindowContent::showPages);
  connect(model_, &BrowserSessionViewModel::currentPageURLChanged, this, &BrowserWindowContent::showPages);
  connect(model_, &BrowserSessionViewModel::activeIndexChanged, this, &BrowserWindowContent::showPages);
  connect(model_, &BrowserSessionViewModel::phaseChanged, this, &BrowserWindowContent::showPhase);
  connect(model_, &BrowserSessionViewModel::startupStageChanged, this, &BrowserWindowContent::showPhase);
  connect(model_, &BrowserSessionViewModel::frameChanged, this, &BrowserWindowContent::showFrame);
  connect(model_, &BrowserSessionViewModel::viewportChanged, this, &BrowserWindowContent::showFrame);
  connect(model_, &BrowserSessionViewModel::addressDraftChanged, this, &BrowserWindowContent::showAddress);
  connect(model_, &BrowserSessionViewModel::pendingDialogChanged, this, &BrowserWindowContent::showDialog);

  // Fills in the texts, and through the methods it calls also the loading, error, route and phase
  // state and the colours. The next three cover what it leaves out. All of this needs the widgets
  // above to exist.
  retranslate();
  showPages();
  showFrame();
  showAddress();
}

void BrowserWindowContent::setAccount(std::optional<MailAccount> account) {
  account_ = std::move(account);
  // The account names the first capsule and also takes part in the route's text, so both are
  // redone. No account hides the first one.
  showRoute();
}

void BrowserWindowContent::retranslate() {
  back_->setToolTip(L10n::text("Back"));
  forward_->setToolTip(L10n::text(sensed_keys::nextPage));
  address_->setPlaceholderText(L10n::text("Address"));
  failureHint_->setText(L10n::text("Retry happens automatically on the next link click."));
  failureMessage_->setText(L10n::text("The account's browser could not start."));
  // The button's text depends on its state, so a change of language while the details are open
  // keeps "Hide Details".
  failureDetailsButton_->setText(failureDetailsButton_->isChecked() ? L10n::text("Hide Details")
                                                                    : L10n::text("Show Details"));
  closedTitle_->setText(L10n::text("Browser session closed"));
  closedHint_->setText(L10n::text("Click a link in the mail workspace to reopen."));
  // Tabs already built are given the new text in place; showPages() sets it for later ones.
  for (QToolButton* close : tabCloseButtons()) close->setToolTip(L10n::text("Close tab"));
  startup_->retranslate();
  install_->retranslate();
  if (sheet_) sheet_->retranslate();
  // Has to come after the tooltips and the placeholder are set, since it copies them into the
  // accessible names.
  showLoading();
  showError();
  showRoute();
  showPhase();
  recolour();
}

// An appearance switched while the window is open reaches the content as a new palette.
void BrowserWindowContent::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // recolour() changes children only and never this widget's own palette, so it does not set off
  // this branch again.
  if (event->type() == QEvent::PaletteChange) recolour();
}

void BrowserWindowContent::recolour() {
  // Goes over what holds a fixed colour. Anything coloured when it is built, such as the tabs in
  // showPages(), needs its counterpart here or it keeps the old appearance after a switch.
  const QColor ink = MailPalette::primary(palette());
  const QColor secondary = MailPalette::secondary(palette());
  const QColor yellow = MailPalette::standard(StandardColor::yellow, colorSchemeOf(palette()));
  // Back points towards the reading start: right in a right-to-left layout.
  const bool mirrored = QGuiApplication::layoutDirection() == Qt::RightToLeft;
  back_->setIcon(symbolIcon(mirrored ? "chevron.right" : "chevron.left", ink, 16));
  forward_->setIcon(symbolIcon(mirrored ? "chevron.left" : "chevron.right", ink, 16));
  // The same choice of symbol as in showLoading(); the two have to stay alike, or a palette change
  // would show the wrong action.
  stopOrReload_->setIcon(symbolIcon(model_->isLoading() ? "xmark.circle" : "arrow.clockwise", ink, 16));
  lock_->setPixmap(symbolPixmap("lock.shield", secondary, 13, devicePixelRatioF()));
  errorSign_->setPixmap(symbolPixmap("exclamationmark.triangle", yellow, 16, devicePixelRatioF()));
  failureIcon_->setPixmap(symbolPixmap("exclamationmark.triangle", yellow, 34, devicePixelRatioF()));
  closedIcon_->setPixmap(symbolPixmap("arrow.counterclockwise", secondary, 34, devicePixelRatioF()));
  for (QLabel* label : {failureHint_, failureDetail_, closedTitle_, closedHint_}) setInk(label, secondary);
  for (QFrame* line : {toolbarDivider_, tabDivider_}) tintDivider(line, palette());
  const QColor fill = withOpacity(ink, 0.08);
  accountCapsule_->setColors(fill, ink);
  const auto [routeFill, routeInk] = routeColors();
  routeCapsule_->setColors(routeFill, routeInk);
  // Whether a tab is active is read from the property that showPages() left on the button, so the
  // strip is restyled without being rebuilt.
  for (QToolButton* tab : tabButtons())
    tab->setStyleSheet(tabStyle(tab->property("active").toBool(), withOpacity(ink, 0.10)));
  for (QToolButton* close : tabCloseButtons()) close->setIcon(symbolIcon("xmark", secondary, 10));
}

// A direct exit is a warning in either appearance; a proxy's exit is the account's own ink.
std::pair<QColor, QColor> BrowserWindowContent::routeColors() const {
  if (model_->isDirect()) return {MailPalette::standard(StandardColor::yellow, ColorScheme::light), Qt::black};
  return {withOpacity(MailPalette::primary(palette()), 0.08), MailPalette::primary(palette())};
}

void BrowserWindowContent::showLoading() {
  const QColor ink = MailPalette::primary(palette());
  const bool loading = model_->isLoading();
  // The button's icon and tooltip change together with what its click does.
  stopOrReload_->setIcon(symbolIcon(loading ? "xmark.circle" : "arrow.clockwise", ink, 16));
  stopOrReload_->setToolTip(loading ? L10n::text("Stop loading") : L10n::text("Reload"));
  // Symbols alone: a screen reader reads a button's name, not its tooltip; the address field's placeholder is gone
  // once a page is open.
  for (QToolButton* button : {back_, forward_, stopOrReload_}) button->setAccessibleName(button->toolTip());
  address_->setAccessibleName(address_->placeholderText());
}

// What the user can do, in the interface language; the session's own words went to the log.
void BrowserWindowContent::showError() {
  errorSign_->setVisible(model_->lastActionFailed());
  const QString what = L10n::text("The last action in the browser did not complete.");
  const QString remedy = L10n::text("Try it again, or reload the page.");
  errorSign_->setToolTip(plainToolTip(what + QLatin1Char('\n') + remedy));
  // The fault and the remedy are given apart, as name and description, so that a screen reader can
  // announce the first without the second.
  errorSign_->setAccessibleName(what);
  errorSign_->setAccessibleDescription(remedy);
}

void BrowserWindowContent::showRoute() {
  const QColor fill = withOpacity(MailPalette::primary(palette()), 0.08);
  const QColor ink = MailPalette::primary(palette());
  accountCapsule_->setVisible(account_.has_value());
  if (account_) {
    const QString name = QString::fromStdString(account_->presentedName());
    // No symbol, as the name speaks for itself. The capsule may be squeezed, hence the whole name
    // in the tooltip.
    accountCapsule_->setContent(nullptr, name, fill, ink);
    setPlainToolTip(accountCapsule_, name);  // whole, where the capsule cuts it
    accountCapsule_->setAccessibleName(name);
  }
  const auto route = browserRouteText(model_->proxyServer(), account_);
  const auto [routeFill, routeInk] = routeColors();
  // The order of these cases matters. A session that is gone shows no route, whatever it used
  // before. Direct comes ahead of the route because the model may keep a proxy's text after
  // turning direct, and that text must not be shown as the exit in use.
  if (sessionIsGone()) {
    routeCapsule_->hide();
  } else if (model_->isDirect()) {
    // The warning is not allowed to shrink: cut short, it could lose the words that matter.
    routeCapsule_->setContent("exclamationmark.triangle.fill", L10n::text("Direct · real IP"), routeFill, routeInk,
                              BrowserCapsule::kWhole);
    routeCapsule_->setToolTip(L10n::text("此账号未绑定代理：浏览器将使用本机真实 IP 出口"));
    routeCapsule_->show();
  } else if (route) {
    // A route names the exit a page sees: it keeps more of its room than the account's name beside it.
    const QString label = QString::fromStdString(browserRouteLabel(*route));
    routeCapsule_->setContent("network", label, routeFill, routeInk, 20);
    // The capsule may cut the route: whole in its tooltip and its name.
    setPlainToolTip(routeCapsule_, L10n::text("浏览器经该账号代理出口") + QLatin1Char('\n') + label);
    routeCapsule_->show();
  } else {
    routeCapsule_->hide();
  }
}

void BrowserWindowContent::showPages() {
  const auto& pages = model_->pages();
  // The page area is read by the page it shows, as a browser's document is: its title, or its address untitled.
  const auto shown = std::find_if(pages.begin(), pages.end(),
                                  [this](const BrowserPageInfo& page) { return page.index == model_->activeIndex(); });
  // Falls back step by step: the active tab's title, its address if untitled, the model's current
  // address if the list lacks that tab, and then the window's title if even that is empty.
  const std::string pageName = shown == pages.end()   ? model_->currentPageURL()
                               : shown->title.empty() ? shown->url
                                                      : shown->title;
  canvas_->setAccessibleName(pageName.empty() ? withoutBidiMarks(window()->windowTitle())
                                              : withoutBidiMarks(QString::fromStdString(pageName)));
  // A single tab needs no strip. It appears with the second tab and goes when the session has
  // failed or ended, though the model still holds the list.
  const bool strip = pages.size() >= 2 && !sessionIsGone();
  tabScroller_->setVisible(strip);
  tabDivider_->setVisible(strip);
  // The strip is rebuilt from nothing each time. takeAt() gives up the layout item but not its
  // widget, so both are deleted here; the closing stretch has no widget, and deleting null does
  // nothing.
  while (QLayoutItem* item = tabLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Returns only after the old tabs are cleared, so a hidden strip keeps no buttons for
  // tabButtons() to find.
  if (!strip) return;
  const QColor ink = MailPalette::primary(palette());
  const QColor activeFill = withOpacity(ink, 0.10);
  for (const auto& page : pages) {
    // Copied for the handlers below: `page` refers into the model's list, which will have been
    // replaced by the time of a click. The number is the browser's own for the tab, not its place
    // in the strip.
    const std::int64_t index = page.index;
    auto* tab = new QToolButton(tabRow_);
    tab->setObjectName(QStringLiteral("browserTab"));
    tab->setAutoRaise(true);
    const QString title = QString::fromStdString(page.title.empty() ? page.url : page.title);
    // The title is drawn in its own direction: in a right-to-left window the ellipsis of an address stays at the
    // address's right end, where it was cut, instead of jumping to its left. The widget's direction alone does not
    // reach the painted text, so marks of the title's direction hold the ellipsis, a neutral, on the title's side.
    const bool rightToLeft = title.isRightToLeft();
    // The invisible right-to-left and left-to-right marks of Unicode, one put at each end of the
    // text.
    const QChar mark(rightToLeft ? 0x200F : 0x200E);
    tab->setText(mark + QFontMetrics(tab->font()).elidedText(title, Qt::ElideRight, kTabTitleWidth) + mark);
    tab->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    setPlainToolTip(tab, title);
    tab->setAccessibleName(withoutBidiMarks(title));  // whole, without the marks that hold its direction when drawn
    const bool active = index == model_->activeIndex();
    tab->setStyleSheet(tabStyle(active, activeFill));
    // Remembered on the button for recolour(), which has no list of pages at hand.
    tab->setProperty("active", active);
    // A click only asks. The highlight moves when the browser reports its new active tab and the
    // strip is built again.
    connect(tab, &QToolButton::clicked, this,
            [this, index] { model_->send({BrowserCommand::ActivateTab{index}}, accountID_); });
    auto* close = new QToolButton(tabRow_);
    close->setObjectName(QStringLiteral("browserTabClose"));
    close->setAutoRaise(true);
    close->setIcon(symbolIcon("xmark", MailPalette::secondary(palette()), 10));
    close->setIconSize(QSize(10, 10));
    close->setToolTip(L10n::text("Close tab"));
    connect(close, &QToolButton::clicked, this,
            [this, index] { model_->send({BrowserCommand::CloseTab{index}}, accountID_); });
    tabLayout_->addWidget(tab);
    tabLayout_->addWidget(close);
  }
  // Takes up the spare width, so that few tabs stay together at the start instead of spreading
  // out.
  tabLayout_->addStretch();
}

bool BrowserWindowContent::sessionIsGone() const {
  // Idle, installing and launching do not count: there the session is still to come, and its route
  // may be shown.
  const auto& phase = model_->phase();
  return std::holds_alternative<BrowserSessionViewModel::Failed>(phase) ||
         std::holds_alternative<BrowserSessionViewModel::Exited>(phase);
}

void BrowserWindowContent::showPhase() {
  // A session that failed or ended has no tabs and no exit: what it showed goes with it.
  if (sessionIsGone() != shownGone_) {
    // Done only when the state crosses over. The phase also changes with each line of the install
    // log, and rebuilding the tabs every time would be wasted work. Neither method called here
    // leads back to showPhase().
    shownGone_ = sessionIsGone();
    showPages();
    showRoute();
  }
  const auto& phase = model_->phase();
  // Kept up to date even while another page shows, so the start-up page is right as soon as it
  // comes up.
  startup_->setStage(model_->startupStage());
  if (const auto* installing = std::get_if<BrowserSessionViewModel::Installing>(&phase)) {
    install_->setProgress(installing->phase, installing->logTail);
    pages_->setCurrentWidget(install_);
  } else if (const auto* failed = std::get_if<BrowserSessionViewModel::Failed>(&phase)) {
    const QString detail = QString::fromStdString(failed->message);
    // Open details fold away when the message is a different one, but stay open when the same
    // failure is shown again.
    if (failureDetail_->text() != detail) failureDetailsButton_->setChecked(false);
    failureDetail_->setText(detail);
    // Without a message there is nothing to unfold, so the button goes.
    failureDetailsButton_->setVisible(!detail.isEmpty());
    pages_->setCurrentWidget(failure_);
  } else if (std::holds_alternative<BrowserSessionViewModel::Exited>(phase)) {
    pages_->setCurrentWidget(closed_);
  } else if (std::holds_alternative<BrowserSessionViewModel::Ready>(phase) && !model_->frame().isNull()) {
    pages_->setCurrentWidget(canvas_);
  } else {
    pages_->setCurrentWidget(startup_);  // idle, launching, or ready before the first picture
  }
}

void BrowserWindowContent::showFrame() {
  // Read before setImage() replaces it. Compared below with whether the new one is null: none
  // before and one now, or one before and none now, makes the two equal and the page is chosen
  // again. A picture following a picture leaves them unequal, so a running page does not go
  // through showPhase() for each frame.
  const bool hadPicture = !canvas_->image().isNull();
  canvas_->setImage(model_->frame(), model_->displayFrame());
  canvas_->setViewport(model_->viewport());
  // Only a picture coming or going changes the page shown; the next picture of a page is the canvas's alone.
  if (hadPicture == model_->frame().isNull()) showPhase();
}

// The size of the stack itself, which is the same whichever page is showing.
QSize BrowserWindowContent::pageAreaSize() const { return pages_->size(); }

void BrowserWindowContent::showAddress() {
  // Typing also ends up here, through textEdited and the draft. The text is then equal and
  // setText() is skipped; calling it would send the cursor to the end after each key.
  const QString draft = QString::fromStdString(model_->addressDraft());
  // Unfocused, the field draws a long address from its start; the cursor stays where typing goes on.
  if (address_->text() != draft) address_->setText(draft);
  canvas_->setCurrentURL(model_->addressDraft());
}

void BrowserWindowContent::showDialog() {
  const auto& pending = model_->pendingDialog();
  // The id tells dialogs apart, so a new one replaces the sheet of the old even if they read the
  // same. Answering from the sheet leads here while its own code is still running, so it is
  // deleted later and only the pointer is cleared at once.
  if (sheet_ && (!pending || sheet_->dialog().id != pending->id)) {
    sheet_->closeQuietly();
    sheet_->deleteLater();
    sheet_ = nullptr;
  }
  // Nothing to show, or the sheet for this very dialog is already up.
  if (!pending || sheet_) return;
  auto respond = [this](bool accepted, const std::string& text) {
    model_->respondToDialog(accepted, text, accountID_);
  };
  sheet_ = new BrowserDialogSheet(*pending, std::move(respond), this);
  // Closing the sheet without a choice counts as a refusal, so the page that asked is not left
  // waiting.
  connect(sheet_, &BrowserDialogSheet::dismissedWithoutAnswer, this,
          [this] { model_->respondToDialog(false, std::string(), accountID_); });
  sheet_->open();
}

bool BrowserWindowContent::eventFilter(QObject* watched, QEvent* event) {
  if (watched == address_) {
    // Gaining focus keeps page changes from overwriting the field. Losing it puts the page's
    // address back, except after Return, when submitAddress() has already ended the editing.
    if (event->type() == QEvent::FocusIn) model_->setIsEditingAddress(true);
    if (event->type() == QEvent::FocusOut) model_->cancelAddressEditing();
  }
  // The events are only observed; passing them on lets the field handle its focus as usual.
  return QWidget::eventFilter(watched, event);
}

BrowserWindowContent::PageArea BrowserWindowContent::pageArea() const {
  // Derived from the stack rather than from the phase, so it tells what is really on show. The
  // start-up page is the answer for whatever the tests do not match.
  QWidget* current = pages_->currentWidget();
  if (current == install_) return PageArea::install;
  if (current == canvas_) return PageArea::canvas;
  if (current == failure_) return PageArea::failure;
  if (current == closed_) return PageArea::closed;
  return PageArea::startup;
}

QWidget* BrowserWindowContent::tabStrip() const { return tabScroller_; }

QList<QToolButton*> BrowserWindowContent::tabButtons() const {
  // Finds the tabs by the object name given in showPages(), so the two have to agree. Old buttons
  // are deleted at once there, which keeps them out of this list.
  return tabRow_->findChildren<QToolButton*>(QStringLiteral("browserTab"));
}

QList<QToolButton*> BrowserWindowContent::tabCloseButtons() const {
  return tabRow_->findChildren<QToolButton*>(QStringLiteral("browserTabClose"));
}

QString BrowserWindowContent::failureText() const { return failureMessage_->text(); }

// The session's own message, as set by showPhase(), and not the general sentence above it. It
// stays filled in while folded away and after the page has changed.
QString BrowserWindowContent::failureDetail() const { return failureDetail_->text(); }

// Null while no dialog is up.
BrowserDialogSheet* BrowserWindowContent::dialogSheet() const { return sheet_.data(); }

}  // namespace tolvanic
