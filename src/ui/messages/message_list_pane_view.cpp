/*
 * Builds the message list column once and then redraws it from a content value derived from each
 * new set of inputs. A feed first tries to patch the rows whose flags changed; when that is not
 * possible the whole content is derived again and handed to the rows model. The user's choices
 * leave through the callbacks, and inputs_ changes only when the host feeds the pane again, so the
 * host's state decides what is shown as selected, filtered or sorted. Changes the pane itself
 * makes to rows or selection run under echoing_, which keeps them from being reported as the
 * user's.
 */
#include "ui/messages/message_list_pane_view.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/mainwindow/account_pane_painting.h"
#include "ui/messages/message_list_accessible.h"
#include "ui/messages/message_list_row_view.h"
#include "ui/support/bidi_text.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"
#include "ui/support/elided_label.h"
#include "ui/support/plain_text.h"
#include "ui/support/shared_row_layout.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

// Takes the base class's target and, if that row cannot be selected, looks for the nearest one
// that can, first in the direction of travel and then the other way. Example: with an unselectable
// row 0 and a message in row 1, Home targets row 0; the backward pass starts at -1 and ends at
// once, and the forward pass returns row 1.
QModelIndex MessageListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex target = QListView::moveCursor(action, modifiers);
  if (!model() || !target.isValid() || model()->flags(target).testFlag(Qt::ItemIsSelectable)) return target;
  // Step on in the direction of travel to the next message, or back when there is none that way.
  const bool forward =
      action == MoveDown || action == MovePageDown || action == MoveEnd || action == MoveNext || action == MoveRight;
  const int rows = model()->rowCount();
  for (int step : {forward ? 1 : -1, forward ? -1 : 1}) {
    for (int row = target.row() + step; row >= 0 && row < rows; row += step) {
      const QModelIndex candidate = model()->index(row, 0);
      if (model()->flags(candidate).testFlag(Qt::ItemIsSelectable)) return candidate;
    }
  }
  // Both passes together cover every row but the target, so nothing in the list can be selected
  // and the cursor stays where it was.
  return currentIndex();
}

namespace {

QLabel* plainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  // Qt's default would detect and render rich text, so a title or detail containing markup could
  // change how the label looks. Plain text shows the characters as they are.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QFont paneFont(int size, QFont::Weight weight = QFont::Normal) { return accountPaneFont(size, weight); }

// `size` at the reference font, scaled as the pane's texts are.
QPixmap symbol(std::string_view name, const QColor& color, int size, const QWidget* widget) {
  return symbolPixmap(name, color, panePixels(size), widget->devicePixelRatioF());
}

// A square menu button (32 pixels at the reference font) on a faint rounded square.
QToolButton* menuButton(QWidget* parent, const char* objectName) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setPopupMode(QToolButton::InstantPopup);
  button->setFixedSize(panePixels(32), panePixels(32));
  button->setIconSize(QSize(panePixels(16), panePixels(16)));
  button->setAutoRaise(true);
  // Qt marks a tool button that has a menu with a small arrow; the second rule removes it and its
  // width, so the icon alone fills the square.
  button->setStyleSheet(
      QStringLiteral("QToolButton{border:none;border-radius:8px;background:rgba(128,128,128,0.11);}"
                     "QToolButton::menu-indicator{image:none;width:0px;}"));
  return button;
}

// Failure leaves the switch for the shared return at the end, so a value outside the enumeration
// also gets a symbol instead of none.
const char* bannerSymbolName(MessageListStateBanner::Kind kind) {
  switch (kind) {
    case MessageListStateBanner::Kind::empty:
      return "tray";
    case MessageListStateBanner::Kind::offline:
      return "wifi.slash";
    case MessageListStateBanner::Kind::partial:
      return "exclamationmark.triangle";
    case MessageListStateBanner::Kind::failure:
      break;
  }
  return "exclamationmark.octagon";
}

}  // namespace

MessageListPaneView::MessageListPaneView(MessageListPaneActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("messageListPane"));
  setAutoFillBackground(true);
  setMinimumWidth(panePixels(380));  // its header and rows scale with the interface font, so does its least width
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The builders get the column back through layout(), so it has to be installed before them, and
  // the order of the calls is the order on screen from top to bottom.
  buildHeader();
  buildContent();
  buildStatusBar();

  auto* findShortcut = new QShortcut(QKeySequence::Find, this);
  // Window-wide, so the shortcut works wherever in the window the focus is. While the search field
  // is hidden it does nothing.
  findShortcut->setContext(Qt::WindowShortcut);
  connect(findShortcut, &QShortcut::activated, this, [this] {
    if (search_->isVisible()) {
      search_->setFocus(Qt::ShortcutFocusReason);
      search_->selectAll();
    }
  });
  // Both calls write into widgets the builders have made, so they come last. The refresh draws the
  // initial content before the host has fed anything.
  retranslate();
  refresh();
}

MessageListPaneView::~MessageListPaneView() = default;

// Lays out the header's two rows, names and refresh button above, search field and menus below.
// Most texts and all icons are left out here: retranslate, refreshIcons and refreshHeader fill
// them in, so a change of language or palette needs no rebuilding.
void MessageListPaneView::buildHeader() {
  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("messageListHeader"));
  auto* stack = new QVBoxLayout(header);
  stack->setContentsMargins(12, 16, 12, 12);
  stack->setSpacing(12);

  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(4);
  // The title (a folder's name, any length) and the scope's chip (an account's name or address) share the line:
  // a short title keeps its whole width and the chip is cut first; two long ones split the line. The title takes
  // what is left over, so that the chip stands at the trailing end.
  auto* names = new SharedRowLayout(8);
  title_ = new ElidedLabel(Qt::ElideRight, header, true);
  title_->setObjectName(QStringLiteral("messageListTitle"));
  title_->setFont(paneFont(18, QFont::Bold));
  title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  scope_ = new ElidedLabel(Qt::ElideMiddle, header, true);
  scope_->setObjectName(QStringLiteral("messageListScope"));
  scope_->setFont(paneFont(11, QFont::Medium));
  scope_->setContentsMargins(9, 4, 9, 4);
  scope_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  refreshButton_ = new QToolButton(header);
  refreshButton_->setObjectName(QStringLiteral("messageListRefresh"));
  refreshButton_->setAutoRaise(true);
  refreshButton_->setIconSize(QSize(panePixels(16), panePixels(16)));
  // actions_ is read at each click and not captured, so actions set after construction take
  // effect. An unset one is skipped.
  connect(refreshButton_, &QToolButton::clicked, this, [this] {
    if (actions_.onRefresh) actions_.onRefresh();
  });
  names->addWidget(title_);
  names->addWidget(scope_);
  titleRow->addLayout(names, 1);
  titleRow->addSpacing(4);
  titleRow->addWidget(refreshButton_);
  stack->addLayout(titleRow);

  auto* toolRow = new QHBoxLayout();
  toolRow->setSpacing(8);
  searchBox_ = new QWidget(header);
  searchBox_->setObjectName(QStringLiteral("messageListSearchBox"));
  searchBox_->setFixedHeight(panePixels(34));
  auto* searchRow = new QHBoxLayout(searchBox_);
  searchRow->setContentsMargins(10, 0, 10, 0);
  searchRow->setSpacing(7);
  searchSymbol_ = new QLabel(searchBox_);
  search_ = new QLineEdit(searchBox_);
  search_->setObjectName(QStringLiteral("messageListSearch"));
  search_->setFrame(false);
  search_->setFont(paneFont(13));
  search_->setClearButtonEnabled(true);
  search_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;}"));
  searchRow->addWidget(searchSymbol_);
  searchRow->addWidget(search_, 1);
  // This signal fires for text set by the program as well as for typing, so a search text written
  // by setInputs is reported here too.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (actions_.onSearchTextChange) actions_.onSearchTextChange(text.toStdString());
  });
  // The pane's eventFilter takes the Down key from the field to move the focus into the list.
  search_->installEventFilter(this);

  filterButton_ = menuButton(header, "messageListFilter");
  filterMenu_ = new QMenu(filterButton_);
  filterMenu_->setObjectName(QStringLiteral("messageListFilterMenu"));
  for (const auto option : MessageListFilterOptions::allCases) {
    QAction* action = filterMenu_->addAction(QString());
    // The option is stored in the action as well, so that refreshHeader can find each action's
    // title and enabled state without relying on the order of the menu.
    action->setData(static_cast<int>(option));
    connect(action, &QAction::triggered, this, [this, option] {
      if (actions_.onFilterChange) actions_.onFilterChange(MessageListFilterOptions::filter(option));
    });
  }
  filterButton_->setMenu(filterMenu_);
  sortButton_ = menuButton(header, "messageListSort");
  sortMenu_ = new QMenu(sortButton_);
  sortMenu_->setObjectName(QStringLiteral("messageListSortMenu"));
  for (const auto sort : {MessageSort::newestFirst, MessageSort::oldestFirst}) {
    QAction* action = sortMenu_->addAction(QString());
    action->setData(static_cast<int>(sort));
    connect(action, &QAction::triggered, this, [this, sort] {
      if (actions_.onSortChange) actions_.onSortChange(sort);
    });
  }
  sortButton_->setMenu(sortMenu_);
  toolRow->addWidget(searchBox_, 1);
  // With stretch 0 this spacer gives way to the search box, which has stretch 1. When the box is
  // hidden the spacer takes the free width and keeps the two buttons at the trailing end.
  toolRow->addStretch(0);
  toolRow->addWidget(filterButton_);
  toolRow->addWidget(sortButton_);
  stack->addLayout(toolRow);

  auto* column = static_cast<QVBoxLayout*>(layout());
  column->addWidget(header);
  column->addWidget(makeDivider());
}

void MessageListPaneView::buildContent() {
  stack_ = new QStackedWidget(this);
  stack_->setObjectName(QStringLiteral("messageListContent"));

  // Creates a page with a symbol, a title and a detail, and sets the caller's pointers through the
  // references. The returned layout has only its upper stretch: the caller adds anything further
  // and then the lower stretch, and the two equal stretches centre the block vertically.
  const auto centredBlock = [this](QWidget*& block, QLabel*& symbolLabel, QLabel*& title, QLabel*& detail,
                                   int spacing) {
    block = new QWidget(stack_);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    symbolLabel = new QLabel(block);
    symbolLabel->setAlignment(Qt::AlignCenter);
    title = plainLabel(block);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(paneFont(14, QFont::Medium));
    title->setWordWrap(true);
    detail = plainLabel(block);
    detail->setAlignment(Qt::AlignCenter);
    detail->setFont(paneFont(11));
    detail->setWordWrap(true);
    layout->addWidget(symbolLabel);
    layout->addWidget(title);
    layout->addWidget(detail);
    return layout;
  };
  auto* guidanceLayout = centredBlock(guidance_, guidanceSymbol_, guidanceTitle_, guidanceDetail_, 6);
  guidance_->setObjectName(QStringLiteral("messageListGuidance"));
  guidanceLayout->addStretch(1);

  auto* bannerLayout = centredBlock(banner_, bannerSymbol_, bannerTitle_, bannerDetail_, 8);
  banner_->setObjectName(QStringLiteral("messageListBanner"));
  bannerTitle_->setObjectName(QStringLiteral("messageListBannerTitle"));
  bannerDetail_->setObjectName(QStringLiteral("messageListBannerDetail"));
  bannerButton_ = new QPushButton(banner_);
  bannerButton_->setObjectName(QStringLiteral("messageListBannerButton"));
  connect(bannerButton_, &QPushButton::clicked, this, [this] {
    if (actions_.onRefresh) actions_.onRefresh();
  });
  bannerLayout->addWidget(bannerButton_, 0, Qt::AlignHCenter);
  bannerLayout->addStretch(1);

  installMessageListAccessibility();
  list_ = new MessageListView(stack_);
  list_->setObjectName(QStringLiteral("messageList"));
  list_->setModel(&rowsModel_);
  markElidesByDesign(list_);  // senders, subjects and snippets
  list_->setItemDelegate(new MessageRowDelegate(list_));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setMouseTracking(true);
  // Neither the viewport nor the list fills its background, so the pane's own fill shows behind
  // the rows.
  list_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  list_->installEventFilter(this);
  // The view creates its selection model in setModel, so this connection has to come after it.
  // Setting another model later would bring a new selection model without this connection.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { reportSelection(); });
  // Kind 2 is the entry that asks for more messages. A click does not consult or change
  // pageAskedAtRows_, so the user can ask again at a row count for which the automatic request has
  // already been made. While a page is loading the click is ignored.
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    if (index.data(MessageListRowsModel::EntryKindRole).toInt() == 2 && actions_.onLoadNextPage &&
        !content_.showsPaginationProgress) {
      actions_.onLoadNextPage();
    }
  });
  // Scrolling is one of three ways the last row can come into view; the others are new content,
  // handled in refresh, and a resized viewport, handled in eventFilter.
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadNextPageIfShown(); });
  list_->viewport()->installEventFilter(this);

  stack_->addWidget(list_);
  stack_->addWidget(banner_);
  stack_->addWidget(guidance_);
  static_cast<QVBoxLayout*>(layout())->addWidget(stack_, 1);
}

void MessageListPaneView::buildStatusBar() {
  static_cast<QVBoxLayout*>(layout())->addWidget(makeDivider());
  statusBar_ = new QWidget(this);
  statusBar_->setObjectName(QStringLiteral("messageListStatusBar"));
  // The height is fixed and the bar itself is not hidden when the status is clear, so the list
  // above does not change size as statuses come and go.
  statusBar_->setFixedHeight(panePixels(22));
  auto* row = new QHBoxLayout(statusBar_);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(6);
  statusSymbol_ = new QLabel(statusBar_);
  statusProgress_ = new QProgressBar(statusBar_);
  // A range from 0 to 0 makes Qt show a busy indicator without a percentage; the status model
  // carries a text but no measure of progress.
  statusProgress_->setRange(0, 0);
  statusProgress_->setTextVisible(false);
  statusProgress_->setFixedSize(panePixels(12), panePixels(12));
  // A status may name a node or an account of any length: the name is cut with "…" so the state stays whole, the
  // whole line in its tooltip.
  statusText_ = new ElidedLabel(Qt::ElideRight, statusBar_, true);
  statusText_->setObjectName(QStringLiteral("messageListStatusText"));
  statusText_->setFont(paneFont(10));
  row->addWidget(statusProgress_);
  row->addWidget(statusSymbol_);
  row->addWidget(statusText_, 1);
  static_cast<QVBoxLayout*>(layout())->addWidget(statusBar_);
}

// The caller puts the line into a layout. It is also remembered in dividers_, because its colour
// is computed from the palette and refreshIcons has to set it again when the palette changes.
QWidget* MessageListPaneView::makeDivider() {
  auto* divider = new QWidget(this);
  divider->setObjectName(QStringLiteral("messageListDivider"));
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  dividers_.push_back(divider);
  return divider;
}

// What the field holds now, which can be ahead of inputs_.searchText until the host feeds the
// typed text back.
QString MessageListPaneView::searchDraft() const { return search_->text(); }

void MessageListPaneView::setInputs(MessageListPaneInputs inputs) {
  // Has to be worked out before inputs_ is replaced. The field is rewritten only when the host's
  // search text changed; otherwise an unrelated feed, such as a new refresh status, would
  // overwrite a draft still being typed.
  const bool searchChanged = !shown_ || inputs.searchText != inputs_.searchText;
  // Compares the new inputs with inputs_, so inputs_ must still hold the old state here. On
  // success content_ and the rows are already up to date and only their surroundings need drawing;
  // on failure nothing has been touched and the full derivation follows.
  if (applyFlagChanges(inputs)) {
    inputs_ = std::move(inputs);
    refreshChrome();
    return;
  }
  inputs_ = std::move(inputs);
  const std::string locale = messageListLocaleID();
  if (!timeText_ || timeText_->timeZoneID() != inputs_.timeZoneID || timeText_->localeID() != locale) {
    timeText_.emplace(inputs_.timeZoneID, locale);
  }
  // Emptied first so that no item's place from the previous list remains beside the new sections;
  // applyFlagChanges relies on it matching content_.
  membership_ = {};
  content_ = MessageListPaneContentModel::make(inputs_, *timeText_, &membership_);
  shown_ = true;
  refresh();
  // Left until the end because setText reports the text to the host at once, when inputs_ and
  // content_ should already agree. An equal text is not set again, which also leaves the cursor
  // where it is.
  if (searchChanged) {
    const QString draft = QString::fromStdString(inputs_.searchText.value_or(std::string()));
    if (search_->text() != draft) search_->setText(draft);
  }
}

// Redraws everything around the rows and picks the visible page: guidance comes before a banner,
// and a banner before the list. The rows model is not touched, which lets the flags-only path use
// this too.
void MessageListPaneView::refreshChrome() {
  refreshHeader();
  refreshBanner();
  refreshStatusBar();
  if (content_.showsNoAccountGuidance) {
    stack_->setCurrentWidget(guidance_);
  } else if (content_.banner) {
    stack_->setCurrentWidget(banner_);
  } else {
    stack_->setCurrentWidget(list_);
  }
}

namespace {

// Null for every list state other than Loaded. The pointer leads into `inputs` and must not
// outlive it.
const std::vector<AggregatedMessageItem>* loadedItems(const MessageListPaneInputs& inputs) {
  const auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&inputs.listState.value);
  return loaded ? &loaded->items : nullptr;
}

// The same message shown the same way and threaded the same way: every field but the three flags equal, texts
// compared byte for byte (a difference in form alone costs a full rebuild, never a wrong row).
bool sameButFlags(const AggregatedMessageItem& a, const AggregatedMessageItem& b) {
  const MessageSummary& x = a.summary;
  const MessageSummary& y = b.summary;
  return x.key.uid() == y.key.uid() && x.key.uidValidity() == y.key.uidValidity() &&
         x.key.mailbox().accountID() == y.key.mailbox().accountID() &&
         x.key.mailbox().namespaceKind() == y.key.mailbox().namespaceKind() &&
         x.key.mailbox().rawMailboxPath() == y.key.mailbox().rawMailboxPath() && x.receivedAt == y.receivedAt &&
         x.subject == y.subject && x.senderDisplayName == y.senderDisplayName && x.senderAddress == y.senderAddress &&
         x.snippet == y.snippet && x.recipientSummary == y.recipientSummary && x.messageID == y.messageID &&
         x.inReplyTo == y.inReplyTo && x.references == y.references && a.account.id == b.account.id &&
         a.account.presentedName == b.account.presentedName;
}

}  // namespace

// Tries to reach the content for `next` by redoing only the rows whose read, starred or attachment
// flag changed. It returns false before altering anything if one of its comparisons fails. When it
// returns true, content_ and the rows model are current, while inputs_ is left for the caller to
// replace.
bool MessageListPaneView::applyFlagChanges(const MessageListPaneInputs& next) {
  const auto* before = loadedItems(inputs_);
  const auto* after = loadedItems(next);
  // Items are matched by index, so the counts must agree. Paging state and selection must be
  // unchanged because this path calls neither setContent nor echoSelection, and so could not alter
  // the pagination row or the marked row. The old moment must still count as today seen from the
  // new one: a list drawn at 23:59 and fed again at 00:01 falls in another date group and is
  // derived anew.
  if (!shown_ || !before || !after || before->size() != after->size() || !timeText_ ||
      membership_.placeOfItem.size() != after->size() || next.sort != inputs_.sort || next.scope != inputs_.scope ||
      next.searchText != inputs_.searchText || next.selectedMessageKey != inputs_.selectedMessageKey ||
      next.isLoadingNextPage != inputs_.isLoadingNextPage ||
      std::get<MailWorkspaceMessageListState::Loaded>(next.listState.value).nextCursor.has_value() !=
          std::get<MailWorkspaceMessageListState::Loaded>(inputs_.listState.value).nextCursor.has_value() ||
      next.timeZoneID != inputs_.timeZoneID || timeText_->localeID() != messageListLocaleID() ||
      timeText_->dateGroup(inputs_.today, next.today) != MessageListDateGroup::today ||
      messageListShowsRecipients(next.currentTarget, next.mailboxesByAccount) !=
          messageListShowsRecipients(inputs_.currentTarget, inputs_.mailboxesByAccount)) {
    return false;
  }
  // Changes are collected before any is written, because a later item may still differ in more
  // than its flags, and content_ must then be intact for the return of false.
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < after->size(); ++i) {
    const auto& was = (*before)[i].summary;
    const auto& is = (*after)[i].summary;
    if (!sameButFlags((*before)[i], (*after)[i])) return false;
    if (was.isRead != is.isRead || was.isStarred != is.isStarred || was.hasAttachments != is.hasAttachments) {
      changed.push_back(i);
    }
  }
  // From here content_ has no sections until makeWithSections puts them back, so no early return
  // may be added in between.
  std::vector<MessageListSection> sections = std::move(content_.sections);
  std::vector<std::pair<std::size_t, std::size_t>> touched;
  for (const std::size_t item : changed) {
    const auto place = membership_.placeOfItem[item];
    // An item that was given no row has nothing to redraw.
    if (place.section == MessageListMembership::none) continue;
    MessageListRowModel& row = sections[place.section].rows[place.row];
    // A row may stand for several messages and shows a flag if at least one of them has it, so the
    // flags are gathered again from all its members. Example: of two unread messages one becomes
    // read; the first adds false, the second true, and the row stays unread.
    row.isUnread = row.isStarred = row.hasAttachments = false;
    for (const std::size_t member : membership_.itemsOfRow[place.section][place.row]) {
      const auto& summary = (*after)[member].summary;
      row.isUnread = row.isUnread || !summary.isRead;
      row.isStarred = row.isStarred || summary.isStarred;
      row.hasAttachments = row.hasAttachments || summary.hasAttachments;
    }
    // Two changed messages of the same row enter it twice; the second replacement just writes the
    // same row again.
    touched.emplace_back(place.section, place.row);
  }
  content_ = MessageListPaneContentModel::makeWithSections(next, std::move(sections));
  // Selection signals raised while rows are replaced come from the pane and must not reach the
  // host.
  echoing_ = true;
  for (const auto& [section, row] : touched) {
    // Turns section and row into the flat entry number, where each section's header takes one
    // entry ahead of its rows. With sections of 3 and 2 rows, row 1 of section 1 is 4 + 1 + 1 = 6:
    // header 0, rows 1 to 3, header 4, rows 5 and 6.
    int entry = 0;
    for (std::size_t s = 0; s < section; ++s) entry += static_cast<int>(content_.sections[s].rows.size()) + 1;
    rowsModel_.replaceMessageRow(entry + 1 + static_cast<int>(row), content_.sections[section].rows[row]);
  }
  echoing_ = false;
  return true;
}

// Draws all of content_ again. The visible page is chosen first, because loadNextPageIfShown at
// the end asks only while the list is the current page.
void MessageListPaneView::refresh() {
  refreshChrome();
  echoing_ = true;
  // The optional carries three cases: no pagination row, a row that can be asked, and a row
  // showing progress. The selection is marked again afterwards, once the new rows exist to be
  // found by key.
  rowsModel_.setContent(content_.sections, content_.showsPaginationRow
                                               ? std::optional<bool>(content_.showsPaginationProgress)
                                               : std::nullopt);
  echoSelection();
  echoing_ = false;
  // With no further page to ask for, the remembered row count is dropped; otherwise a later list
  // that happens to have the same count would not load its next page by itself.
  if (!content_.showsPaginationRow) pageAskedAtRows_ = -1;
  loadNextPageIfShown();
}

void MessageListPaneView::refreshHeader() {
  title_->setFullText(QString::fromStdString(content_.targetTitle));
  scope_->setFullText(QString::fromStdString(content_.scopeTitle));
  searchBox_->setVisible(content_.showsSearchField);
  filterButton_->setVisible(content_.showsFilterMenu);
  sortButton_->setVisible(content_.showsSortMenu);
  refreshButton_->setVisible(content_.showsRefreshButton);
  refreshButton_->setEnabled(!content_.showsNoAccountGuidance);  // nothing to refresh without an account
  const QString note = QString::fromStdString(content_.searchScopeNote.value_or(L10n::localized("Search mail")));
  searchBox_->setToolTip(note);
  search_->setToolTip(note);
  filterButton_->setAccessibleName(QString::fromStdString(content_.filterMenuTitle));
  sortButton_->setAccessibleName(QString::fromStdString(content_.sortMenuTitle));
  // The choice in force is shown by disabling its entry. A mixed filter matches no option, so
  // `active` is empty and every entry can be chosen.
  const auto active = MessageListFilterOptions::fromFilter(inputs_.filter);
  for (QAction* action : filterMenu_->actions()) {
    const auto option = static_cast<MessageListFilterOption>(action->data().toInt());
    action->setText(QString::fromStdString(MessageListFilterOptions::title(option)));
    action->setEnabled(!active || *active != option);
  }
  for (QAction* action : sortMenu_->actions()) {
    const auto sort = static_cast<MessageSort>(action->data().toInt());
    action->setText(QString::fromStdString(messageSortTitle(sort)));
    action->setEnabled(sort != inputs_.sort);
  }
}

void MessageListPaneView::refreshBanner() {
  // The banner page keeps its old texts in this case, which is harmless because refreshChrome then
  // shows another page.
  if (!content_.banner) return;
  const MessageListStateBanner& banner = *content_.banner;
  bannerSymbol_->setPixmap(symbol(bannerSymbolName(banner.kind), MailPalette::secondary(palette()), 28, this));
  setReadableText(bannerTitle_, QString::fromStdString(banner.title));
  setReadableText(bannerDetail_, QString::fromStdString(banner.detail.value_or(std::string())));
  bannerDetail_->setVisible(banner.detail.has_value());
  const QString buttonTitle =
      L10n::text(banner.kind == MessageListStateBanner::Kind::failure ? "Try Again" : "Refresh");
  bannerButton_->setText(buttonTitle);
  bannerButton_->setAccessibleName(buttonTitle);
  bannerButton_->setVisible(banner.showsRefreshEntry);
  // Title and detail are joined into one name for the whole block, so a screen reader can announce
  // them together; without a detail the title stands alone.
  QStringList spoken{bannerTitle_->text()};
  if (banner.detail) spoken << bannerDetail_->text();
  setReadableName(banner_, spoken.join(QStringLiteral(", ")));
}

void MessageListPaneView::refreshStatusBar() {
  using Kind = MessageListStatusBarModel::Kind;
  using Tone = MessageListStatusBarModel::Tone;
  const MessageListStatusBarModel& status = content_.statusBar;
  const ColorScheme scheme = colorSchemeOf(palette());
  // These defaults serve a status without a tone: an empty optional equals none of the three tones
  // compared below.
  QColor color = MailPalette::secondary(palette());
  const char* symbolName = "info.circle";
  if (status.tone == Tone::success) {
    color = MailPalette::standardText(StandardColor::green, scheme);
    symbolName = "checkmark.circle";
  } else if (status.tone == Tone::warning) {
    color = MailPalette::standardText(StandardColor::orange, scheme);
    symbolName = "exclamationmark.triangle";
  } else if (status.tone == Tone::failure) {
    color = MailPalette::standardText(StandardColor::red, scheme);
    symbolName = "exclamationmark.octagon";
  }
  statusProgress_->setVisible(status.kind == Kind::progress);
  statusSymbol_->setVisible(status.kind == Kind::note);
  if (status.kind == Kind::note) statusSymbol_->setPixmap(symbol(symbolName, color, 11, this));
  QStringList names;
  for (const std::string& name : status.names) names.append(QString::fromStdString(name));
  statusText_->setFullText(QString::fromStdString(status.text.value_or(std::string())), names);
  QPalette textPalette = statusText_->palette();
  textPalette.setColor(QPalette::WindowText, status.tone ? color : MailPalette::secondary(palette()));
  statusText_->setPalette(textPalette);
  // The bar's spoken name follows the visible line, except where that line is empty: a clear
  // status is spoken as having no sync status, and progress without a text as loading.
  switch (status.kind) {
    case Kind::clear:
      statusBar_->setAccessibleName(L10n::text("No sync status"));
      break;
    case Kind::progress:
      setReadableName(statusBar_, status.text ? statusText_->fullText() : L10n::text("Loading"));
      break;
    case Kind::note:
      setReadableName(statusBar_, statusText_->fullText());
      break;
  }
}

// Renews what has colours fixed into pixmaps, style sheets or computed palettes, since Qt does not
// recolour these when the palette changes. The banner and status symbols also depend on the
// content and are drawn in their own methods.
void MessageListPaneView::refreshIcons() {
  const QColor secondary = MailPalette::secondary(palette());
  refreshButton_->setIcon(symbolIcon("arrow.clockwise", MailPalette::primary(palette()), panePixels(16)));
  searchSymbol_->setPixmap(symbol("magnifyingglass", secondary, 13, this));
  filterButton_->setIcon(symbolIcon("line.3.horizontal.decrease", MailPalette::primary(palette()), panePixels(16)));
  sortButton_->setIcon(symbolIcon("arrow.up.arrow.down", MailPalette::primary(palette()), panePixels(16)));
  guidanceSymbol_->setPixmap(symbol("tray", secondary, 28, this));
  // The colours are written with their alpha part; the plain name() form leaves it out and would
  // turn the 0.055 tint into a solid fill.
  scope_->setStyleSheet(QStringLiteral("QLabel{border-radius:10px;background:%1;color:%2;}")
                            .arg(withOpacity(MailPalette::primary(palette()), 0.055).name(QColor::HexArgb),
                                 secondary.name(QColor::HexArgb)));
  const QColor hairline = withOpacity(MailPalette::primary(palette()), 0.1);
  for (QWidget* divider : dividers_) {
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, hairline);
    divider->setPalette(line);
  }
  // The rule names the box itself, because a rule without a selector would also apply to the label
  // and the field inside it and give them borders.
  searchBox_->setStyleSheet(
      QStringLiteral("QWidget#messageListSearchBox{border:1px solid %1;border-radius:8px;background:%2;}")
          .arg(hairline.name(QColor::HexArgb), MailPalette::controlBackground(palette()).name(QColor::HexArgb)));
  QPalette detail = guidanceDetail_->palette();
  detail.setColor(QPalette::WindowText, secondary);
  guidanceDetail_->setPalette(detail);
  bannerDetail_->setPalette(detail);
}

// Sets the fixed texts in the current language, then derives the content again for the texts that
// depend on it. Icons are renewed here too, which gives the constructor its first set.
void MessageListPaneView::retranslate() {
  refreshButton_->setToolTip(L10n::text("Refresh"));
  refreshButton_->setAccessibleName(L10n::text("Refresh"));
  search_->setPlaceholderText(L10n::text("Search mail"));
  search_->setAccessibleName(L10n::text("Search local cache"));
  filterButton_->setToolTip(L10n::text("Filter messages"));
  sortButton_->setToolTip(L10n::text("Sort messages"));
  guidanceTitle_->setText(L10n::text("No accounts yet"));
  guidanceDetail_->setText(L10n::text("Add an account to see its messages."));
  setReadableName(guidance_, guidanceTitle_->text() + QStringLiteral(", ") + guidanceDetail_->text());
  refreshIcons();
  // Skipped until there has been a feed. Dropping timeText_ makes applyFlagChanges return false;
  // with unchanged inputs it could otherwise succeed with no changed flags and leave the rows and
  // section titles as they were. setInputs takes its argument by value, so passing inputs_ hands
  // it a copy that it can move back.
  if (shown_) {
    timeText_.reset();
    setInputs(inputs_);
  }
}

// A new palette needs only recolouring, so the content is not derived again; a new language does
// need that and goes through retranslate.
void MessageListPaneView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    refreshIcons();
    refreshBanner();
    refreshStatusBar();
  } else if (event->type() == QEvent::LanguageChange) {
    retranslate();
  }
}

bool MessageListPaneView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keys act on the message the host has selected, not on the list's current row, and need
    // both a selection and an action. Returning true keeps the list from handling the key as well.
    if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && inputs_.selectedMessageKey &&
        actions_.onDeleteMessage) {
      actions_.onDeleteMessage();
      return true;
    }
  }
  // Only while the list is the visible page; behind a banner or the guidance the key stays with
  // the field.
  if (watched == search_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && stack_->currentWidget() == list_) {
    list_->setFocus(Qt::TabFocusReason);  // from the search field straight into the list
    return true;
  }
  // A taller viewport can uncover the last row without any scrolling, so no scroll signal would
  // report it. The event still goes on to the view.
  if (watched == list_->viewport() && event->type() == QEvent::Resize) loadNextPageIfShown();
  return QWidget::eventFilter(watched, event);
}

// Marks the row of the host's selected message, or clears the mark if there is no such message or
// no row for it. It changes the selection itself, so callers set echoing_ around it.
void MessageListPaneView::echoSelection() {
  QItemSelectionModel* selection = list_->selectionModel();
  const int row = inputs_.selectedMessageKey ? rowsModel_.rowOfKey(*inputs_.selectedMessageKey) : -1;
  if (row < 0) {
    // No open message, no row marked: the current row goes too, or its focus frame would stay on a row that took
    // the place of a deleted one.
    if (selection->hasSelection() || selection->currentIndex().isValid()) selection->clear();
    return;
  }
  const QModelIndex index = rowsModel_.index(row);
  // Both are checked because the current row and the selected row can differ. When both are right
  // nothing is set, and no signals are raised.
  if (!selection->isSelected(index) || selection->currentIndex() != index) {
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
}

// Passes a selection made in the list on to the host. An entry that holds no message leaves the
// key empty, just as an empty selection does, and a key the host already has is not reported
// again.
void MessageListPaneView::reportSelection() {
  if (echoing_ || !actions_.onSelectMessage) return;
  const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
  std::optional<MessageKey> key;
  if (!selected.isEmpty()) {
    if (const auto* row = rowsModel_.entry(selected.front().row()).message()) key = row->key;
  }
  if (key == inputs_.selectedMessageKey) return;
  actions_.onSelectMessage(key);
  // The host keeps its selection when the list reports none; the row shows it again once the click is over.
  if (!key && inputs_.selectedMessageKey) {
    // Queued because the list is still in the middle of the selection change that led here.
    // echoSelection reads inputs_ when it runs, so if the host has fed another message by then,
    // that one is marked.
    QMetaObject::invokeMethod(
        this,
        [this] {
          echoing_ = true;
          echoSelection();
          echoing_ = false;
        },
        Qt::QueuedConnection);
  }
}

// Asks for the next page once the last row comes into view, provided the list is the current page,
// a pagination row is shown and no page is loading.
void MessageListPaneView::loadNextPageIfShown() {
  if (!content_.showsPaginationRow || content_.showsPaginationProgress || stack_->currentWidget() != list_ ||
      !actions_.onLoadNextPage) {
    return;
  }
  const int last = rowsModel_.rowCount() - 1;
  // A hidden list returns before the row count is recorded, so the request can still be made at a
  // later call.
  if (last < 0 || !list_->isVisible()) return;
  const long long rows = last + 1;
  // The row count stands for the page. At 50 rows the first sight of the last one records 50 and
  // asks; further scrolling at 50 rows stops here, and when new messages bring the count to 80 the
  // next request can be made.
  if (pageAskedAtRows_ == rows) return;  // once per page
  const QRect shown = list_->visualRect(rowsModel_.index(last));
  if (!shown.isValid() || !shown.intersects(list_->viewport()->rect())) return;
  // Recorded before the call, because a host that feeds new inputs at once leads back here through
  // refresh and would otherwise ask again for the same rows.
  pageAskedAtRows_ = rows;
  actions_.onLoadNextPage();
}

}  // namespace tolvanic
