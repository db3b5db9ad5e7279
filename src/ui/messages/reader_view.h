#pragma once
// The reader column: an action bar, the header of the shown message, its body (the web view with a single-message or
// conversation document, a loading state, a failure panel or an empty note), an attachments strip and a reply bar.
// It keeps no state of its own: readerControls() derives every visible text, enabled state and tooltip from the
// inputs (a pure function), and the widget only draws them and reports clicks through its actions. Mail texts are
// shown as plain text; message HTML goes only to the locked-down web view. GUI thread only.
//
// The controls name what the document is made of, not its text: the view builds the document away from the GUI
// thread (reader_document_source.h), only when that source changes, shows the loading state over the web page
// meanwhile (the page is never hidden between messages), the message as its text with a note once the build takes
// longer than the helper's textAfter, and says in the notice strip when a message is not shown whole.

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/interface_text.h"
#include "ui/messages/reader_content_model.h"
#include "async/cancellation.h"
#include "ui/messages/reader_document.h"
#include "ui/messages/reader_document_source.h"
#include "ui/messages/reader_markup_process.h"
#include "ui/support/gui_executor.h"
#include "ui/workspace/mail_workspace_states.h"

class QLabel;
class QStackedWidget;
class QToolButton;
class QPushButton;
class QProgressBar;
class QHBoxLayout;

namespace tolvanic {

class ElidedLabel;
class LineCappedLabel;
class ReaderPage;

// The small badge of the message's account (all-accounts scope only).
struct MessageDetailAccountBadge {
  Uuid accountID;
  std::string name;
  std::string initial;
  int colorIndex = 0;  // 0 to 11
  friend bool operator==(const MessageDetailAccountBadge&, const MessageDetailAccountBadge&) = default;
};

struct MessageDetailInputs {
  std::optional<MessageSummary> message;
  SharedMessageBody messageBody;
  std::vector<MailWorkspaceConversationMessage> conversationMessages;
  bool isLoading = false;
  std::optional<MailboxOperationFailure> bodyFailure;
  bool showsRecipients = false;
  bool originAccountAvailable = true;
  std::optional<MessageDetailAccountBadge> accountBadge;
  bool isPerformingMutation = false;
  std::optional<MailboxOperationFailure> mutationFailure;
  bool mutationIsAutomaticRead = false;  // the failure is of the read mark sent on opening
  // What the rest of the window says of the message's account while it waits on the user (its node is not the
  // active one, its sign-in was refused, its proxy does not answer); the reader gives a failure that reason.
  std::optional<std::string> accountHeldReason;
  friend bool operator==(const MessageDetailInputs&, const MessageDetailInputs&) = default;
};

// What the reader reports; a control whose action is absent is not shown.
struct MessageDetailActions {
  using MessageAction = std::function<void(const MessageSummary&)>;
  MessageAction onReply, onReplyAll, onForward, onArchive, onDelete;
  std::function<void()> onRetry, onOpenSettings;
  std::function<void(const QUrl&)> onOpenLink;
};

// Every control of the reader as the inputs decide it.
struct MessageDetailControls {
  struct Action {
    std::string title;
    std::string symbol;
    bool shown = false;
    bool enabled = false;
    std::string help;
    bool directional = false;  // points along the reading direction: mirrored in right-to-left layouts
    friend bool operator==(const Action&, const Action&) = default;
  };
  enum class Body { placeholder, loading, document, failurePanel, empty };

  bool showsSelectPrompt = true;  // nothing selected: only "Select a message"
  std::vector<Action> actions;    // Reply, Reply All, Forward, Archive, Delete
  bool showsMutationProgress = false;
  bool showsStarred = false;
  std::optional<std::string> mutationBanner;

  std::string subject;
  std::string senderName;
  std::string avatarInitial;
  int avatarColorIndex = 0;
  std::optional<std::string> senderAddress;  // shown between angle brackets when there is a display name
  std::string recipientsLine;
  std::optional<std::string> messageCountText;
  std::string headerAccessibilityValue;

  Body body = Body::placeholder;
  bool isConversation = false;
  std::optional<std::string> noticeMessage;
  std::optional<std::string> noticeSettingsTitle;  // only with an onOpenSettings
  bool noticeRetry = false;
  std::optional<MessageBodyFailurePresentation> failurePanel;
  bool failureRetry = false;
  bool failureSettings = false;
  std::optional<ReaderDocumentSource> document;  // what the document is built from, in the view's appearance

  bool showsAttachments = false;
  bool showsReplyBar = false;
  bool replyEnabled = false;
  friend bool operator==(const MessageDetailControls&, const MessageDetailControls&) = default;
};

// The sum of the text's Unicode scalar values plus `start` (invalid UTF-8 counts as U+FFFD).
std::int64_t unicodeScalarSum(std::string_view text, std::int64_t start);

MessageDetailControls readerControls(const MessageDetailInputs& inputs, const MessageDetailActions& actions,
                                     AppLanguage language, const InterfaceLocale& locale);

class MessageDetailView : public QWidget, public MessageDetailDocument {
  Q_OBJECT

 public:
  // Documents are built away from `gui`'s thread and shown on it.
  explicit MessageDetailView(GuiExecutor gui, QWidget* parent = nullptr);
  ~MessageDetailView() override;

  void setInputs(MessageDetailInputs inputs);
  void setActions(MessageDetailActions actions);
  const MessageDetailInputs& inputs() const { return inputs_; }
  const MessageDetailActions& actions() const { return actions_; }
  const MessageDetailControls& controls() const { return controls_; }
  // The web engine's page, made when a document is first shown (the engine's module is loaded then); null before,
  // and when the module cannot be loaded (the document area then says so).
  ReaderPage* readerPage() const { return page_; }
  // A document is being built for the present inputs.
  bool isBuildingDocument() const { return requested_ && !built_.has_value(); }
  // The body shows the page with a document of the present inputs (not the loading state over it).
  bool showsPage() const;
  // How many documents were asked for since the view was made.
  std::size_t documentBuilds() const { return documentBuilds_; }
  // What the last build was asked to build, shared with it; null before the first.
  const std::shared_ptr<const ReaderDocumentSource>& requestedDocument() const { return requested_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void apply();
  void showDocument(std::string document);
  // Raises the body's page `index`; the document page stays shown beneath the loading state once it has a web page.
  void showBody(int index);
  // Starts building `source` unless it is the one asked for last; true when its document is built.
  bool requestDocument(const ReaderDocumentSource& source);

  GuiExecutor gui_;
  // The helper started ahead of the next document's build; shared with the builds that take from it.
  std::shared_ptr<ReaderMarkupStandby> markupStandby_;
  // Shared with its build; it shares the message bodies of the inputs in turn.
  std::shared_ptr<const ReaderDocumentSource> requested_;
  ReaderAppearance requestedAppearance_;
  std::optional<ReaderDocument> built_;  // the document of requested_, once built
  bool builtShown_ = false;              // built_ went to the page
  // requested_ with its messages as text, shown while built_ is still being built past the helper's textAfter.
  std::optional<ReaderDocument> asText_;
  bool asTextShown_ = false;  // asText_ went to the page
  // Which request's document the page was handed last, and which one's it has finished loading (numbered as
  // documentBuilds_ counts them), and whether that was the text stand-in.
  std::size_t handed_ = 0;
  bool handedAsText_ = false;
  std::size_t loaded_ = 0;
  bool loadedAsText_ = false;
  CancellationSource buildCancellation_;
  CancellationSource asTextCancellation_;  // the wait for the text stand-in, and its build
  std::size_t documentBuilds_ = 0;
  MessageDetailInputs inputs_;
  MessageDetailActions actions_;
  MessageDetailControls controls_;

  QStackedWidget* pages_;
  QLabel* selectPrompt_;
  std::vector<QToolButton*> actionButtons_;
  QProgressBar* mutationProgress_;
  QWidget* starred_;
  QWidget* banner_;
  QLabel* bannerText_;
  QWidget* bannerDivider_;
  LineCappedLabel* subject_;
  QWidget* avatar_;
  ElidedLabel* senderName_;
  ElidedLabel* senderAddress_;
  QWidget* badge_;
  ElidedLabel* recipients_;
  QWidget* count_;
  QLabel* countText_;
  QLabel* date_;
  QLabel* time_;
  QStackedWidget* bodyPages_;
  QWidget* notice_;
  QLabel* noticeText_;
  QPushButton* noticeRetry_;
  QPushButton* noticeSettings_;
  QWidget* documentPage_;
  ReaderPage* page_ = nullptr;
  QLabel* pageUnavailable_ = nullptr;
  QLabel* failureTitle_;
  QLabel* failureReason_;
  QPushButton* failureRetry_;
  QPushButton* failureSettings_;
  QWidget* attachments_;
  QWidget* attachmentsDivider_;
  QWidget* replyBar_;
  QWidget* replyBarDivider_;
  QPushButton* replyField_;
  QPushButton* replyButton_;
};

}  // namespace tolvanic
