#include "ui/messages/reader_view.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "common/text.h"
#include "ui/mainwindow/account_pane_painting.h"
#include "diagnostics/tolvanic_logger.h"
#include "ui/messages/reader_engine_start.h"
#include "ui/messages/reader_markup_process.h"
#include "ui/messages/reader_page.h"
#include "ui/support/bidi_text.h"
#include "ui/support/elided_label.h"
#include "ui/support/failure_reason.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"
#include "ui/support/palette_follower.h"
#include "ui/support/plain_text.h"
#include "ui/support/shared_row_layout.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {
namespace {

// The help of every action when the message's account is gone, and of Archive and Delete while a change runs.
constexpr const char* kOriginGone =
    "\u539f\u59cb\u90ae\u4ef6\u8d26\u53f7\u5df2\u5220\u9664\uff0c\u65e0\u6cd5\u6267\u884c\u6b64\u64cd\u4f5c";
constexpr const char* kMutationRunning = "\u90ae\u4ef6\u64cd\u4f5c\u6b63\u5728\u8fdb\u884c";
// The notice over a message shown as its text while its document is still being built.
constexpr const char* kStillBeingPrepared = "This message is still being prepared; its text is shown meanwhile.";

QString q(const std::string& text) { return QString::fromStdString(text); }

QColor standardColor(int index, const QPalette& palette) {
  const int safe = index >= 0 && index < 12 ? index : 0;
  return MailPalette::standardUnderWhite(AccountPaneAvatar::palette[static_cast<std::size_t>(safe)],
                                         colorSchemeOf(palette));
}

QFont pixelFont(double pixelSize, QFont::Weight weight = QFont::Normal) {
  QFont font = QWidget().font();
  font.setPixelSize(static_cast<int>(pixelSize + 0.5));
  font.setWeight(weight);
  return font;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  // Drawn from the palette's own role, so that it follows an appearance switch (a style sheet kept the old grey).
  line->setForegroundRole(QPalette::Mid);
  return line;
}

QLabel* plainLabel(QWidget* parent, double pixelSize = 13, QFont::Weight weight = QFont::Normal) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(pixelFont(pixelSize, weight));
  return label;
}

QWidget* symbolLabel(QWidget* parent, const char* symbol, const QColor& color, int size) {
  auto* label = new QLabel(parent);
  label->setPixmap(symbolPixmap(symbol, color, size, parent->devicePixelRatioF()));
  label->setFixedSize(size, size);
  return label;
}

// A warning's symbol in the orange that reads on the window, drawn again after each switch of the appearance.
QWidget* warningSymbolLabel(QWidget* parent, int size) {
  auto* label = new QLabel(parent);
  label->setFixedSize(size, size);
  followPalette(label, [label, parent, size] {
    const QColor orange = MailPalette::standardText(StandardColor::orange, colorSchemeOf(parent->palette()));
    label->setPixmap(symbolPixmap("exclamationmark.triangle", orange, size, parent->devicePixelRatioF()));
  });
  return label;
}

// A filled circle in one of the avatar colours with a white initial.
class InitialCircle final : public QWidget {
 public:
  InitialCircle(int diameter, double fontSize, QWidget* parent) : QWidget(parent), fontSize_(fontSize) {
    setFixedSize(diameter, diameter);
  }
  void set(const QString& initial, int colorIndex) {
    initial_ = initial;
    colorIndex_ = colorIndex;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(standardColor(colorIndex_, palette()));
    painter.drawEllipse(rect());
    painter.setPen(Qt::white);
    painter.setFont(pixelFont(fontSize_, QFont::DemiBold));
    painter.drawText(rect(), Qt::AlignCenter, painter.fontMetrics().elidedText(initial_, Qt::ElideRight, width()));
  }

 private:
  double fontSize_;
  QString initial_;
  int colorIndex_ = 0;
};

// The action bar: its buttons show their titles beside their symbols where every title fits whole, else under their
// symbols (a German title runs half as long again as the English one) in a tighter bar, whose "Starred" keeps only
// its star; the gaps between the buttons narrow down to kTightSpacing before either gives way; else their symbols
// alone. A title left out stays the tooltip and the accessible name, so a narrow column or a long translation never
// cuts a title off.
class ActionBar final : public QWidget {
 public:
  static constexpr int kSpacing = 22;
  static constexpr int kTightSpacing = 8;
  static constexpr int kMargin = 24;
  static constexpr int kTightMargin = 12;
  static constexpr int kHeight = 48;

  using QWidget::QWidget;
  void addButton(QToolButton* button) { buttons_.push_back(button); }
  // A text that the tighter bar leaves out, and the widget that holds it.
  void setCompactHidden(QWidget* holder, QWidget* text) {
    compactHolder_ = holder;
    compactText_ = text;
  }
  // Chooses titles beside or under the symbols, or symbols alone, and the gaps, for the present width and texts.
  void fit() {
    for (const Qt::ToolButtonStyle style : {Qt::ToolButtonTextBesideIcon, Qt::ToolButtonTextUnderIcon}) {
      const auto [need, gaps] = needed(style);
      const int room = width() - need;
      if (room >= gaps * kTightSpacing) {
        apply(style, gaps > 0 ? std::min(kSpacing, room / gaps) : kSpacing);
        return;
      }
    }
    apply(Qt::ToolButtonIconOnly, kSpacing);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    fit();
  }

 private:
  bool contains(const QToolButton* button) const {
    return std::find(buttons_.begin(), buttons_.end(), button) != buttons_.end();
  }
  static int margin(Qt::ToolButtonStyle style) {
    return style == Qt::ToolButtonTextBesideIcon ? kMargin : kTightMargin;
  }
  // The width of the holder of the compact-hidden text in `style`, whether the text shows now or not.
  int holderWidth(Qt::ToolButtonStyle style) const {
    const int text = compactText_->sizeHint().width() + compactHolder_->layout()->spacing();
    const int now = compactHolder_->sizeHint().width() - (compactText_->isHidden() ? 0 : text);
    return now + (style == Qt::ToolButtonTextBesideIcon ? text : 0);
  }
  // The width the shown widgets take in `style` without the gaps between them, and the number of gaps.
  std::pair<int, int> needed(Qt::ToolButtonStyle style) const {
    auto* row = layout();
    int need = 2 * margin(style);
    int shown = 0;
    for (int i = 0; i < row->count(); ++i) {
      QWidget* widget = row->itemAt(i)->widget();
      if (!widget || widget->isHidden()) continue;
      ++shown;
      const auto* button = qobject_cast<QToolButton*>(widget);
      if (button && contains(button)) {
        need += titleSize(button, style).width();
      } else if (widget == compactHolder_) {
        need += holderWidth(style);
      } else {
        need += widget->sizeHint().width();
      }
    }
    return {need, std::max(0, shown - 1)};
  }
  void apply(Qt::ToolButtonStyle style, int spacing) {
    int height = kHeight;
    for (QToolButton* button : buttons_) {
      button->setToolButtonStyle(style);
      const QSize title = titleSize(button, style);
      button->setMinimumWidth(style == Qt::ToolButtonIconOnly ? 0 : title.width());
      // A title under its symbol may need more than the bar's height under a tall font: the bar grows.
      height = std::max(height, title.height() + 8);
    }
    if (compactText_) compactText_->setVisible(style == Qt::ToolButtonTextBesideIcon);
    const int side = margin(style);
    layout()->setContentsMargins(side, 0, side, 0);
    layout()->setSpacing(spacing);
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
  }
  // The room the title and the symbol take inside the button's frame, as the style lays them out.
  static QSize titleSize(const QToolButton* button, Qt::ToolButtonStyle style) {
    QStyleOptionToolButton option;
    option.initFrom(button);
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
    const QFontMetrics metrics = button->fontMetrics();
    const int text = metrics.horizontalAdvance(button->text());
    const QSize icon = button->iconSize();
    switch (style) {
      case Qt::ToolButtonTextBesideIcon:
        return {text + icon.width() + 4 + 2 * frame, std::max(metrics.height(), icon.height()) + 2 * frame};
      case Qt::ToolButtonTextUnderIcon:
        return {std::max(text, icon.width()) + 2 * frame, icon.height() + 4 + metrics.height() + 2 * frame};
      default:
        break;
    }
    return {icon.width() + 2 * frame, icon.height() + 2 * frame};
  }

  std::vector<QToolButton*> buttons_;
  QWidget* compactHolder_ = nullptr;
  QWidget* compactText_ = nullptr;
};

// The Reply button: white text on the compose gradient.
class GradientButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    painter.fillPath(path, MailPalette::accentGradient(QRectF(rect()), layoutDirection()));
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
};

// The reply field: a button that looks like an empty text field and takes no typing.
class ReplyFieldButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(MailPalette::primary(palette()), 0.10), 1));
    painter.setBrush(MailPalette::controlBackground(palette()));
    painter.drawRoundedRect(box, 9, 9);
    painter.setPen(MailPalette::secondary(palette()));
    painter.setFont(font());
    painter.drawText(rect().adjusted(14, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeading, text());
  }
};

std::string dateText(Timestamp at, const InterfaceLocale& locale, bool time) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(at.unixSeconds() * 1000.0));
  const QLocale qLocale(q(locale.identifier));
  return (time ? qLocale.toString(local.time(), QLocale::ShortFormat)
               : qLocale.toString(local.date(), QLocale::ShortFormat))
      .toStdString();
}

struct ReaderLanguage {
  AppLanguage language = AppLanguage::english;
  InterfaceLocale locale{"en"};
};

ReaderLanguage currentReaderLanguage() {
  const auto source = interfaceTextSource();
  ReaderLanguage result;
  result.locale = source->locale();
  if (const auto* l10n = dynamic_cast<const L10n*>(source.get())) {
    result.language = l10n->resolvedLanguage();
  } else if (const auto code = appLanguageFromCode(result.locale.identifier); code && *code != AppLanguage::system) {
    result.language = *code;
  }
  return result;
}

}  // namespace

std::int64_t unicodeScalarSum(std::string_view text, std::int64_t start) {
  const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  std::int64_t sum = start;
  for (const char32_t scalar : decoded.toUcs4()) sum += scalar;
  return sum;
}

namespace {

// Said of a failed change: an automatic read mark says what became of the message, which the user did not ask to
// change; a change the user asked for says why it failed, and asks to try again only where that may help.
std::string mutationBannerText(const MessageDetailInputs& in) {
  const MailboxOperationFailure failure = *in.mutationFailure;
  if (in.mutationIsAutomaticRead) {
    std::optional<std::string> reason = in.accountHeldReason;
    if (!reason && failure != MailboxOperationFailure::unknown) reason = localizedReason(failure);
    if (reason) return L10n::localized("Not marked as read: %@. The message stays unread.", {*reason});
    return L10n::localized("The message could not be marked as read on the server and stays unread.");
  }
  if (in.accountHeldReason) return L10n::localized("Message update failed: %@.", {*in.accountHeldReason});
  return L10n::localized("Message update failed: %@. Please try again.", {localizedReason(failure)});
}

}  // namespace

MessageDetailControls readerControls(const MessageDetailInputs& in, const MessageDetailActions& actions,
                                     AppLanguage language, const InterfaceLocale& locale) {
  MessageDetailControls c;
  if (!in.message) return c;
  const MessageSummary& message = *in.message;
  c.showsSelectPrompt = false;

  const std::string originGone = L10n::localized(kOriginGone);
  const auto action = [&](std::string_view title, const char* symbol, bool given, bool shown, bool waitsForChange,
                          bool directional = false) {
    MessageDetailControls::Action a;
    a.title = L10n::localized(title);
    a.symbol = symbol;
    a.directional = directional;
    a.shown = given && shown;
    a.enabled = in.originAccountAvailable && !(waitsForChange && in.isPerformingMutation);
    a.help = !in.originAccountAvailable                  ? originGone
             : waitsForChange && in.isPerformingMutation ? L10n::localized(kMutationRunning)
                                                         : a.title;
    return a;
  };
  c.actions = {
      action("Reply", "arrowshape.turn.up.left", bool(actions.onReply), !in.showsRecipients, false, true),
      action("Reply All", "arrowshape.turn.up.left.2", bool(actions.onReplyAll), !in.showsRecipients, false, true),
      action("Forward", "arrowshape.turn.up.right", bool(actions.onForward), true, false, true),
      action(sensed_keys::archiveMessage, "archivebox", bool(actions.onArchive), true, true),
      action("Delete", "trash", bool(actions.onDelete), true, true),
  };
  c.showsMutationProgress = in.isPerformingMutation;
  c.showsStarred = message.isStarred;
  if (in.mutationFailure && *in.mutationFailure != MailboxOperationFailure::cancelled)
    c.mutationBanner = mutationBannerText(in);

  c.subject = message.subject;
  c.senderName = message.senderDisplayName ? *message.senderDisplayName : message.senderAddress;
  c.avatarInitial = c.senderName.empty() ? std::string("?") : fullUpper(graphemePrefix(c.senderName, 1));
  c.avatarColorIndex = static_cast<int>(unicodeScalarSum(c.senderName, 0) % 12);
  if (message.senderDisplayName) c.senderAddress = message.senderAddress;
  // Mail's own "Name <address>" keeps its order inside a right-to-left line.
  const std::string recipient = message.recipientSummary ? bidiIsolated(*message.recipientSummary)
                                : in.showsRecipients     ? L10n::localized("Unknown recipient")
                                                         : L10n::localized("me");
  c.recipientsLine = L10n::localized("To: %@", {recipient});
  const auto entries = static_cast<std::int64_t>(in.conversationMessages.size());
  if (entries >= 2) c.messageCountText = L10n::localized("Message count: %lld", {entries});
  std::vector<std::string> values;
  if (message.isStarred) values.push_back(L10n::localized(sensed_keys::messageStarred));
  if (message.hasAttachments) values.push_back(L10n::localized("Has attachments"));
  for (std::size_t i = 0; i < values.size(); ++i) c.headerAccessibilityValue += (i ? ", " : "") + values[i];

  const bool canRetry = bool(actions.onRetry);
  if (entries >= 2) {
    c.isConversation = true;
    c.body = MessageDetailControls::Body::document;
    if (const auto presentation = MessageBodyFailurePresentation::make(in.bodyFailure)) {
      c.noticeMessage = presentation->title;
      if (actions.onOpenSettings) c.noticeSettingsTitle = presentation->settingsEntryTitle;
      c.noticeRetry = canRetry;
    }
    c.document = ReaderDocumentSource{std::nullopt, in.conversationMessages, message.key, language, locale};
  } else {
    const auto model = MessageDetailContentModel::make(in.message, in.messageBody, in.isLoading, in.bodyFailure);
    using Area = MessageDetailContentModel::BodyArea;
    switch (model.bodyArea) {
      case Area::placeholder:
      case Area::loading:
        c.body = MessageDetailControls::Body::loading;
        break;
      case Area::content:
        c.body = MessageDetailControls::Body::document;
        if (model.retainedFailureNote) {
          c.noticeMessage = model.retainedFailureNote;
          c.noticeRetry = canRetry;
        }
        if (in.messageBody) {
          c.document = ReaderDocumentSource{};
          c.document->body = in.messageBody;
          c.document->language = language;
        }
        break;
      case Area::failure:
        c.body = MessageDetailControls::Body::failurePanel;
        c.failurePanel = model.failurePanel;
        c.failureRetry = canRetry;
        c.failureSettings = model.failurePanel && model.failurePanel->settingsEntryTitle && actions.onOpenSettings;
        break;
      case Area::empty:
        c.body = MessageDetailControls::Body::empty;
        break;
    }
  }
  // A body the account cannot fetch now says why in the words the account's row and the list use.
  if (in.accountHeldReason && in.bodyFailure && *in.bodyFailure != MailboxOperationFailure::cancelled) {
    if (c.failurePanel) {
      c.failurePanel->title = L10n::localized("Message not downloaded");
      c.failurePanel->reason = *in.accountHeldReason;
    }
    if (c.noticeMessage) {
      c.noticeMessage = c.isConversation ? *in.accountHeldReason
                                         : L10n::localized("Remote update failed — showing the cached body. (%@)",
                                                           {*in.accountHeldReason});
    }
  }
  c.showsAttachments = message.hasAttachments;
  c.showsReplyBar = !in.showsRecipients && bool(actions.onReply);
  c.replyEnabled = in.originAccountAvailable;
  return c;
}

MessageDetailView::MessageDetailView(GuiExecutor gui, QWidget* parent)
    : QWidget(parent), gui_(gui), markupStandby_(ReaderMarkupStandby::make()) {
  // The first message shown waits for no process start either.
  markupStandby_->prepare();
  setObjectName(QStringLiteral("messageDetailView"));
  setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_);

  selectPrompt_ = plainLabel(pages_, 15);
  selectPrompt_->setAlignment(Qt::AlignCenter);
  selectPrompt_->setForegroundRole(QPalette::PlaceholderText);
  pages_->addWidget(selectPrompt_);

  auto* column = new QWidget(pages_);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pages_->addWidget(column);

  // Action bar.
  auto* bar = new ActionBar(column);
  bar->setFixedHeight(ActionBar::kHeight);
  bar->setMinimumWidth(1);  // the titles' widths never hold the column open: the bar shows symbols instead
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(ActionBar::kMargin, 0, ActionBar::kMargin, 0);
  barLayout->setSpacing(ActionBar::kSpacing);
  for (int i = 0; i < 5; ++i) {
    auto* button = new QToolButton(bar);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFont(pixelFont(13, QFont::Medium));
    button->setIconSize(QSize(16, 16));
    barLayout->addWidget(button);
    bar->addButton(button);
    actionButtons_.push_back(button);
    connect(button, &QToolButton::clicked, this, [this, i] {
      const MessageDetailActions::MessageAction* targets[] = {
          &actions_.onReply, &actions_.onReplyAll, &actions_.onForward, &actions_.onArchive, &actions_.onDelete};
      if (inputs_.message && *targets[i]) (*targets[i])(*inputs_.message);
    });
  }
  barLayout->addStretch(1);
  mutationProgress_ = new QProgressBar(bar);
  mutationProgress_->setRange(0, 0);
  mutationProgress_->setFixedSize(48, 6);
  mutationProgress_->setTextVisible(false);
  barLayout->addWidget(mutationProgress_);
  starred_ = new QWidget(bar);
  auto* starredLayout = new QHBoxLayout(starred_);
  starredLayout->setContentsMargins(0, 0, 0, 0);
  starredLayout->setSpacing(4);
  starredLayout->addWidget(
      symbolLabel(starred_, "star.fill", MailPalette::standard(StandardColor::yellow, ColorScheme::light), 13));
  auto* starredText = plainLabel(starred_, 12);
  starredText->setObjectName(QStringLiteral("starredText"));
  starredLayout->addWidget(starredText);
  barLayout->addWidget(starred_);
  bar->setCompactHidden(starred_, starredText);
  layout->addWidget(bar);
  layout->addWidget(divider(column));

  // Mutation failure banner.
  banner_ = new QWidget(column);
  banner_->setMinimumHeight(34);
  banner_->setAutoFillBackground(true);
  auto* bannerLayout = new QHBoxLayout(banner_);
  bannerLayout->setContentsMargins(24, 0, 24, 0);
  bannerLayout->setSpacing(7);
  bannerLayout->addWidget(warningSymbolLabel(banner_, 14));
  bannerText_ = plainLabel(banner_, 12);
  bannerText_->setObjectName(QStringLiteral("mutationBannerText"));
  // A translated sentence may not fit the column: it wraps, and the banner grows around it.
  bannerText_->setWordWrap(true);
  bannerText_->setContentsMargins(0, 6, 0, 6);
  bannerLayout->addWidget(bannerText_, 1);
  layout->addWidget(banner_);
  bannerDivider_ = divider(column);
  layout->addWidget(bannerDivider_);

  // Header.
  auto* header = new QWidget(column);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(24, 20, 24, 20);
  headerLayout->setSpacing(14);
  // Two lines at most; a longer subject ends in "…", whole in its tooltip and accessible name.
  subject_ = new LineCappedLabel(2, header);
  subject_->setObjectName(QStringLiteral("subject"));
  subject_->setFont(pixelFont(23, QFont::Bold));
  subject_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  headerLayout->addWidget(subject_);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  avatar_ = new InitialCircle(40, 15, header);
  row->addWidget(avatar_);
  auto* senderColumn = new QVBoxLayout;
  senderColumn->setSpacing(3);
  // Name, address and the account's chip share the line: each keeps its whole width where its share allows, the
  // longer ones split the rest and are cut with an ellipsis, and none is laid over another.
  auto* nameRow = new SharedRowLayout(6);
  // Name, address and recipients are mail data of any length: cut with an ellipsis where the column ends, whole in
  // their tooltips and accessible names.
  const auto elidedLabel = [header](const char* name, double pixelSize, QFont::Weight weight) {
    auto* label = new ElidedLabel(Qt::ElideRight, header);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(pixelFont(pixelSize, weight));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // its whole width while it fits
    markElidesByDesign(label);
    return label;
  };
  senderName_ = elidedLabel("senderName", 14, QFont::DemiBold);
  senderAddress_ = elidedLabel("senderAddress", 12, QFont::Normal);
  senderAddress_->setForegroundRole(QPalette::PlaceholderText);
  nameRow->addWidget(senderName_);
  nameRow->addWidget(senderAddress_);
  badge_ = new QWidget(header);
  auto* badgeLayout = new QHBoxLayout(badge_);
  badgeLayout->setContentsMargins(0, 0, 0, 0);
  badgeLayout->setSpacing(4);
  badgeLayout->addWidget(new InitialCircle(14, 8.4, badge_));
  // The account's name is any length: the chip cuts it rather than push the address out.
  auto* badgeName = new ElidedLabel(Qt::ElideRight, badge_);
  badgeName->setObjectName(QStringLiteral("accountBadgeName"));
  badgeName->setFont(pixelFont(11));
  badgeName->setForegroundRole(QPalette::PlaceholderText);
  badgeName->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  markElidesByDesign(badgeName);
  badgeLayout->addWidget(badgeName, 1);
  nameRow->addWidget(badge_);
  senderColumn->addLayout(nameRow);
  recipients_ = elidedLabel("recipientsLine", 12, QFont::Normal);
  recipients_->setForegroundRole(QPalette::PlaceholderText);
  senderColumn->addWidget(recipients_);
  count_ = new QWidget(header);
  auto* countLayout = new QHBoxLayout(count_);
  countLayout->setContentsMargins(0, 0, 0, 0);
  countLayout->setSpacing(4);
  countLayout->addWidget(symbolLabel(count_, "bubble.left.and.bubble.right", QColor(128, 128, 128), 12));
  countText_ = plainLabel(count_, 11);
  countText_->setForegroundRole(QPalette::PlaceholderText);
  countLayout->addWidget(countText_);
  countLayout->addStretch(1);
  senderColumn->addWidget(count_);
  row->addLayout(senderColumn, 1);
  row->addSpacing(12);
  auto* dateColumn = new QVBoxLayout;
  dateColumn->setSpacing(2);
  date_ = plainLabel(header, 11);
  time_ = plainLabel(header, 11);
  for (QLabel* label : {date_, time_}) {
    label->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    dateColumn->addWidget(label);
  }
  row->addLayout(dateColumn);
  headerLayout->addLayout(row);
  layout->addWidget(header);
  layout->addWidget(divider(column));

  // Body area.
  bodyPages_ = new QStackedWidget(column);
  // Every page stacked, the one shown on top: the document page stays shown under the loading state (showBody).
  static_cast<QStackedLayout*>(bodyPages_->layout())->setStackingMode(QStackedLayout::StackAll);
  auto* loading = new QWidget(bodyPages_);
  loading->setAutoFillBackground(true);  // hides the last message's document beneath
  auto* loadingLayout = new QVBoxLayout(loading);
  loadingLayout->addStretch(1);
  auto* spinner = new QProgressBar(loading);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(120, 6);
  loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* loadingText = plainLabel(loading, 12);
  loadingText->setObjectName(QStringLiteral("loadingText"));
  loadingText->setForegroundRole(QPalette::PlaceholderText);
  loadingLayout->addWidget(loadingText, 0, Qt::AlignHCenter);
  loadingLayout->addStretch(1);
  bodyPages_->addWidget(loading);

  documentPage_ = new QWidget(bodyPages_);
  auto* documentLayout = new QVBoxLayout(documentPage_);
  documentLayout->setContentsMargins(0, 0, 0, 0);
  documentLayout->setSpacing(0);
  notice_ = new QWidget(documentPage_);
  notice_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* noticeLayout = new QHBoxLayout(notice_);
  noticeLayout->setContentsMargins(16, 6, 16, 6);
  noticeLayout->setSpacing(6);
  noticeLayout->addWidget(warningSymbolLabel(notice_, 13));
  noticeText_ = plainLabel(notice_, 12);
  noticeText_->setObjectName(QStringLiteral("noticeText"));
  noticeText_->setWordWrap(true);
  noticeLayout->addWidget(noticeText_, 1);
  noticeRetry_ = new QPushButton(notice_);
  noticeSettings_ = new QPushButton(notice_);
  noticeLayout->addWidget(noticeRetry_);
  noticeLayout->addWidget(noticeSettings_);
  connect(noticeRetry_, &QPushButton::clicked, this, [this] {
    if (actions_.onRetry) actions_.onRetry();
  });
  connect(noticeSettings_, &QPushButton::clicked, this, [this] {
    if (actions_.onOpenSettings) actions_.onOpenSettings();
  });
  documentLayout->addWidget(notice_);
  documentLayout->addWidget(divider(documentPage_));
  bodyPages_->addWidget(documentPage_);

  auto* failure = new QWidget(bodyPages_);
  auto* failureLayout = new QVBoxLayout(failure);
  failureLayout->setSpacing(10);
  failureLayout->addStretch(1);
  failureLayout->addWidget(symbolLabel(failure, "exclamationmark.octagon", QColor(142, 142, 147), 28), 0,
                           Qt::AlignHCenter);
  failureTitle_ = plainLabel(failure, 14, QFont::Medium);
  failureReason_ = plainLabel(failure, 12);
  failureReason_->setForegroundRole(QPalette::PlaceholderText);
  failureReason_->setWordWrap(true);
  failureReason_->setAlignment(Qt::AlignCenter);
  failureLayout->addWidget(failureTitle_, 0, Qt::AlignHCenter);
  failureLayout->addWidget(failureReason_);
  auto* failureButtons = new QHBoxLayout;
  failureButtons->setSpacing(8);
  failureButtons->addStretch(1);
  failureRetry_ = new QPushButton(failure);
  failureSettings_ = new QPushButton(failure);
  failureButtons->addWidget(failureRetry_);
  failureButtons->addWidget(failureSettings_);
  failureButtons->addStretch(1);
  failureLayout->addLayout(failureButtons);
  failureLayout->addStretch(1);
  connect(failureRetry_, &QPushButton::clicked, this, [this] {
    if (actions_.onRetry) actions_.onRetry();
  });
  connect(failureSettings_, &QPushButton::clicked, this, [this] {
    if (actions_.onOpenSettings) actions_.onOpenSettings();
  });
  bodyPages_->addWidget(failure);

  auto* empty = plainLabel(bodyPages_, 13);
  empty->setObjectName(QStringLiteral("emptyText"));
  empty->setAlignment(Qt::AlignCenter);
  empty->setForegroundRole(QPalette::PlaceholderText);
  bodyPages_->addWidget(empty);
  layout->addWidget(bodyPages_, 1);

  // Attachments strip.
  attachmentsDivider_ = divider(column);
  layout->addWidget(attachmentsDivider_);
  attachments_ = new QWidget(column);
  attachments_->setFixedHeight(46);
  auto* attachmentsLayout = new QHBoxLayout(attachments_);
  attachmentsLayout->setContentsMargins(24, 0, 24, 0);
  attachmentsLayout->setSpacing(10);
  attachmentsLayout->addWidget(symbolLabel(attachments_, "paperclip", MailPalette::accent(), 15));
  auto* attachmentsTitle = plainLabel(attachments_, 13, QFont::DemiBold);
  attachmentsTitle->setObjectName(QStringLiteral("attachmentsTitle"));
  attachmentsLayout->addWidget(attachmentsTitle);
  attachmentsLayout->addStretch(1);
  auto* attachmentsNote = plainLabel(attachments_, 11);
  attachmentsNote->setObjectName(QStringLiteral("attachmentsNote"));
  attachmentsNote->setForegroundRole(QPalette::PlaceholderText);
  attachmentsLayout->addWidget(attachmentsNote);
  layout->addWidget(attachments_);

  // Reply bar.
  replyBarDivider_ = divider(column);
  layout->addWidget(replyBarDivider_);
  replyBar_ = new QWidget(column);
  auto* replyLayout = new QHBoxLayout(replyBar_);
  replyLayout->setContentsMargins(24, 14, 24, 14);
  replyLayout->setSpacing(12);
  replyField_ = new ReplyFieldButton(replyBar_);
  replyField_->setFixedHeight(42);
  replyField_->setFont(pixelFont(13));
  replyField_->setCursor(Qt::IBeamCursor);
  replyLayout->addWidget(replyField_, 1);
  replyButton_ = new GradientButton(replyBar_);
  replyButton_->setFixedHeight(38);
  replyButton_->setFont(pixelFont(13, QFont::DemiBold));
  replyLayout->addWidget(replyButton_);
  for (QPushButton* button : {replyField_, replyButton_}) {
    connect(button, &QPushButton::clicked, this, [this] {
      if (inputs_.message && actions_.onReply) actions_.onReply(*inputs_.message);
    });
  }
  layout->addWidget(replyBar_);

  rebuild();
}

MessageDetailView::~MessageDetailView() {
  // The page goes after this part of the view, and a load it aborts then ends.
  if (page_) page_->setOnLoadEnded({});
  buildCancellation_.cancel();
  asTextCancellation_.cancel();
}

void MessageDetailView::setInputs(MessageDetailInputs inputs) {
  if (inputs == inputs_) return;
  inputs_ = std::move(inputs);
  rebuild();
}

namespace {

// What of the actions the controls show: which ones are given. The binding hands new callbacks with every change of
// the model, most often the same ones again.
std::array<bool, 7> givenActions(const MessageDetailActions& a) {
  return {bool(a.onReply),  bool(a.onReplyAll), bool(a.onForward),     bool(a.onArchive),
          bool(a.onDelete), bool(a.onRetry),    bool(a.onOpenSettings)};
}

}  // namespace

void MessageDetailView::setActions(MessageDetailActions actions) {
  const bool sameShown = givenActions(actions) == givenActions(actions_);
  actions_ = std::move(actions);
  if (!sameShown) rebuild();
}

void MessageDetailView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new palette is a new appearance for the document too; a new language gives new texts; a new direction
  // mirrors the arrows.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange ||
      event->type() == QEvent::LayoutDirectionChange) {
    rebuild();
  }
}

void MessageDetailView::rebuild() {
  const ReaderLanguage language = currentReaderLanguage();
  controls_ = readerControls(inputs_, actions_, language.language, language.locale);
  apply();
}

void MessageDetailView::apply() {
  const MessageDetailControls& c = controls_;
  selectPrompt_->setText(L10n::text("Select a message"));
  pages_->setCurrentIndex(c.showsSelectPrompt ? 0 : 1);
  if (c.showsSelectPrompt) return;

  const QColor text = palette().color(QPalette::WindowText);
  // The banner's and the notice strip's texts are orange like their symbols.
  QPalette warning = palette();
  warning.setColor(QPalette::WindowText, MailPalette::standardText(StandardColor::orange, colorSchemeOf(palette())));
  bannerText_->setPalette(warning);
  noticeText_->setPalette(warning);
  for (std::size_t i = 0; i < actionButtons_.size() && i < c.actions.size(); ++i) {
    QToolButton* button = actionButtons_[i];
    const auto& a = c.actions[i];
    button->setVisible(a.shown);
    button->setEnabled(a.enabled);
    button->setText(q(a.title));
    setPlainToolTip(button, q(a.help));
    button->setIcon(symbolIcon(a.symbol, text, 16, a.directional && layoutDirection() == Qt::RightToLeft));
  }
  mutationProgress_->setVisible(c.showsMutationProgress);
  mutationProgress_->setAccessibleName(L10n::text("Updating message"));
  starred_->setVisible(c.showsStarred);
  starred_->findChild<QLabel*>(QStringLiteral("starredText"))->setText(L10n::text(sensed_keys::messageStarred));
  starred_->setAccessibleName(L10n::text(sensed_keys::messageStarred));  // also where the bar shows the star alone
  static_cast<ActionBar*>(starred_->parentWidget())->fit();              // titles and shown widgets may have changed
  banner_->setVisible(c.mutationBanner.has_value());
  bannerDivider_->setVisible(c.mutationBanner.has_value());
  if (c.mutationBanner) bannerText_->setText(q(*c.mutationBanner));

  subject_->setFullText(q(c.subject));
  static_cast<InitialCircle*>(avatar_)->set(q(c.avatarInitial), c.avatarColorIndex);
  senderName_->setFullText(bidiIsolated(q(c.senderName)));
  setPlainToolTip(senderName_, q(c.senderName));
  senderName_->setAccessibleName(q(c.senderName));
  senderAddress_->setVisible(c.senderAddress.has_value());
  if (c.senderAddress) {
    senderAddress_->setFullText(bidiIsolated(QStringLiteral("<%1>").arg(q(*c.senderAddress))));
    setPlainToolTip(senderAddress_, q(*c.senderAddress));
    senderAddress_->setAccessibleName(q(*c.senderAddress));
  }
  badge_->setVisible(inputs_.accountBadge.has_value());
  if (inputs_.accountBadge) {
    static_cast<InitialCircle*>(badge_->findChild<InitialCircle*>())
        ->set(q(inputs_.accountBadge->initial), inputs_.accountBadge->colorIndex);
    auto* badgeName = badge_->findChild<ElidedLabel*>();
    badgeName->setFullText(bidiIsolated(q(inputs_.accountBadge->name)));
    setPlainToolTip(badge_, q(inputs_.accountBadge->name));
    badge_->setAccessibleName(q(inputs_.accountBadge->name));
  }
  recipients_->setFullText(q(c.recipientsLine));
  setPlainToolTip(recipients_, withoutBidiMarks(q(c.recipientsLine)));
  recipients_->setAccessibleName(withoutBidiMarks(q(c.recipientsLine)));
  count_->setVisible(c.messageCountText.has_value());
  if (c.messageCountText) countText_->setText(q(*c.messageCountText));
  const ReaderLanguage language = currentReaderLanguage();
  date_->setText(q(dateText(inputs_.message->receivedAt, language.locale, false)));
  time_->setText(q(dateText(inputs_.message->receivedAt, language.locale, true)));
  subject_->parentWidget()->setAccessibleName(L10n::text("Message header"));
  subject_->parentWidget()->setAccessibleDescription(q(c.headerAccessibilityValue));

  using Body = MessageDetailControls::Body;
  bodyPages_->findChild<QLabel*>(QStringLiteral("loadingText"))->setText(L10n::text("Loading message..."));
  bodyPages_->findChild<QLabel*>(QStringLiteral("emptyText"))->setText(L10n::text("No content available"));
  switch (c.body) {
    case Body::placeholder:
    case Body::loading:
      showBody(0);
      break;
    case Body::document: {
      const bool built = !c.document || requestDocument(*c.document);
      // The newest document of the request goes to the page: the whole one once built, else its text stand-in.
      if (c.document && built_ && !builtShown_) {
        showDocument(std::move(built_->text));  // the page keeps it; only `shortened` is read here again
        builtShown_ = true;
        handed_ = documentBuilds_;
        handedAsText_ = false;
      } else if (c.document && !built && asText_ && !asTextShown_) {
        showDocument(std::move(asText_->text));
        asTextShown_ = true;
        handed_ = documentBuilds_;
        handedAsText_ = true;
      }
      if (page_ && handed_ == documentBuilds_ && page_->hasFinishedLoading()) {
        loaded_ = handed_;
        loadedAsText_ = handedAsText_;
      }
      // Until the page has loaded this request's document the loading state stays over it: the last message's
      // words never show under the new header.
      showBody(!c.document || pageUnavailable_ || loaded_ == documentBuilds_ ? 1 : 0);
      std::optional<QString> notice;
      if (c.noticeMessage) notice = q(*c.noticeMessage);
      std::optional<QString> note;
      if (c.document && loaded_ == documentBuilds_ && loadedAsText_) {
        note = L10n::text(kStillBeingPrepared);
      } else if (c.document && built_ && built_->shortened) {
        note = L10n::text(shortenedNoteKey(built_->unbuilt));
      }
      if (note) notice = notice ? *notice + QLatin1Char('\n') + *note : *note;
      notice_->setVisible(notice.has_value());
      if (notice) setReadableText(noticeText_, *notice);
      noticeRetry_->setVisible(c.noticeRetry);
      noticeRetry_->setText(L10n::text("Retry"));
      noticeRetry_->setAccessibleName(L10n::text("Retry loading body"));
      noticeSettings_->setVisible(c.noticeSettingsTitle.has_value());
      if (c.noticeSettingsTitle) noticeSettings_->setText(q(*c.noticeSettingsTitle));
      documentPage_->layout()->itemAt(1)->widget()->setVisible(notice.has_value());
      if (page_) page_->widget()->setVisible(c.document.has_value());
      if (pageUnavailable_) pageUnavailable_->setVisible(c.document.has_value());
      break;
    }
    case Body::failurePanel:
      showBody(2);
      failureTitle_->setText(c.failurePanel ? q(c.failurePanel->title) : QString());
      failureReason_->setVisible(c.failurePanel && c.failurePanel->reason);
      if (c.failurePanel && c.failurePanel->reason) setReadableText(failureReason_, q(*c.failurePanel->reason));
      failureRetry_->setVisible(c.failureRetry);
      failureRetry_->setText(L10n::text("Try Again"));
      failureRetry_->setAccessibleName(L10n::text("Try Again"));
      failureSettings_->setVisible(c.failureSettings);
      if (c.failureSettings) {
        failureSettings_->setText(q(*c.failurePanel->settingsEntryTitle));
        failureSettings_->setAccessibleName(q(*c.failurePanel->settingsEntryTitle));
      }
      break;
    case Body::empty:
      showBody(3);
      break;
  }

  attachments_->setVisible(c.showsAttachments);
  attachmentsDivider_->setVisible(c.showsAttachments);
  attachments_->findChild<QLabel*>(QStringLiteral("attachmentsTitle"))->setText(L10n::text("Attachments"));
  attachments_->findChild<QLabel*>(QStringLiteral("attachmentsNote"))
      ->setText(L10n::text("Tolvanic does not open attachments."));
  replyBar_->setVisible(c.showsReplyBar);
  replyBarDivider_->setVisible(c.showsReplyBar);
  replyField_->setText(L10n::text("Write a reply\u2026"));
  replyButton_->setText(L10n::text("Reply"));
  // 18 pixels of gradient either side of the title, in every language.
  replyButton_->setMinimumWidth(replyButton_->fontMetrics().horizontalAdvance(replyButton_->text()) + 36);
  replyField_->setEnabled(c.replyEnabled);
  replyButton_->setEnabled(c.replyEnabled);
}

void MessageDetailView::showDocument(std::string document) {
  auto* layout = static_cast<QVBoxLayout*>(documentPage_->layout());
  if (!page_ && !pageUnavailable_) {
    page_ = createReaderPage(documentPage_);
    if (page_) {
      page_->setOnLoadEnded([this] { apply(); });
      page_->setOnOpenLink([this](const QUrl& url) {
        if (actions_.onOpenLink) {
          actions_.onOpenLink(url);
        } else {
          TolvanicLogger::app().error("mail link dropped: embedded browser callback missing");
        }
      });
      layout->addWidget(page_->widget(), 1);
    } else {
      pageUnavailable_ = plainLabel(documentPage_, 13);
      pageUnavailable_->setAlignment(Qt::AlignCenter);
      pageUnavailable_->setWordWrap(true);
      pageUnavailable_->setForegroundRole(QPalette::PlaceholderText);
      layout->addWidget(pageUnavailable_, 1);
    }
  }
  if (pageUnavailable_) {
    pageUnavailable_->setText(L10n::text("The message viewer could not be loaded."));
    return;
  }
  page_->setOpenLinkTitle(L10n::text("Open Link"));
  page_->showDocument(std::move(document));
}

void MessageDetailView::showBody(int index) {
  bodyPages_->setCurrentIndex(index);
  // A hidden web page is slowed by its engine (its renderer's work put off, no frames drawn), and the engine hears
  // only later that it is shown again: a document given to it right after showing it can load a second late. So the
  // page stays shown beneath the loading state, between messages.
  for (int i = 0; i < bodyPages_->count(); ++i) {
    QWidget* page = bodyPages_->widget(i);
    page->setVisible(i == index || (index == 0 && page == documentPage_ && page_));
    // Shown beneath, the last message's words are out of reach: no focus, no input.
    page->setEnabled(i == index);
  }
  bodyPages_->widget(index)->raise();
}

bool MessageDetailView::showsPage() const {
  return page_ && bodyPages_->currentWidget() == documentPage_ && page_->widget()->isVisible();
}

bool MessageDetailView::requestDocument(const ReaderDocumentSource& source) {
  // The document is drawn on the reader's own background, never on nothing: after an appearance switch the engine
  // shows the old document until the new one is drawn, and on the new background its text would not read.
  ReaderAppearance appearance{colorSchemeOf(palette()) == ColorScheme::dark,
                              palette().color(backgroundRole()).name(QColor::HexRgb).toStdString()};
  if (requested_ && requestedAppearance_ == appearance && *requested_ == source) return built_.has_value();
  // A build for the last source is skipped if still queued, else stopped at its next step; the new one runs beside.
  buildCancellation_.cancel();
  buildCancellation_ = CancellationSource();
  asTextCancellation_.cancel();
  asTextCancellation_ = CancellationSource();
  // A document built for the last source and not yet loaded is of a message the user has left: it never loads.
  if (page_) page_->dropWaitingDocument();
  requested_ = std::make_shared<const ReaderDocumentSource>(source);
  requestedAppearance_ = appearance;
  built_.reset();
  asText_.reset();
  asTextShown_ = false;
  ++documentBuilds_;
  auto build = [self = QPointer(this), wanted = requested_, appearance = std::move(appearance),
                standby = markupStandby_](CancellationToken token) -> asio::awaitable<void> {
    ReaderDocument document = co_await buildReaderDocumentQueued(wanted, appearance, token, false, standby);
    if (!self || self->requested_ != wanted) co_return;
    self->asTextCancellation_.cancel();
    self->built_ = std::move(document);
    self->builtShown_ = false;
    self->apply();
  };
  spawn(gui_, buildCancellation_.token(), std::move(build)).detach("reader document");
  // A build that takes long (a busy machine, a large message) leaves the message shown as its text meanwhile.
  auto asText = [self = QPointer(this), wanted = requested_,
                 appearance = requestedAppearance_](CancellationToken token) -> asio::awaitable<void> {
    const ReaderMarkupHelper helper = readerMarkupHelper();
    co_await helper.clock->sleep(helper.textAfter, token);
    if (!self || self->requested_ != wanted || self->built_) co_return;
    ReaderDocument document = co_await buildReaderDocumentQueued(wanted, appearance, token, true);
    if (!self || self->requested_ != wanted || self->built_) co_return;
    self->asText_ = std::move(document);
    self->apply();
  };
  spawn(gui_, asTextCancellation_.token(), std::move(asText)).detach("reader document as text");
  return false;
}

}  // namespace tolvanic
