/*
 * Builds the account form around a view model and keeps the two in step. User edits go to the
 * model's setters, the model answers with its changed signal, and refresh writes its state back
 * into the widgets. Longer work runs as coroutines launched through the model, with the browser
 * hand-off wrapped in callbacks. A language change builds the widgets again, while the model, the
 * services and the hand-off stay. A save passes through the model, the host's callback, the
 * hand-off and the route reload in that order; leaving the form cleans up an unsaved account's
 * browser once.
 */
#include "ui/accounteditor/account_detail_view.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "async/attempt.h"
#include "async/task.h"
#include "ui/proxies/gui_operation.h"
#include "ui/support/bidi_text.h"
#include "ui/support/busy_indicator.h"
#include "ui/support/content_sized_scroll_area.h"
#include "ui/support/elided_label.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"
#include "ui/support/message_boxes.h"

namespace tolvanic {

namespace {

using Mode = AccountDetailViewModel::ConnectionMode;
using Auth = AccountDetailViewModel::AuthenticationMode;

const char* const googleAppPasswordsURL = "https://myaccount.google.com/apppasswords";
const char* const googleSecuritySettingsURL = "https://myaccount.google.com/security";
const char* const googleAppPasswordHelpURL = "https://support.google.com/accounts/answer/185833";

QString lt(std::string_view key) { return QString::fromStdString(L10n::localized(key)); }
QString qs(const std::string& text) { return QString::fromStdString(text); }

// A wrapped text that keeps the height its lines take at the width it is given: the form measures a column of such
// texts at a width of its own reckoning, and a text that wraps to one more line there would otherwise be squeezed
// into the height of one line less, its lines drawn over what is above and below it.
class WrappedLabel final : public QLabel {
 public:
  explicit WrappedLabel(const QString& text) : QLabel(text) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    const int needed = heightForWidth(width());
    // heightForWidth gives -1 where a label has no such height. The minimum follows the width in
    // both directions, so it shrinks again when a wider label needs fewer lines.
    if (needed > 0 && needed != minimumHeight()) setMinimumHeight(needed);
  }
};

QLabel* plainLabel(const QString& text = {}) {
  auto* label = new WrappedLabel(text);
  // Addresses and error messages show as they are written; by default QLabel would look for rich
  // text in them.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// Caption-size text in the secondary foreground style.
QLabel* note(const QString& text = {}) {
  auto* label = plainLabel(text);
  auto font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  label->setFont(font);
  // The property is only a mark. The colour comes from tintTexts, which has to run after the label
  // has joined the form's widget tree.
  label->setProperty("tone", "secondary");
  return label;
}

// Footnote-size text in red.
QLabel* errorLine() {
  auto* label = plainLabel();
  label->setProperty("tone", "error");
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The secondary and red texts of the form, in shades that keep 4.5:1 against the window in light and dark (the
// palette's placeholder grey and a fixed red do not).
void tintTexts(QWidget* root) {
  const bool dark = colorSchemeOf(root->palette()) == ColorScheme::dark;
  const QColor secondary = dark ? QColor(0xa1, 0xa1, 0xa6) : QColor(0x6c, 0x6c, 0x70);
  const QColor error = dark ? QColor(0xff, 0x69, 0x61) : QColor(0xd7, 0x00, 0x15);
  // Only labels that exist now are reached, so each build of the form needs another call. A label
  // without a tone keeps the colour of its palette.
  for (auto* label : root->findChildren<QLabel*>()) {
    const auto tone = label->property("tone").toString();
    if (tone.isEmpty()) continue;
    QPalette tinted = label->palette();
    tinted.setColor(QPalette::WindowText, tone == QLatin1String("error") ? error : secondary);
    label->setPalette(tinted);
  }
}

QPushButton* linkButton(const QString& text) {
  auto* button = new QPushButton(text);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet("QPushButton { color: palette(link); text-align: left; padding: 0; }");
  return button;
}

// Room on each side of the sign-in button's text.
constexpr int kSignInButtonPadding = 14;

QWidget* rowOf(std::initializer_list<QWidget*> children, bool stretch = true) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  // Adding a child to the layout makes the row its parent, so the row deletes it. The stretch
  // after the children keeps them at the row's start at their own widths.
  for (auto* child : children) layout->addWidget(child);
  if (stretch) layout->addStretch();
  return row;
}

QWidget* columnOf(std::initializer_list<QWidget*> children) {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // A hidden child takes no room in a box layout, so refresh can show and hide single lines of a
  // column without leaving gaps.
  for (auto* child : children) layout->addWidget(child);
  return column;
}

// One page at a time, at the height the tallest page needs at the row's width: switching pages never changes the
// row's height. (A stacked layout alone reports no height for a width, and its own height follows the page shown.)
class TallestPageRow final : public QWidget {
 public:
  // Given the widget as its parent, the layout installs itself there and is deleted with it.
  TallestPageRow() : pages_(new QStackedLayout(this)) {}
  QStackedLayout* pages() const { return pages_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    int tallest = 0;
    for (int i = 0; i < pages_->count(); ++i) {
      const QWidget* page = pages_->widget(i);
      // A page without a height for a width counts with its size hint. Pages of 0, 20 and 60
      // pixels make the row 60 high whichever one is shown.
      tallest = std::max(tallest, page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height());
    }
    return tallest;
  }
  QSize sizeHint() const override {
    const int width = pages_->sizeHint().width();
    // The height is reckoned at the hinted width, so the two halves of the hint belong together.
    return {width, heightForWidth(width)};
  }

 private:
  QStackedLayout* pages_;
};

// One label column for every section: each section's labels as wide as the widest of all.
void alignLabelColumns(std::initializer_list<QFormLayout*> forms) {
  std::vector<QWidget*> labels;
  int widest = 0;
  for (auto* form : forms) {
    for (int row = 0; row < form->rowCount(); ++row) {
      auto* item = form->itemAt(row, QFormLayout::LabelRole);
      // A row added with an empty label text has no label widget and is passed over.
      if (!item || !item->widget()) continue;
      labels.push_back(item->widget());
      widest = std::max(widest, item->widget()->sizeHint().width());
    }
  }
  // A second pass, since the widest label is known only after every form has been read: hints of
  // 80, 120 and 95 pixels give all three labels a minimum of 120.
  for (auto* label : labels) label->setMinimumWidth(widest);
}

void fillSecurity(QComboBox* box) {
  // The enum value travels as the item's integer data: selectData finds the item by it, and the
  // box's handler casts it back for the model.
  addReadableChoice(box, lt("SSL/TLS"), static_cast<int>(MailConnectionSecurity::implicitTLS));
  addReadableChoice(box, lt("STARTTLS"), static_cast<int>(MailConnectionSecurity::startTLS));
  addReadableChoice(box, lt("Plain"), static_cast<int>(MailConnectionSecurity::plain));
}

void setText(QLineEdit* edit, const std::string& text) {
  // What the user types comes back here through the model and refresh. Setting the same text again
  // would throw the cursor to the end and clear the undo history in the middle of typing.
  if (edit->text().toStdString() == text) return;
  const QSignalBlocker block(edit);
  edit->setText(qs(text));
  // A long address or name reads from its start while nobody types in it; setText leaves the cursor at the end.
  if (!edit->hasFocus()) edit->setCursorPosition(0);
}

void selectData(QComboBox* box, const QVariant& value) {
  const QSignalBlocker block(box);
  // findData gives -1 for a value the list does not hold; the first item is shown then instead of
  // an empty box.
  box->setCurrentIndex(std::max(0, box->findData(value)));
}

}  // namespace

// The model is used here without a test, so it must not be null. It may still go before the form
// does, which is why the handlers test model_ when they run.
AccountDetailView::AccountDetailView(AccountDetailViewModel* model, Services services, QWidget* parent)
    : QWidget(parent), model_(model), services_(std::move(services)) {
  // A saved account's form is titled with its address; a window holding the form shows the title (see the header).
  if (model->isExistingAccount()) {
    // Holds the address as last saved. The title and the deletion question use it, so an address
    // still being typed does not appear in them.
    savedAddress_ = model->emailAddress();
    setWindowTitle(QString::fromStdString(savedAddress_));
  }
  // Shared, because tasks started from the form keep the hand-off alive after the form itself has
  // gone.
  handoff_ = std::make_shared<AccountBrowserHandoff>(model, services_.browserManager, services_.pendingAccountBrowsers,
                                                     services_.openWindow);
  // The order matters: tintTexts and refresh work on widgets that build creates, and the signal is
  // connected only when there is something for refresh to write to.
  build();
  tintTexts(this);
  connect(model, &AccountDetailViewModel::changed, this, &AccountDetailView::refresh);
  refresh();
}

// Covers a form that was never hidden as a window of its own, such as one embedded in a pane;
// after an earlier hide the call does nothing.
AccountDetailView::~AccountDetailView() { leave(); }

void AccountDetailView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // An embedded form is also hidden when its host switches to another pane, which does not end the
  // editing. Only the hiding of a form that is a window counts as leaving.
  if (!isWindow() || !model_) return;
  leave();
}

void AccountDetailView::leave() {
  if (left_) return;
  // Set before the work, since both hideEvent and the destructor come here and the clean-up task
  // must be started once.
  left_ = true;
  if (gmailOperation_) gmailOperation_->cancel();
  // Any saved id stops the clean-up here, even one that differs from the form's: after a save it
  // is accountSaved that settles the form's pending browser.
  if (!model_ || model_->isExistingAccount() || model_->savedAccountID()) return;
  // The unsaved account's browser goes with the form. The host may make the model a child of the form, so the task
  // takes what it needs now and owes nothing to either.
  auto cleanUp = [id = model_->accountID(), browserManager = services_.browserManager,
                  pending = services_.pendingAccountBrowsers]() -> asio::awaitable<void> {
    auto discarding = AccountBrowserHandoff::discardBrowserOf(id, browserManager, pending);
    co_await std::move(discarding);
  };
  // The clean-up gets a token of its own, so cancelling the form's other work does not cut it
  // short.
  const CancellationToken never;
  // The executor is fetched while the model is still there; the detached task then holds only the
  // copies captured above.
  spawn(model_->executor(), never, std::move(cleanUp)).detach("unsaved account browser clean-up");
}

void AccountDetailView::changeEvent(QEvent* event) {
  // Tinting sets the palettes of the labels, and the resulting events go to those labels rather
  // than to the form, so this does not call itself again.
  if (event->type() == QEvent::PaletteChange) tintTexts(this);
  if (event->type() == QEvent::LanguageChange && scroll_) {
    // Every text is looked up again in a new form around the same model, scrolled to where the old one was.
    const int scrolled = scroll_->verticalScrollBar()->value();
    // Everything in the frame goes with it, connections included. The widget members are stale
    // from here until build has set them again, so nothing may use them in between.
    delete frame_;
    build();
    refresh();
    tintTexts(this);
    // The new scroll bar has no proper range until the form has been laid out, so the position is
    // set from the event loop. With the scroll area as context, the call is dropped if that area
    // is deleted first.
    QTimer::singleShot(0, scroll_, [scroll = scroll_, scrolled] { scroll->verticalScrollBar()->setValue(scrolled); });
  }
  QWidget::changeEvent(event);
}

// Creates and connects the widgets but leaves the model's values to refresh, which has to follow.
// All of it hangs under frame_, so that deleting this one widget clears the way for another build.
void AccountDetailView::build() {
  frame_ = new QWidget(this);
  auto* frameLayout = new QVBoxLayout(frame_);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  frameLayout->setSpacing(0);
  auto* scroll = new ContentSizedScrollArea(frame_);
  scroll_ = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The form scrolls down, never sideways: the area is as wide as the form needs at least, in the fonts in use.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* form = new QVBoxLayout(content);
  form->setContentsMargins(24, 24, 24, 16);
  form->setSpacing(16);
  // The node is chosen right below the address and password: the server settings, which a known provider fills in,
  // come last, so that the Connection section stays in view in a window of the least height.
  auto* email = buildEmailSection();
  auto* connection = buildConnectionSection();
  auto* servers = buildServerSection();
  form->addWidget(email);
  form->addWidget(connection);
  form->addWidget(servers);
  form->addStretch();
  scroll->setWidget(content);
  // Runs once all three sections have their rows, as labels added later would not be measured. The
  // casts hold because each section builder installs a QFormLayout on the box it returns.
  alignLabelColumns({static_cast<QFormLayout*>(email->layout()), static_cast<QFormLayout*>(connection->layout()),
                     static_cast<QFormLayout*>(servers->layout())});
  // Comes after the alignment, which can widen the content. Since nothing scrolls sideways, the
  // vertical bar's width is added: content of 400 pixels and a bar of 15 need 415, or the bar
  // would cover the form's edge.
  scroll->setMinimumWidth(content->minimumSizeHint().width() +
                          scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll));
  frameLayout->addWidget(scroll, 1);

  // The save row stays in view below the scrolling form, whatever the window's size: Save, its progress, and the
  // line that says what happened or what is missing.
  auto* rule = new QFrame(frame_);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Plain);
  rule->setForegroundRole(QPalette::Mid);
  frameLayout->addWidget(rule);
  auto* saveRow = new QWidget(frame_);
  saveRow->setObjectName("saveRow");
  auto* saveLayout = new QHBoxLayout(saveRow);
  saveLayout->setContentsMargins(24, 10, 24, 12);
  saveLayout->setSpacing(10);
  save_ = new QPushButton(lt("Save Account"));
  save_->setObjectName("saveAccount");
  save_->setDefault(true);
  savingIndicator_ = new BusyIndicator(16);
  savingIndicator_->setObjectName("savingIndicator");
  error_ = errorLine();
  error_->setObjectName("saveError");
  saveNote_ = note();
  saveNote_->setObjectName("saveNote");
  saveLayout->addWidget(save_, 0, Qt::AlignTop);
  saveLayout->addWidget(savingIndicator_, 0, Qt::AlignVCenter);
  saveLayout->addWidget(columnOf({error_, saveNote_}), 1);
  // A rebuild has already deleted the former button, and refresh decides by this pointer whether
  // there is one to enable.
  delete_ = nullptr;
  if (services_.onDelete && model_ && model_->isExistingAccount()) {
    // At the far end of the row, as the other panes of the settings place their Delete.
    delete_ = new QPushButton(lt("Delete Account…"));
    delete_->setObjectName("deleteAccount");
    // In a dialog a focused button with autoDefault takes Enter over from the default button,
    // which here is Save.
    delete_->setAutoDefault(false);
    markDestructive(delete_);
    saveLayout->addWidget(delete_, 0, Qt::AlignTop);
    connect(delete_, &QPushButton::clicked, this, &AccountDetailView::requestDeletion);
  }
  frameLayout->addWidget(saveRow);
  // On a rebuild the outer layout is still there, and a widget can have only one; the new frame
  // goes into the existing layout.
  auto* outer = qobject_cast<QVBoxLayout*>(layout());
  if (!outer) {
    outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
  }
  outer->addWidget(frame_);

  connect(save_, &QPushButton::clicked, this, [this] {
    if (!model_) return;
    QPointer<AccountDetailView> view(this);
    model_->launch([view](AccountDetailViewModel&) -> asio::awaitable<void> {
      // The task may begin after the form has gone, and a member coroutine must not be entered on
      // a deleted object. saveAccount guards its own suspensions in the same way.
      if (!view) co_return;
      auto saving = view->saveAccount();
      co_await std::move(saving);
    });
  });
}

QWidget* AccountDetailView::buildEmailSection() {
  auto* section = new QGroupBox(lt("Email"));
  auto* rows = new QFormLayout(section);
  rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

  email_ = new QLineEdit;
  email_->setObjectName("emailAddress");
  email_->setPlaceholderText("name@example.com");
  rows->addRow(lt("Email Address"), email_);
  // textEdited reports the user's typing and not setText, so values written by refresh are not
  // sent back to the model as edits. The other text fields rely on the same signal.
  connect(email_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (model_) model_->setEmailAddress(text.toStdString());
  });

  detected_ = note();
  provider_ = new QComboBox;
  provider_->setObjectName("emailProvider");
  provider_->setAccessibleName(lt("Email Provider"));
  for (const auto id : allMailProviderIDs()) addReadableChoice(provider_, qs(displayName(id)), static_cast<int>(id));
  // Activating the item already shown applies its preset again.
  connect(provider_, &QComboBox::activated, this, [this](int index) {
    if (model_) model_->chooseMailProvider(static_cast<MailProviderID>(provider_->itemData(index).toInt()));
  });
  providerPicker_ =
      columnOf({provider_, note(lt("This address was not recognized. Choose its provider to fill in the "
                                   "server settings, or choose Custom / Other to enter them manually."))});
  // What the address tells, the detection or the picker, in one row kept at the height of the taller of the two: a
  // row appearing as the address is typed would move the fields below it under the pointer.
  auto* providerRow = new TallestPageRow;
  providerRow_ = providerRow;
  providerPages_ = providerRow->pages();
  // Has to stay the first page: refresh shows widget(0) when there is neither a detection nor a
  // picker to show.
  providerPages_->addWidget(new QWidget);  // nothing told yet
  providerPages_->addWidget(detected_);
  providerPages_->addWidget(providerPicker_);
  providerTitle_ = plainLabel(lt("Email Provider"));
  // On one line, the size hint is the full width of the text, which is what alignLabelColumns
  // measures.
  providerTitle_->setWordWrap(false);
  QSizePolicy keepsItsWidth = providerTitle_->sizePolicy();
  // refresh hides this title while its row stays. Keeping the title's space means that the label
  // column does not change its width when the picker comes and goes.
  keepsItsWidth.setRetainSizeWhenHidden(true);
  providerTitle_->setSizePolicy(keepsItsWidth);
  rows->addRow(providerTitle_, providerRow_);

  authentication_ = new QComboBox;
  authentication_->setObjectName("authentication");
  addReadableChoice(authentication_, lt(AccountDetailViewModel::label(Auth::password)),
                    static_cast<int>(Auth::password));
  addReadableChoice(authentication_, lt(AccountDetailViewModel::label(Auth::microsoftOAuth)),
                    static_cast<int>(Auth::microsoftOAuth));
  rows->addRow(lt("Authentication"), authentication_);
  connect(authentication_, &QComboBox::activated, this, [this](int index) {
    if (model_) model_->setAuthenticationMode(static_cast<Auth>(authentication_->itemData(index).toInt()));
  });

  // Microsoft sign-in rows.
  signIn_ = new QPushButton;
  signIn_->setObjectName("microsoftSignIn");
  signInCancel_ = new QPushButton(lt("Cancel"));
  signInCancel_->setObjectName("microsoftSignInCancel");
  signInCancel_->setAutoDefault(false);
  signInProgress_ = new BusyIndicator(16);
  userCode_ = plainLabel();
  // The code has to be entered on the sign-in page, so it can be selected and copied.
  userCode_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  codeFont.setBold(true);
  userCode_->setFont(codeFont);
  signInMessage_ = note();
  signInMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  signInError_ = errorLine();
  signInError_->setObjectName("microsoftSignInError");
  verificationLink_ = linkButton(lt("Open Microsoft sign-in page"));
  registrationNote_ =
      note(lt("Tolvanic uses its built-in Microsoft application registration. Sign in with your own Microsoft "
              "account."));
  // The whole column is a single row of the form, shown or hidden with the authentication mode;
  // within it refresh shows the code, the message, the error and the link one by one.
  microsoftRows_ = columnOf(
      {rowOf({signIn_, signInCancel_, signInProgress_}), userCode_, signInMessage_, signInError_, verificationLink_,
       registrationNote_,
       note(lt("Outlook.com accounts must also have IMAP enabled in Outlook.com under Settings → Mail → Forwarding "
               "and IMAP."))});
  rows->addRow(QString(), microsoftRows_);
  const auto signInTask = [this](std::function<asio::awaitable<void>(AccountDetailViewModel&)> body) {
    if (model_) model_->launch(std::move(body));
  };
  connect(signIn_, &QPushButton::clicked, this, [this, signInTask] {
    // The task holds the hand-off and not the form, so rebuilding or closing the form leaves it
    // nothing stale to call.
    auto handoff = handoff_;
    signInTask([handoff](AccountDetailViewModel& model) -> asio::awaitable<void> {
      // Both callbacks are handed their token when they are called, so the route and the page
      // follow the cancellation of whoever calls them instead of one fixed here.
      AccountDetailViewModel::RouteProvider route = [handoff](CancellationToken token) {
        return handoff->microsoftSignInRoute(std::move(token));
      };
      // The verification page opens in the account's own browser, behind its exit.
      AccountDetailViewModel::SignInPageOpener open = [handoff](std::string url, CancellationToken token) {
        return handoff->openAccountBrowserPage(std::move(url), std::move(token));
      };
      auto signingIn = model.signInWithMicrosoft(std::move(route), std::move(open));
      co_await std::move(signingIn);
    });
  });
  connect(signInCancel_, &QPushButton::clicked, this, [this] {
    if (model_) model_->cancelMicrosoftSignIn();
  });
  connect(verificationLink_, &QPushButton::clicked, this, [this] {
    if (!model_ || !model_->microsoftVerificationURL()) return;
    auto handoff = handoff_;
    // Copied at the click, because the model's URL can be cleared or replaced before the task gets
    // to run.
    const std::string url = *model_->microsoftVerificationURL();
    model_->launch([handoff, url](AccountDetailViewModel& model) -> asio::awaitable<void> {
      // A fresh token: cancelling the sign-in does not cancel this opening. The error is taken as
      // a value and given to the model to present, so it does not leave the task.
      auto opening = handoff->openAccountBrowserPage(url, CancellationToken());
      auto opened = co_await attempt(std::move(opening));
      if (opened.error) model.presentError(opened.error);
    });
  });

  // Password rows.
  password_ = new QLineEdit;
  password_->setObjectName("password");
  password_->setEchoMode(QLineEdit::Password);
  connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (model_) model_->setPassword(text.toStdString());
  });
  // One label in both forms, set before the label columns are aligned; the field's own title tells what to type.
  passwordTitle_ = new QLabel(lt("Password"));
  passwordTitle_->setTextFormat(Qt::PlainText);

  auto* setUp = new QPushButton(lt("Set up Gmail in fingerprint browser"));
  auto* security = new QPushButton(lt("Google security settings"));
  auto* help = new QPushButton(lt("App password help"));
  auto* importPassword = new QPushButton(lt("Import selected app password"));
  importPassword->setObjectName("importAppPassword");
  gmailProgress_ = new BusyIndicator(16);
  gmailMessage_ = note();
  gmailRows_ = columnOf({note(lt("Gmail requires a Google app password here. Set it up in this account's fingerprint "
                                 "browser using the selected connection.")),
                         rowOf({setUp}), rowOf({security}), rowOf({help}), rowOf({importPassword}), gmailProgress_,
                         gmailMessage_,
                         note(lt("App passwords require 2-Step Verification. Some organization accounts and accounts "
                                 "with Advanced Protection cannot create them. Changing your Google password revokes "
                                 "existing app passwords."))});
  const auto startGmail = [this](auto body) {
    if (!model_) return;
    // Each start has its own source, and leave cancels the latest. The task carries its token by
    // value, so replacing gmailOperation_ does not disturb a task that is already running.
    gmailOperation_ = std::make_shared<CancellationSource>();
    model_->launch(
        [body, token = gmailOperation_->token()](AccountDetailViewModel& model) { return body(model, token); });
  };
  for (const auto& [button, url] :
       {std::pair{setUp, googleAppPasswordsURL}, std::pair{security, googleSecuritySettingsURL},
        std::pair{help, googleAppPasswordHelpURL}}) {
    // The URL is copied into the handler, since the loop's pair no longer exists when the button
    // is clicked.
    connect(button, &QPushButton::clicked, this, [this, startGmail, url = std::string(url)] {
      auto handoff = handoff_;
      startGmail([handoff, url](AccountDetailViewModel& model, CancellationToken token) {
        // The opener carries the operation's token, so leaving the form also cancels a page that
        // is still being opened.
        AccountDetailViewModel::PageOpener open = [handoff, token](std::string page) {
          return handoff->openAccountBrowserPage(std::move(page), token);
        };
        return model.openGmailSetupPage(url, std::move(open), token);
      });
    });
  }
  connect(importPassword, &QPushButton::clicked, this, [this, startGmail] {
    auto handoff = handoff_;
    startGmail([handoff](AccountDetailViewModel& model, CancellationToken token) {
      // The model decides when to call the reader. Without a browser the read fails with
      // AccountBrowserError, and with the form's model gone it ends as a cancellation; both reach
      // the model through the awaited call.
      AccountDetailViewModel::PasswordReader read = [handoff, token] {
        return handoff->readSelectedAppPassword(token);
      };
      return model.importSelectedGmailAppPassword(std::move(read), token);
    });
  });

  zohoHint_ = note();
  auto* zohoHelp = linkButton(lt("How to generate an Application-Specific Password"));
  auto* zohoSettings = linkButton(lt("Open Zoho App Password settings"));
  connect(zohoHelp, &QPushButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(qs(AccountDetailViewModel::zohoAppSpecificPasswordHelpURL()))); });
  connect(zohoSettings, &QPushButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(qs(AccountDetailViewModel::zohoAppPasswordSettingsURL()))); });
  zohoRows_ = columnOf({note(lt("Use a Zoho Application-Specific Password here, not your regular Zoho account "
                                "password. Enter the generated password without spaces. Zoho IMAP access must also "
                                "be enabled.")),
                        zohoHint_, zohoHelp, zohoSettings});
  // A form row is found by its field, so hiding the row of password_ in refresh hides this title
  // with it.
  rows->addRow(passwordTitle_, password_);
  // A label added as a widget names no field of its own accord: a screen reader took the section's title instead.
  passwordTitle_->setBuddy(password_);
  rows->addRow(QString(), gmailRows_);
  rows->addRow(QString(), zohoRows_);

  return section;
}

QWidget* AccountDetailView::buildServerSection() {
  auto* section = new QGroupBox(lt("Server Settings"));
  section->setObjectName("serverSettings");
  auto* rows = new QFormLayout(section);
  rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // `edit` refers to the form's member, which refresh writes to later. One helper serves hosts and
  // ports alike, with the model's setter passed as a member pointer.
  const auto field = [&](const char* title, const char* name, QLineEdit*& edit,
                         void (AccountDetailViewModel::*setter)(std::string)) {
    edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    rows->addRow(lt(title), edit);
    connect(edit, &QLineEdit::textEdited, this, [this, setter](const QString& text) {
      if (model_) (model_->*setter)(text.toStdString());
    });
  };
  const auto securityField = [&](const char* title, const char* name, QComboBox*& box,
                                 void (AccountDetailViewModel::*setter)(MailConnectionSecurity)) {
    box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    fillSecurity(box);
    rows->addRow(lt(title), box);
    // Capturing `box` copies the pointer it holds now, so the connection has to come after the
    // assignment above; the reference itself ends with this call.
    connect(box, &QComboBox::activated, this, [this, box, setter](int index) {
      if (model_) (model_->*setter)(static_cast<MailConnectionSecurity>(box->itemData(index).toInt()));
    });
  };
  field("IMAP Host", "imapHost", imapHost_, &AccountDetailViewModel::setImapHost);
  // The port travels as text like the host, so an empty or half-typed number reaches the model
  // just as it stands.
  field("IMAP Port", "imapPort", imapPort_, &AccountDetailViewModel::setImapPort);
  securityField("IMAP Security", "imapSecurity", imapSecurity_, &AccountDetailViewModel::setImapSecurity);
  field("SMTP Host", "smtpHost", smtpHost_, &AccountDetailViewModel::setSmtpHost);
  field("SMTP Port", "smtpPort", smtpPort_, &AccountDetailViewModel::setSmtpPort);
  securityField("SMTP Security", "smtpSecurity", smtpSecurity_, &AccountDetailViewModel::setSmtpSecurity);
  return section;
}

QWidget* AccountDetailView::buildConnectionSection() {
  connection_ = new QGroupBox(lt("Connection"));
  auto* rows = new QFormLayout(connection_);
  rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  mode_ = new QComboBox;
  mode_->setObjectName("connectionMode");
  for (const auto mode : {Mode::direct, Mode::clashNode, Mode::manualSocks})
    addReadableChoice(mode_, lt(AccountDetailViewModel::label(mode)), static_cast<int>(mode));
  rows->addRow(lt("Mode"), mode_);
  connect(mode_, &QComboBox::activated, this, [this](int index) {
    if (model_) model_->setConnectionMode(static_cast<Mode>(mode_->itemData(index).toInt()));
  });
  connectionHint_ = note();
  rows->addRow(QString(), connectionHint_);
  profile_ = new ElidedComboBox;
  profile_->setObjectName("profile");
  // Starts empty because its text depends on the mode; refreshConnection fills it in.
  profileTitle_ = plainLabel();
  profileRow_ = profile_;
  rows->addRow(profileTitle_, profile_);
  profileTitle_->setBuddy(profile_);
  connect(profile_, &QComboBox::activated, this, [this](int index) {
    if (!model_) return;
    // The "Select..." item carries an empty text, which clears the choice in the model. The other
    // items carry the profile's id as text, which is parsed back here.
    const auto text = profile_->itemData(index).toString().toStdString();
    model_->setSelectedProfileID(text.empty() ? std::nullopt : Uuid::parse(text));
  });
  node_ = new ElidedComboBox;
  node_->setObjectName("node");
  // With the remembered source and name cleared, the next refreshConnection fills this new box
  // even though nothing in the model has changed.
  nodeListSource_.reset();  // a new, empty list
  shownNodeName_.reset();
  nodeRow_ = node_;
  rows->addRow(lt("Node"), node_);
  connect(node_, &QComboBox::activated, this, [this](int index) {
    if (!model_) return;
    const auto value = node_->itemData(index);
    // "Any" carries a null value and clears the node in the model, while each listed node carries
    // its own name.
    model_->setSelectedNodeName(value.isNull() ? std::nullopt : std::optional(value.toString().toStdString()));
  });
  inactiveNode_ = note();
  inactiveNode_->setObjectName("inactiveNodeNote");
  rows->addRow(QString(), inactiveNode_);
  return connection_;
}

// Expects a live model: refresh has tested model_ before it calls this.
void AccountDetailView::refreshConnection() {
  auto& m = *model_;
  selectData(mode_, static_cast<int>(m.connectionMode()));
  auto* rows = static_cast<QFormLayout*>(connection_->layout());
  const bool clash = m.connectionMode() == Mode::clashNode;
  std::vector<const ProxyProfile*> listed;
  // Clash mode lists the profiles that are not manual, the SOCKS mode the manual ones, and direct
  // mode none. For a manual profile in Clash mode the test is true != true, so it is left out. The
  // pointers lead into the model's list and serve this call only.
  for (const auto& profile : m.profiles())
    if (m.connectionMode() != Mode::direct && profile.source.isManual() != clash) listed.push_back(&profile);
  const bool direct = m.connectionMode() == Mode::direct;
  connectionHint_->setText(clash ? lt("Add a Clash subscription or YAML profile in Proxy Profiles first.")
                                 : lt("Add a manual node in Proxy Profiles first."));
  // With this line and the next, a mode that needs a profile shows either the hint or the box, and
  // direct mode shows neither.
  rows->setRowVisible(connectionHint_, !direct && listed.empty());
  rows->setRowVisible(profile_, !direct && !listed.empty());
  profileTitle_->setText(clash ? lt("Clash Profile") : lt("Node"));
  {
    const QSignalBlocker block(profile_);
    profile_->clear();
    addReadableChoice(profile_, lt("Select..."), QString());
    // The id's text is the item's data, and the look-up below has to use the same form of it to
    // find the item again.
    for (const auto* profile : listed) profile_->addItem(qs(profile->name), qs(profile->id.text()));
    // A profile of the other kind matches no option and shows as "Select...".
    profile_->setCurrentIndex(m.selectedProfileID() ? std::max(0, profile_->findData(qs(m.selectedProfileID()->text())))
                                                    : 0);
  }
  // Nothing is found outside Clash mode, even with a profile chosen: a manual profile is itself
  // the node, so there is no second list to offer.
  const auto chosen = std::find_if(listed.begin(), listed.end(), [&](const auto* p) {
    return clash && m.selectedProfileID() && p->id == *m.selectedProfileID();
  });
  const bool showsNodes = chosen != listed.end() && !(*chosen)->availableNodes.empty();
  rows->setRowVisible(node_, showsNodes);
  const QSignalBlocker block(node_);
  // A profile may list thousands of nodes: the list is built again only when the profiles or the chosen one
  // changed, not on every keystroke in another field.
  const NodeListSource source{m.profilesRevision(), showsNodes ? std::optional((*chosen)->id) : std::nullopt};
  if (source != nodeListSource_) {
    nodeListSource_ = source;
    node_->clear();
    addReadableChoice(node_, lt("Any"), QVariant());
    if (showsNodes)
      for (const auto& node : (*chosen)->availableNodes) node_->addItem(qs(node.name), qs(node.name));
    // The refilled list stands at its first item, so the remembered name no longer tells what is
    // shown, and the selection below must be made again.
    shownNodeName_.reset();
  }
  // Two levels of optional: an empty outer one means that nothing has been selected in this list
  // yet, an empty inner one that "Any" is shown. The search through a long list thus runs only
  // when the name or the list has changed.
  if (!shownNodeName_ || *shownNodeName_ != m.selectedNodeName()) {
    shownNodeName_ = m.selectedNodeName();
    // A name the list does not hold shows as "Any"; the model's choice is not touched.
    node_->setCurrentIndex(m.selectedNodeName() ? std::max(0, node_->findData(qs(*m.selectedNodeName()))) : 0);
  }
  const auto inactive = m.inactiveNodeNote();
  inactiveNode_->setText(qs(inactive.value_or("")));
  rows->setRowVisible(inactiveNode_, inactive.has_value());
}

// Runs on every change of the model, also while the user is typing, so each step must be
// repeatable. It copies state into the widgets and leaves text that already matches alone.
void AccountDetailView::refresh() {
  if (!model_) return;
  auto& m = *model_;
  const bool saving = m.isSaving(), gmail = m.isSettingUpGmail(), signingIn = m.isSigningInToMicrosoft();
  // email_ was added straight to the section's form, so its parent is the group box and the
  // parent's layout is that form.
  auto* rows = static_cast<QFormLayout*>(email_->parentWidget()->layout());

  setText(email_, m.emailAddress());
  email_->setEnabled(!gmail && !saving);
  const auto detected = m.detectedMailProviderName();
  if (detected)
    detected_->setText(qs(L10n::localized("Detected %@. Server settings were filled in automatically.", {*detected})));
  // A detected provider wins over the picker. With neither, the empty first page is shown, and the
  // row keeps its height in all three cases.
  const bool picker = !detected && m.showsMailProviderPicker();
  // An existing account drops the row altogether, while a new one only changes the page within it.
  rows->setRowVisible(providerRow_, !m.isExistingAccount());
  providerPages_->setCurrentWidget(detected ? detected_ : picker ? providerPicker_ : providerPages_->widget(0));
  providerTitle_->setVisible(picker);
  selectData(provider_, static_cast<int>(m.selectedMailProviderID()));
  provider_->setEnabled(!signingIn && !gmail && !saving);
  selectData(authentication_, static_cast<int>(m.authenticationMode()));
  authentication_->setEnabled(!signingIn && !gmail && !saving);

  const bool microsoft = m.authenticationMode() == Auth::microsoftOAuth;
  rows->setRowVisible(microsoftRows_, microsoft);
  signIn_->setText(signingIn ? lt("Waiting for Microsoft…") : lt("Sign in with Microsoft"));
  // One width for both texts, with room on either side: the style's own margin left a few pixels, and the button
  // changed its width as the sign-in started.
  const QFontMetrics metrics(signIn_->font());
  const int widest = std::max(metrics.horizontalAdvance(lt("Waiting for Microsoft…")),
                              metrics.horizontalAdvance(lt("Sign in with Microsoft")));
  // The padding counts on both sides: texts of 150 and 140 pixels give a least width of 150 + 2 *
  // 14 = 178 in either state.
  signIn_->setMinimumWidth(widest + 2 * kSignInButtonPadding);
  // A copy without a registration says so at once rather than after preparing the account's route.
  const bool canSignIn = m.canSignInToMicrosoft();
  signIn_->setEnabled(!signingIn && canSignIn);
  signInCancel_->setVisible(signingIn);
  signInProgress_->setVisible(signingIn);
  registrationNote_->setVisible(canSignIn);
  // When no sign-in is possible, the standing explanation takes the place of whatever error the
  // last attempt left, and it explains the disabled button.
  const std::optional<std::string> signInError =
      canSignIn ? m.microsoftSignInError() : std::optional(AccountDetailViewModel::microsoftSignInUnavailableText());
  signInError_->setVisible(signInError.has_value());
  signInError_->setText(qs(signInError.value_or("")));
  userCode_->setVisible(m.microsoftUserCode().has_value());
  if (m.microsoftUserCode()) userCode_->setText(qs(L10n::localized("Microsoft code: %@", {*m.microsoftUserCode()})));
  signInMessage_->setVisible(m.microsoftSignInMessage().has_value());
  signInMessage_->setText(qs(m.microsoftSignInMessage().value_or("")));
  verificationLink_->setVisible(m.microsoftVerificationURL().has_value());

  // The password row and the Microsoft rows exclude each other; the Gmail and Zoho help below also
  // needs the password mode, besides its own condition.
  rows->setRowVisible(password_, !microsoft);
  // The field's title stands inside it, so that the form's label column stays narrow.
  password_->setPlaceholderText(m.isExistingAccount() ? lt("Leave blank to keep current password")
                                                      : lt("App Password"));
  setText(password_, m.password());
  password_->setEnabled(!gmail && !saving);
  rows->setRowVisible(gmailRows_, !microsoft && m.isGmailAccount());
  // Disabling the column takes all its buttons with it, so once the model reports a Gmail
  // operation, no second one can replace gmailOperation_ from here.
  gmailRows_->setEnabled(!gmail && !saving);
  gmailProgress_->setVisible(gmail);
  gmailMessage_->setVisible(m.gmailSetupMessage().has_value());
  gmailMessage_->setText(qs(m.gmailSetupMessage().value_or("")));
  rows->setRowVisible(zohoRows_, !microsoft && m.showsZohoPasswordHelp());
  zohoHint_->setText(qs(m.zohoServerHint()));

  setText(imapHost_, m.imapHost());
  setText(imapPort_, m.imapPort());
  selectData(imapSecurity_, static_cast<int>(m.imapSecurity()));
  setText(smtpHost_, m.smtpHost());
  setText(smtpPort_, m.smtpPort());
  selectData(smtpSecurity_, static_cast<int>(m.smtpSecurity()));

  refreshConnection();
  connection_->setEnabled(!signingIn && !gmail && !saving);
  // canSave speaks for the form's content; the second condition stops another click while a save
  // is still running.
  save_->setEnabled(m.canSave() && !saving);
  if (delete_) delete_->setEnabled(!saving);
  error_->setVisible(m.saveErrorMessage().has_value());
  error_->setText(qs(m.saveErrorMessage().value_or("")));
  savingIndicator_->setVisible(saving);
  // One line under Save: the save running, the save done (until the form is changed), or what Save waits for.
  std::optional<std::string> saveNote;
  if (saving) {
    saveNote = L10n::localized("Checking the servers and saving…");
  } else if (savedForm_ && *savedForm_ == formFingerprint() && !m.saveErrorMessage()) {
    // Any listed field that differs from the saved state takes this note away, and typing the old
    // value back brings it out again.
    saveNote = L10n::localized("Account saved.");
  } else if (!m.saveErrorMessage()) {
    // Left out while an error stands, so the form does not give two explanations at once.
    saveNote = m.saveBlockedReason();
  }
  saveNote_->setVisible(saveNote.has_value());
  saveNote_->setText(qs(saveNote.value_or("")));

  // The conflict stays in the model while the alert is open, and refresh runs again meanwhile; the
  // second test keeps it to one alert.
  if (m.duplicateConflict() && !duplicateAlert_) {
    auto* alert = new QMessageBox(QMessageBox::Warning, lt("Duplicate Email Address"),
                                  lt("An account already uses this email address. Open the existing account to edit "
                                     "it, or cancel and choose a different address."),
                                  QMessageBox::NoButton, this);
    alert->setObjectName("duplicateAddressAlert");
    alert->setTextFormat(Qt::PlainText);
    auto* edit = alert->addButton(lt("Edit Existing Account"), QMessageBox::AcceptRole);
    alert->addButton(lt("Cancel"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::buttonClicked, this, [this, edit](QAbstractButton* button) {
      if (!model_ || !model_->duplicateConflict()) return;
      // Read before the conflict is cleared, as the id goes with it.
      const Uuid existing = model_->duplicateConflict()->existingID;
      // Cleared for Cancel as well, or the next refresh would find the conflict and open another
      // alert.
      model_->setDuplicateConflict(std::nullopt);
      // Last of all, since the host may close this form in answer to the call.
      if (button == edit && services_.onEditExisting) services_.onEditExisting(existing);
    });
    duplicateAlert_ = alert;
    // open returns at once and the answer arrives in the handler above, so refresh does not sit in
    // a nested event loop.
    alert->open();
  }
}

QMessageBox* AccountDetailView::deletionConfirmation() const { return deletionConfirmation_; }

std::string AccountDetailView::formFingerprint() const {
  if (!model_) return {};
  const auto& m = *model_;
  std::string text;
  // A new input of the form has to join this list. Otherwise changing it would leave "Account
  // saved." standing beside an unsaved edit.
  for (const std::string& part :
       {m.emailAddress(), m.password(), m.imapHost(), m.imapPort(), m.smtpHost(), m.smtpPort(),
        std::to_string(static_cast<int>(m.authenticationMode())), std::to_string(static_cast<int>(m.imapSecurity())),
        std::to_string(static_cast<int>(m.smtpSecurity())), std::to_string(static_cast<int>(m.connectionMode())),
        m.selectedProfileID() ? m.selectedProfileID()->text() : std::string(), m.selectedNodeName().value_or("")}) {
    text += part;
    // Ends each part, so that text moving from one field to the next still counts as a change:
    // "ab", "c" and "a", "bc" would otherwise both read "abc".
    text += '\0';
  }
  return text;
}

void AccountDetailView::requestDeletion() {
  // A second click while the question is open does nothing.
  if (deletionConfirmation_ || !services_.onDelete) return;
  // The question names the address as last saved, whatever the field holds now. The host's
  // callback is copied into the box, so the confirmation does not have to reach back into the
  // form.
  auto* box = openDestructiveConfirmation(
      this, lt("Delete Account"),
      qs(L10n::localized("Delete the account “%@”? Its cached mail and saved password are removed from this computer. "
                         "The mailbox on the server is not changed.",
                         {savedAddress_})),
      lt("Delete"), [onDelete = services_.onDelete] { onDelete(); });
  box->setObjectName("deleteAccountConfirmation");
  deletionConfirmation_ = box;
}

asio::awaitable<void> AccountDetailView::saveAccount() {
  // The form and the model can each vanish while a step is awaited, so they are tested again
  // before their next use.
  QPointer<AccountDetailView> view(this);
  QPointer<AccountDetailViewModel> model(model_);
  if (!model) co_return;
  auto saving = model->save();
  const auto saved = co_await std::move(saving);
  // An empty result means that nothing was saved; the form then keeps its fields, and none of the
  // steps below runs.
  if (!saved || !view || !model) co_return;
  // Taken after the save, so it matches whatever the save left in the fields, and before refresh,
  // which compares against it to show the note. An edit made during the later steps already counts
  // as a change.
  savedForm_ = formFingerprint();
  savedAddress_ = model->emailAddress();
  setWindowTitle(QString::fromStdString(savedAddress_));
  refresh();
  if (services_.onSaved) {
    auto following = services_.onSaved();
    // The account is saved by now, so a failure in the host's follow-up is set aside and the
    // pending browser still gets settled below.
    co_await attempt(std::move(following));
    if (!view || !model) co_return;
  }
  // Goes by the saved id: the form's own id keeps the pending browser for the account, and another
  // id lets a new form's browser go.
  auto settling = handoff_->accountSaved(*saved);
  co_await std::move(settling);
  if (!view || !model) co_return;
  if (services_.browserManager) {
    // The save may have changed the connection, so the route is loaded again under the saved id,
    // after the pending entry has been settled.
    auto reloading = services_.browserManager->reloadEgress(*saved);
    auto reloaded = co_await attempt(std::move(reloading));
    // A failed reload does not undo the save and is reported on its own. Only the model is needed
    // for that, so the form is not tested here.
    if (reloaded.error && model) model->reportBrowserRouteReloadFailure(reloaded.error);
  }
}

}  // namespace tolvanic
