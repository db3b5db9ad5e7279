/*
 * Shows how far a browser start or a browser installation has come. Free functions turn a stage or
 * phase into localised text and step states, and the views display the results. A new start-up
 * stage goes through retranslate(), which sets the texts and the card's width, then recolours,
 * measures the view's least and roomy heights, and last picks the gaps for the present height. A
 * palette change only recolours; a font change measures and fits again. The installation view
 * stores its phase and log lines and rebuilds its texts and colours from them.
 */
#include "ui/browserwindow/browser_progress_views.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "domain/deferred_localized_text.h"
#include "ui/support/l10n.h"
#include "ui/support/least_size_layout.h"
#include "ui/support/mail_palette.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

namespace {

// The enum's value serves both as the number of finished steps and as the row in progress, so the
// enum's order must match browserStartupStepTitles().
int stageIndex(BrowserStartupStage stage) { return static_cast<int>(stage); }

// The base font needs a size in points: pointSizeF() is -1 for a font sized in pixels.
QFont scaledFont(const QFont& base, double scale, QFont::Weight weight = QFont::Normal) {
  QFont font = base;
  font.setPointSizeF(base.pointSizeF() * scale);
  font.setWeight(weight);
  return font;
}

// Secondary text in the colours of `from` (the view's own palette: a label's palette holds its earlier tint, and an
// appearance switched while the window is open must not keep it).
void setSecondary(QLabel* label, const QPalette& from) {
  // Starting from the label's own palette keeps its other colour roles; only the text colour is
  // replaced.
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, MailPalette::secondary(from));
  label->setPalette(palette);
}

// A QLabel guesses the format by default; fixing it to plain text shows any markup characters in a
// string literally.
QLabel* plainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The card behind the checklist and around the start-up view: a rounded rectangle with a hairline border.
class RoundedPanel : public QWidget {
 public:
  // With `border` set the fill is a shade of the window colour and `fillOpacity` has no effect;
  // without it the fill is the primary colour at that opacity.
  RoundedPanel(double radius, double fillOpacity, bool border, QWidget* parent)
      : QWidget(parent), radius_(radius), fillOpacity_(fillOpacity), border_(border) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1-pixel outline inside the widget's outermost pixels; on
    // the bare edge, half of the line would be clipped away.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    const QPalette& colors = palette();
    if (border_) {
      painter.fillPath(path,
                       colors.color(QPalette::Window).lighter(colorSchemeOf(colors) == ColorScheme::dark ? 130 : 102));
      // 0.18 × 0.65 gives the outline an opacity of about 12 %.
      painter.setPen(QPen(withOpacity(MailPalette::primary(colors), 0.18 * 0.65), 1));
      painter.drawPath(path);
    } else {
      painter.fillPath(path, withOpacity(MailPalette::primary(colors), fillOpacity_));
    }
  }

 private:
  double radius_;
  double fillOpacity_;
  bool border_;
};

}  // namespace

// retranslate() reads one title for each row by index, so this list must be at least as long as
// `rows_`.
QStringList browserStartupStepTitles() {
  return {L10n::text("准备账号隔离会话"), L10n::text("加载固定指纹配置"), L10n::text("启动浏览器与网络环境"),
          L10n::text("生成首个页面画面")};
}

QString browserStartupHeadline(BrowserStartupStage stage) {
  switch (stage) {
    case BrowserStartupStage::preparingSession:
      return L10n::text("正在准备隔离浏览器…");
    case BrowserStartupStage::loadingFingerprint:
      return L10n::text("正在加载账号指纹…");
    case BrowserStartupStage::launchingBrowser:
      return L10n::text("正在启动指纹浏览器…");
    case BrowserStartupStage::renderingPage:
      return L10n::text("浏览器已启动，正在准备画面…");
  }
  // No case is a default, so compilers that check switches can point out a stage added later; the
  // empty text covers a value outside the enumerators.
  return {};
}

QString browserStartupSummary(BrowserStartupStage stage) {
  switch (stage) {
    case BrowserStartupStage::preparingSession:
      return L10n::text("正在读取会话配置");
    case BrowserStartupStage::loadingFingerprint:
      return L10n::text("会话配置已就绪");
    case BrowserStartupStage::launchingBrowser:
      return L10n::text("指纹配置已就绪");
    case BrowserStartupStage::renderingPage:
      return L10n::text("浏览器环境已就绪");
  }
  return {};
}

QString browserInstallStatusLine(BrowserInstallPhase phase) {
  switch (phase) {
    case BrowserInstallPhase::locatingPython:
      return L10n::text("正在定位 Python 运行环境…");
    case BrowserInstallPhase::installingPython:
      return L10n::text("正在安装托管的 Python…");
    case BrowserInstallPhase::creatingVenv:
      return L10n::text("正在创建虚拟环境…");
    case BrowserInstallPhase::installingPackages:
      return L10n::text("正在安装 Camoufox 组件…");
    case BrowserInstallPhase::fetchingBrowser:
      return L10n::text("正在下载指纹浏览器（约 300–400MB）…");
    case BrowserInstallPhase::writingManifest:
      return L10n::text("正在完成安装…");
  }
  return {};
}

BrowserStartupStepState browserStartupStepState(int step, BrowserStartupStage stage) {
  const int current = stageIndex(stage);
  if (step < current) return BrowserStartupStepState::done;
  if (step == current) return BrowserStartupStepState::current;
  return BrowserStartupStepState::waiting;
}

QString browserStartupCountLine(BrowserStartupStage stage) {
  // The arguments are widened to 64 bits to match %lld. A stage with index 2 reads 2/4.
  return L10n::text("已完成 %lld/%lld 项", {std::int64_t(stageIndex(stage)), std::int64_t(4)});
}

QString browserStartupAccessibleValue(BrowserStartupStage stage) {
  return L10n::text("已完成 %lld 项，%@",
                    {std::int64_t(stageIndex(stage)), browserStartupSummary(stage).toStdString()});
}

// MARK: Start-up

namespace {
// These sizes build the layout in the constructor and also enter the card's width in
// retranslate(), so both follow a change made here.
constexpr int kCardWidth = 470;
constexpr int kCardMargin = 26;
constexpr int kChecklistMargin = 14;
constexpr int kStepSymbol = 18;
constexpr int kStepSpacing = 11;
// The card's gaps between its parts and above and below each step, roomy where the window has room, tight where not.
constexpr int kRoomySpacing = 22;
// measureLeast() uses the differences between the roomy and tight values to work out the roomy
// height without a second layout pass.
constexpr int kTightSpacing = 12;
constexpr int kRoomyLineMargin = 10;
constexpr int kTightLineMargin = 6;
}  // namespace

BrowserStartupProgressView::BrowserStartupProgressView(QWidget* parent) : QWidget(parent) {
  // The card scrolls down when larger fonts or a longer language make it taller than the window; it never scrolls
  // sideways, its texts wrap instead.
  auto* scroll = scroll_ = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("startupScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The page takes the viewport's width, so its texts wrap to that width and only the height can
  // overflow.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Left unfilled, so the wash that paintEvent() draws behind the scroll area can show through.
  scroll->viewport()->setAutoFillBackground(false);
  auto* page = new QWidget(scroll);
  auto* whole = new QVBoxLayout(this);
  whole->setContentsMargins(0, 0, 0, 0);
  whole->addWidget(scroll);
  auto* outer = new QVBoxLayout(page);
  // Less room above and below than beside: at the window's smallest size the card keeps its full height.
  outer->setContentsMargins(28, 12, 28, 12);
  auto* card = new RoundedPanel(18, 0, true, page);
  card->setObjectName(QStringLiteral("startupCard"));
  card->setMaximumWidth(kCardWidth);
  // Maximum keeps the card from growing taller than its contents ask for; the stretches above and
  // below share the spare height.
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 10);
  shadow->setColor(QColor(0, 0, 0, 26));
  card->setGraphicsEffect(shadow);
  // Centred, as wide as it may be (470 at most).
  auto* across = new QHBoxLayout();
  // With stretch factors 1, 100 and 1 the card gets nearly all the width until it reaches its
  // maximum. What remains is then split evenly between the two sides, which keeps it centred.
  across->addStretch(1);
  across->addWidget(card, 100);
  across->addStretch(1);
  outer->addStretch();
  outer->addLayout(across);
  outer->addStretch();

  auto* column = column_ = new QVBoxLayout(card);
  column->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);

  badge_ = new QLabel(card);
  badge_->setFixedSize(58, 58);
  badge_->setAlignment(Qt::AlignCenter);
  column->addWidget(badge_, 0, Qt::AlignHCenter);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  headline_ = plainLabel(card);
  headline_->setFont(scaledFont(font(), 1.45, QFont::DemiBold));
  headline_->setAlignment(Qt::AlignCenter);
  headline_->setWordWrap(true);
  hint_ = plainLabel(card);
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setWordWrap(true);
  texts->addWidget(headline_);
  texts->addWidget(hint_);
  column->addLayout(texts);

  // The product comes to 0.07, a 7 % tint of the primary colour without an outline.
  auto* checklist = new RoundedPanel(10, 0.05 * 0.35 * 4, false, card);
  auto* rows = new QVBoxLayout(checklist);
  rows->setContentsMargins(kChecklistMargin, 0, kChecklistMargin, 0);
  rows->setSpacing(0);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    auto* line = new QHBoxLayout();
    // Kept so that setGaps() can change the margins of each step's line later.
    lines_.push_back(line);
    line->setSpacing(kStepSpacing);
    Row& row = rows_[i];
    // Icon and spinner share one place at the start of the line: retranslate() shows one and hides
    // the other, and a hidden widget takes no room in the layout. Both are made for 18 pixels, so
    // the title stays put when a step changes state.
    row.icon = new QLabel(checklist);
    row.icon->setFixedSize(kStepSymbol, kStepSymbol);
    row.spinner = new BusyIndicator(18, checklist);
    row.title = plainLabel(checklist);
    row.status = plainLabel(checklist);
    row.status->setFont(scaledFont(font(), 0.85));
    line->addWidget(row.icon);
    line->addWidget(row.spinner);
    line->addWidget(row.title);
    line->addStretch();
    line->addWidget(row.status);
    rows->addLayout(line);
    // Dividers go between rows only: four rows get three.
    if (i + 1 < rows_.size()) {
      auto* divider = new QFrame(checklist);
      divider->setFrameShape(QFrame::HLine);
      divider->setFrameShadow(QFrame::Plain);
      dividers_.push_back(divider);
      divider->setContentsMargins(30, 0, 0, 0);
      rows->addWidget(divider);
    }
  }
  column->addWidget(checklist);

  auto* footer = new QHBoxLayout();
  count_ = plainLabel(card);
  summary_ = plainLabel(card);
  for (QLabel* label : {count_, summary_}) {
    label->setFont(scaledFont(font(), 0.85));
  }
  footer->addWidget(count_);
  footer->addStretch();
  footer->addWidget(summary_);
  column->addLayout(footer);

  // QScrollArea switches on the page's background fill when it takes the page over, so the fill
  // has to be switched off after this call. The page's layout must already exist by then.
  scroll->setWidget(page);
  page->setAutoFillBackground(false);  // the window's own background shows around the card
  setGaps(false);
  // Comes last because it touches every label and row made above; it also takes the first
  // measurements.
  retranslate();
}

// Applies one set of gaps without judging whether it fits. The latest call wins, which is why
// fitHeight() has to follow measureLeast(), as that leaves the tight set in place.
void BrowserStartupProgressView::setGaps(bool tight) {
  column_->setSpacing(tight ? kTightSpacing : kRoomySpacing);
  const int margin = tight ? kTightLineMargin : kRoomyLineMargin;
  for (QHBoxLayout* line : lines_) line->setContentsMargins(0, margin, 0, margin);
}

// Picks the gaps for the present viewport. If the page needs 520 pixels with roomy gaps and the
// viewport has 500, the tight gaps are set; once it has 520 again, the roomy ones return.
void BrowserStartupProgressView::fitHeight() {
  QWidget* page = scroll_->widget();
  const int across = scroll_->viewport()->width();
  const auto needs = [&] {
    // Layouts cache their sizes, so without this the answer could come from the gaps or texts of
    // an earlier measurement.
    page->layout()->invalidate();
    return page->layout()->hasHeightForWidth() ? page->layout()->totalHeightForWidth(across)
                                               : page->layout()->totalSizeHint().height();
  };
  // The test is made with the roomy gaps in place, so the outcome does not depend on which set was
  // in use before.
  setGaps(false);
  if (needs() > scroll_->viewport()->height()) setGaps(true);
}

void BrowserStartupProgressView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitHeight();
}

void BrowserStartupProgressView::setStage(BrowserStartupStage stage) {
  // A repeated stage stops here and costs no new texts or measuring.
  if (stage_ == stage) return;
  stage_ = stage;
  retranslate();
}

// Colours come from the view's own palette, which a switched appearance reaches after the window's. Only colours
// change: re-setting texts here would ask for a new layout while the window is shown.
void BrowserStartupProgressView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) recolour();
  if (event->type() == QEvent::FontChange) {
    // The order matters: measuring leaves the tight gaps set, and fitting then chooses by the real
    // height.
    measureLeast();
    fitHeight();
  }
}

void BrowserStartupProgressView::retranslate() {
  headline_->setText(browserStartupHeadline(stage_));
  hint_->setText(L10n::text("首次画面出现前通常需要几秒，请稍候。"));
  const QStringList titles = browserStartupStepTitles();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    const auto state = browserStartupStepState(int(i), stage_);
    row.title->setText(titles.at(int(i)));
    // The step in progress shows its spinner, the others their icon.
    row.icon->setVisible(state != BrowserStartupStepState::current);
    row.spinner->setVisible(state == BrowserStartupStepState::current);
    switch (state) {
      case BrowserStartupStepState::done:
        row.status->setText(L10n::text("已完成"));
        break;
      case BrowserStartupStepState::current:
        row.status->setText(L10n::text("进行中"));
        break;
      case BrowserStartupStepState::waiting:
        row.status->setText(L10n::text("等待中"));
        break;
    }
  }
  count_->setText(browserStartupCountLine(stage_));
  summary_->setText(browserStartupSummary(stage_));
  // 470 wide at most, unless a step in this language and font needs more: the card widens, never cuts its title.
  // Measured from the new texts (the layouts still hold the sizes of the old ones).
  int widest = 0;
  for (const Row& row : rows_)
    widest = std::max(widest, kStepSymbol + kStepSpacing + row.title->sizeHint().width() + kStepSpacing +
                                  row.status->sizeHint().width());
  // The parent of `count_` is the card. A title of 300 and a status of 60 make a line of 18 + 11 +
  // 300 + 11 + 60 = 400; with 28 for the checklist's margins and 52 for the card's, the maximum
  // becomes 480 instead of 470.
  count_->parentWidget()->setMaximumWidth(std::max(kCardWidth, widest + 2 * kChecklistMargin + 2 * kCardMargin));
  setAccessibleName(L10n::text("浏览器启动进度"));
  setAccessibleDescription(browserStartupAccessibleValue(stage_));
  // Needed for a new stage as well as a new palette, since the icons and the text colours depend
  // on each step's state.
  recolour();
  // Reads the card's maximum width, so it must come after the width has been set above.
  measureLeast();
  fitHeight();
}

QSize BrowserStartupProgressView::minimumSizeHint() const {
  const QSize own = QWidget::minimumSizeHint();
  // A scroll area alone would accept far less height than the card needs, so the measured height
  // is the floor.
  return {own.width(), std::max(own.height(), leastHeight_)};
}

// Takes the larger value in each dimension, so before the first measurement, when `roomy_` is
// still (-1, -1), the result is simply the minimum.
QSize BrowserStartupProgressView::sizeHint() const { return roomy_.expandedTo(minimumSizeHint()); }

// Measures the page at the card's maximum width rather than at the view's present one, so the
// stored sizes do not change as the window is resized.
void BrowserStartupProgressView::measureLeast() {
  QLayout* layout = scroll_->widget()->layout();
  setGaps(true);
  // Before the window is first shown, its layouts still hold the sizes of texts set since they were built.
  forgetLaidOutSizes(scroll_->widget());
  layout->invalidate();
  const QMargins around = layout->contentsMargins();
  // With the card at 470 and side margins of 28 each, the page is measured at 526.
  const int across = count_->parentWidget()->maximumWidth() + around.left() + around.right();
  const int least =
      layout->hasHeightForWidth() ? layout->totalHeightForWidth(across) : layout->totalSizeHint().height();
  // With its roomy gaps the card is taller by what they add: between its parts and around each step's line.
  int parts = 0;
  // A box layout puts no spacing around empty items, so they must not count as parts.
  for (int i = 0; i < column_->count(); ++i) parts += column_->itemAt(i)->isEmpty() ? 0 : 1;
  // With four parts and four lines this adds 3 × 10 + 4 × 2 × 4 = 62 pixels to the tight height.
  const int roomier = std::max(0, parts - 1) * (kRoomySpacing - kTightSpacing) +
                      int(lines_.size()) * 2 * (kRoomyLineMargin - kTightLineMargin);
  const QSize roomy(across, least + roomier);
  // Unchanged sizes end here, so the surrounding layout is not asked to run again for nothing.
  if (least == leastHeight_ && roomy == roomy_) return;
  leastHeight_ = least;
  roomy_ = roomy;
  updateGeometry();
}

void BrowserStartupProgressView::recolour() {
  // The symbol's colour is drawn into the pixmap, so a new palette needs a new pixmap; the device
  // pixel ratio keeps it sharp on scaled screens.
  badge_->setPixmap(symbolPixmap("shield.lefthalf.filled", MailPalette::accent(), 30, devicePixelRatioF()));
  for (QLabel* label : {hint_, count_, summary_}) setSecondary(label, palette());
  for (QFrame* divider : dividers_) {
    QPalette dividerColors = divider->palette();
    dividerColors.setColor(QPalette::WindowText, withOpacity(MailPalette::primary(palette()), 0.12));
    divider->setPalette(dividerColors);
  }
  // The text's green: the light set's own is too pale for the word "Done" on the card.
  const QColor green = MailPalette::standardText(StandardColor::green, colorSchemeOf(palette()));
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    const auto state = browserStartupStepState(int(i), stage_);
    QPalette titleColors = row.title->palette();
    titleColors.setColor(QPalette::WindowText, state == BrowserStartupStepState::waiting
                                                   ? MailPalette::secondary(palette())
                                                   : MailPalette::primary(palette()));
    row.title->setPalette(titleColors);
    QPalette statusColors = row.status->palette();
    switch (state) {
      case BrowserStartupStepState::done:
        row.icon->setPixmap(symbolPixmap("checkmark.circle.fill", green, 18, devicePixelRatioF()));
        statusColors.setColor(QPalette::WindowText, green);
        break;
      // No pixmap is set for this state because the spinner stands in the icon's place.
      case BrowserStartupStepState::current:
        statusColors.setColor(QPalette::WindowText, MailPalette::secondary(palette()));
        break;
      case BrowserStartupStepState::waiting:
        row.icon->setPixmap(
            symbolPixmap("circle", withOpacity(MailPalette::primary(palette()), 0.3), 18, devicePixelRatioF()));
        statusColors.setColor(QPalette::WindowText, MailPalette::secondary(palette()));
        break;
    }
    row.status->setPalette(statusColors);
  }
  // The wash is painted by this view itself and not by a label, so it needs its own repaint.
  update();
}

void BrowserStartupProgressView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient wash(rect().topLeft(), rect().bottomLeft());
  // The accent fades from 10 % at the top edge to nothing at the bottom.
  wash.setColorAt(0, withOpacity(MailPalette::accent(), 0.10));
  wash.setColorAt(1, Qt::transparent);
  painter.fillRect(rect(), wash);
  // The badge: the accent at 14 % under the shield.
  if (badge_->isVisible()) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(badge_->mapTo(this, QPoint(0, 0)), QSizeF(badge_->size())), 16, 16);
    painter.fillPath(path, withOpacity(MailPalette::accent(), 0.14));
  }
}

QString BrowserStartupProgressView::headlineText() const { return headline_->text(); }
QString BrowserStartupProgressView::countText() const { return count_->text(); }
QString BrowserStartupProgressView::summaryText() const { return summary_->text(); }
QStringList BrowserStartupProgressView::statusTexts() const {
  QStringList texts;
  for (const Row& row : rows_) texts << row.status->text();
  return texts;
}

// MARK: Installation

BrowserInstallProgressView::BrowserInstallProgressView(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  auto* panel = new QWidget(this);
  panel->setMaximumWidth(520);
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* across = new QHBoxLayout();
  across->addStretch(1);
  // Same centring as the start-up card: the panel fills the width up to 520, then the sides share
  // the rest.
  across->addWidget(panel, 100);
  across->addStretch(1);
  outer->addStretch();
  outer->addLayout(across);
  outer->addStretch();
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  auto* head = new QHBoxLayout();
  head->setSpacing(10);
  head->addWidget(new BusyIndicator(16, panel));
  status_ = plainLabel(panel);
  status_->setFont(scaledFont(font(), 1.0, QFont::DemiBold));
  // The stretch gives the status text all the width the spinner leaves.
  head->addWidget(status_, 1);
  column->addLayout(head);
  note_ = plainLabel(panel);
  note_->setWordWrap(true);
  note_->setFont(scaledFont(font(), 0.85));
  column->addWidget(note_);
  log_ = new QPlainTextEdit(panel);
  log_->setReadOnly(true);
  log_->setMaximumHeight(140);
  // A scroll bar that is shown from the start keeps the lines from wrapping anew when the log
  // first overflows.
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The fixed font follows the view's size at 80 %: 13 points become 10.4.
  mono.setPointSizeF(font().pointSizeF() * 0.8);
  log_->setFont(mono);
  log_->setFrameShape(QFrame::NoFrame);
  log_->document()->setDocumentMargin(8);
  column->addWidget(log_);
  retranslate();
}

void BrowserInstallProgressView::setProgress(BrowserInstallPhase phase, const std::vector<std::string>& logTail) {
  phase_ = phase;
  // Replaces the earlier lines instead of adding to them. The copy lets retranslate() rebuild the
  // log in another language without the caller.
  logTail_ = logTail;
  retranslate();
}

void BrowserInstallProgressView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) recolour();
}

void BrowserInstallProgressView::retranslate() {
  status_->setText(browserInstallStatusLine(phase_));
  note_->setText(L10n::text("首次使用需一次性下载浏览器组件（约 300–400MB）。安装只进行一次，之后直接打开。"));
  // The installer's own steps in the interface language, tool output as it came.
  QStringList lines;
  for (const auto& line : logTail_)
    lines << QString::fromStdString(DeferredLocalizedText::fromSerializedString(line).displayText());
  const QString text = lines.join(u'\n');
  // Setting the text again would reset the reader's selection and scroll position, so an unchanged
  // log is left alone.
  if (log_->toPlainText() != text) {
    log_->setPlainText(text);
    // Moving the cursor to the end scrolls the newest line into view.
    log_->moveCursor(QTextCursor::End);
  }
  recolour();
}

void BrowserInstallProgressView::recolour() {
  // Reads the view's palette, not the log's, because the log's already holds the tints set here
  // before.
  setSecondary(note_, palette());
  QPalette logColors = log_->palette();
  logColors.setColor(QPalette::Base, withOpacity(MailPalette::primary(palette()), 0.08));
  logColors.setColor(QPalette::Text, MailPalette::secondary(palette()));
  log_->setPalette(logColors);
}

QString BrowserInstallProgressView::statusText() const { return status_->text(); }
QString BrowserInstallProgressView::logText() const { return log_->toPlainText(); }

}  // namespace tolvanic
