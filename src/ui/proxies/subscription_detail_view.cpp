/*
 * Builds all its widgets once, in the constructor, and afterwards only refills them. Profile data
 * flows from profile_ through rebuildShownProfile, which goes on to updateLatency for the node
 * rows; a change in latencyModel_ runs updateLatency alone. User actions leave through callbacks_,
 * and builtProfile joins the typed texts with those parts of profile_ that the form does not edit.
 * Rows that do not suit the profile are not created and their pointers stay null, so the update
 * methods test those pointers first.
 */
#include "ui/proxies/subscription_detail_view.h"

#include <QApplication>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QListView>
#include <filesystem>

#include "domain/interface_text.h"
#include "ui/proxies/proxy_form_support.h"
#include "ui/proxies/subscription_node_list.h"
#include "ui/support/bidi_text.h"
#include "ui/support/elided_label.h"
#include "ui/support/l10n.h"
#include "ui/support/message_boxes.h"
#include "ui/support/palette_follower.h"
#include "ui/support/language_follower.h"
#include "ui/support/mail_palette.h"
#include "ui/support/plain_text.h"

namespace tolvanic {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A QLabel guesses by default whether its text is rich text; the fixed format shows anything that
// looks like markup literally.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// "Never" in the secondary colour, a time in the text colour, both of the palette the label sits in now.
void colorLastUpdated(QLabel* label, bool never) {
  // The colours come from the parent because the label's own WindowText may already be overridden
  // by an earlier call: after "Never" it holds the secondary colour, and a time would then be
  // drawn in that too.
  const QPalette around = label->parentWidget() ? label->parentWidget()->palette() : QApplication::palette(label);
  const QColor color = never ? MailPalette::secondary(around) : around.color(QPalette::WindowText);
  // setPalette sends the label a palette change event. Stopping at an equal colour keeps a handler
  // of that event which calls back here from going round without end.
  if (label->palette().color(QPalette::WindowText) == color) return;
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

// The set of rows is decided here for the life of the pane: url_ and lastUpdated_ exist only
// without a Clash file, fileName_ and filePath_ only with one, and nodes_, refresh_ and delete_
// only with a profile. A later setProfile fills these widgets but neither adds nor removes any.
SubscriptionDetailView::SubscriptionDetailView(std::optional<ProxyProfile> profile, Callbacks callbacks,
                                               bool isRefreshing, GuiExecutor gui, QWidget* parent)
    : QWidget(parent),
      profile_(std::move(profile)),
      callbacks_(std::move(callbacks)),
      isRefreshing_(isRefreshing),
      latencyModel_(gui) {
  auto* form = new QWidget(this);
  column_ = new QVBoxLayout(form);
  auto* section = showLocalizedTitle(new QGroupBox(form), "Clash Profile");
  auto* fields = new QFormLayout(section);
  name_ = new QLineEdit(profile_ ? qs(profile_->name) : QString(), section);
  name_->setCursorPosition(0);  // a long name or address reads from its start
  name_->setObjectName(QStringLiteral("subscription.name"));
  addLocalizedRow(fields, "Name", name_);
  if (isClashFile()) {
    auto* file = new QWidget(section);
    auto* lines = new QVBoxLayout(file);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    // A file's name is any length: cut in the middle, whole in its tooltip, never widening the page.
    fileName_ = new ElidedLabel(Qt::ElideMiddle, file, true);
    fileName_->setAlignment(Qt::AlignTrailing);
    // One line rather than wrapped: a path has no place to break but its separators, and a break inside the file
    // name reads as two names. Cut with "…" at its end where it is longer than the line; read-only, so it can still
    // be selected and copied whole.
    filePath_ = new ElidedLineEdit(Qt::ElideRight, file);
    filePath_->setObjectName(QStringLiteral("subscription.filePath"));
    filePath_->setReadOnly(true);
    filePath_->setFrame(false);
    filePath_->setAlignment(Qt::AlignTrailing);
    QFont caption = filePath_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    filePath_->setFont(caption);
    // A line edit draws its text with the Text role, not WindowText. With the transparent base and
    // no frame it looks like a label, yet its text can still be selected.
    QPalette pathPalette = filePath_->palette();
    pathPalette.setColor(QPalette::Text, MailPalette::secondary(pathPalette));
    pathPalette.setColor(QPalette::Base, Qt::transparent);
    filePath_->setPalette(pathPalette);
    lines->addWidget(fileName_);
    lines->addWidget(filePath_);
    addLocalizedRow(fields, "Configuration File", file);
    // Read by its row's label, as the fields beside it are; the path itself is its description.
    followLanguage(filePath_, [this] { setReadableName(filePath_, L10n::text("Configuration File")); });
    fields->addRow(showLocalizedText(makeCaptionLabel({}, section),
                                     "Tolvanic keeps an app-managed copy of the imported YAML file."));
  } else {
    // Null without a profile or with a source of another kind; the address field then starts
    // empty.
    const auto* subscription =
        profile_ ? std::get_if<ProxySource::ClashSubscription>(&profile_->source.value) : nullptr;
    url_ = new QLineEdit(subscription ? qs(subscription->urlString) : QString(), section);
    url_->setCursorPosition(0);
    url_->setObjectName(QStringLiteral("subscription.url"));
    addLocalizedRow(fields, "Subscription URL", url_);
    lastUpdated_ = plainLabel({}, section);
    lastUpdated_->setObjectName(QStringLiteral("subscription.lastUpdated"));
    // The callback reads profile_ when it runs, so after a setProfile it still picks the colour
    // that fits the text shown.
    followPalette(lastUpdated_, [this] {
      if (lastUpdated_) colorLastUpdated(lastUpdated_, !(profile_ && profile_->lastSubscriptionUpdatedAt));
    });
    addLocalizedRow(fields, "Last Updated", lastUpdated_);
    fields->addRow(showLocalizedText(makeCaptionLabel({}, section),
                                     "Node configuration is refreshed automatically after 24 hours."));
    // The slot uses save_, which is created only further down, so nothing between here and there
    // may change the address text.
    connect(url_, &QLineEdit::textChanged, this, [this] { updateSaveEnabled(); });
  }
  column_->addWidget(section);

  // A subscription about to be added has no nodes to list; nodes_ and nodeModel_ then stay null,
  // which ends rebuildShownProfile and updateLatency early.
  if (profile_) {
    nodes_ = new QGroupBox(form);
    nodes_->setObjectName(QStringLiteral("subscription.nodes"));
    auto* list = new QVBoxLayout(nodes_);
    emptyNodes_ = makeCaptionLabel({}, nodes_);
    emptyNodes_->setObjectName(QStringLiteral("subscription.noNodes"));
    list->addWidget(emptyNodes_);
    // A view takes ownership of neither its model nor its delegate, so each gets a parent that
    // deletes it: the pane for the model, the list for the delegate.
    nodeModel_ = new SubscriptionNodeListModel(this);
    nodeList_ = new QListView(nodes_);
    nodeList_->setObjectName(QStringLiteral("subscription.nodeList"));
    nodeList_->setModel(nodeModel_);
    // The delegate knows only row numbers. The row is turned into a name at the moment of the
    // click, because tests and their results are kept by node name.
    nodeList_->setItemDelegate(
        new SubscriptionNodeDelegate([this](int row) { testLatency(nodeModel_->nodeName(row)); }, nodeList_));
    nodeList_->setSelectionMode(QAbstractItemView::NoSelection);
    nodeList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    nodeList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    nodeList_->setFrameShape(QFrame::NoFrame);
    nodeList_->setMouseTracking(true);
    nodeList_->setMinimumHeight(220);
    nodeList_->viewport()->setAutoFillBackground(false);
    list->addWidget(nodeList_, 1);
    latencyError_ = makeFootnoteLabel({}, true, nodes_);
    latencyError_->setObjectName(QStringLiteral("subscription.latencyError"));
    list->addWidget(latencyError_);
    // The stretch gives spare height to the node list. In a pane without one, the stretch added
    // after the buttons takes it instead and keeps the form at the top.
    column_->addWidget(nodes_, 1);
  }

  auto* buttons = new QHBoxLayout;
  save_ = showLocalizedText(new QPushButton(form), "Save");
  save_->setObjectName(QStringLiteral("subscription.save"));
  buttons->addWidget(save_);
  if (profile_) {
    refresh_ = showLocalizedText(new QPushButton(form), isClashFile() ? "Reload File" : "Refresh Nodes");
    refresh_->setObjectName(QStringLiteral("subscription.refresh"));
    buttons->addWidget(refresh_);
    buttons->addStretch(1);
    delete_ = showLocalizedText(new QPushButton(form), "Delete");
    delete_->setObjectName(QStringLiteral("subscription.delete"));
    markDestructive(delete_);
    buttons->addWidget(delete_);
    // Calling an empty std::function throws, so each callback is tested at the click; a host may
    // leave out those it does not need.
    connect(refresh_, &QPushButton::clicked, this, [this] {
      if (callbacks_.onRefresh) callbacks_.onRefresh();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
      if (callbacks_.onDelete) callbacks_.onDelete();
    });
  } else {
    buttons->addStretch(1);
  }
  column_->addLayout(buttons);
  if (!profile_) column_->addStretch(1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(makeInsetScrollArea(form, this));

  connect(name_, &QLineEdit::textChanged, this, [this] { updateSaveEnabled(); });
  // The profile is built at the click, from the texts as they stand then.
  connect(save_, &QPushButton::clicked, this, [this] {
    if (callbacks_.onSave) callbacks_.onSave(builtProfile());
  });
  connect(&latencyModel_, &SubscriptionLatencyModel::changed, this, [this] { updateLatency(); });
  // The node section and the date are built from the profile in the language of the moment; below the form, so
  // that a language change reaches the form first.
  followLanguage(this, [this] { rebuildShownProfile(); });
  // Both calls touch buttons, so they come after all of these exist. The typed texts were set
  // before any signal was connected, so the first state of Save has to be worked out here.
  setRefreshing(isRefreshing_);
  updateSaveEnabled();
}

// False without a profile, so a subscription about to be added takes the address branch wherever
// this is asked.
bool SubscriptionDetailView::isClashFile() const {
  return profile_ && std::holds_alternative<ProxySource::ClashFile>(profile_->source.value);
}

// testLatency dereferences onTestLatency on the strength of this check, so the test for a
// measuring function must stay part of it.
bool SubscriptionDetailView::showsLatency() const {
  return profile_ && callbacks_.onTestLatency && !profile_->source.isManual();
}

bool SubscriptionDetailView::isSaveEnabled() const { return save_->isEnabled(); }

// A null url_ counts as an empty address: without an address row, only a Clash file profile can be
// saved.
void SubscriptionDetailView::updateSaveEnabled() {
  save_->setEnabled(!name_->text().isEmpty() && (isClashFile() || (url_ && !url_->text().isEmpty())));
}

// The flag is kept even when there is no refresh button, as in a pane built without a profile.
void SubscriptionDetailView::setRefreshing(bool refreshing) {
  isRefreshing_ = refreshing;
  if (refresh_) refresh_->setEnabled(!refreshing);
}

// Both ids are taken before the move. profile_ is replaced before the reset, because the reset
// signals changed and updateLatency then reads profile_. From id A to a newer copy of A the
// results stay; from A to B, or to no profile, they are dropped before the new nodes are listed.
void SubscriptionDetailView::setProfile(std::optional<ProxyProfile> profile) {
  const auto oldID = profile_ ? std::optional(profile_->id) : std::nullopt;
  const auto newID = profile ? std::optional(profile->id) : std::nullopt;
  profile_ = std::move(profile);
  if (oldID != newID) latencyModel_.reset();
  rebuildShownProfile();
}

void SubscriptionDetailView::rebuildShownProfile() {
  if (lastUpdated_) {
    const auto stamp = profile_ ? profile_->lastSubscriptionUpdatedAt : std::nullopt;
    lastUpdated_->setText(stamp ? qs(formatLastUpdated(*stamp, interfaceTextSource()->locale().identifier))
                                : L10n::text("Never"));
    // The colour goes with the text: when a first download turns "Never" into a time, the label
    // must leave the secondary colour as well.
    colorLastUpdated(lastUpdated_, !stamp);
  }
  if (fileName_ && profile_) {
    // Null when the new profile is no Clash file; name, path and tooltip then become empty.
    const auto* file = std::get_if<ProxySource::ClashFile>(&profile_->source.value);
    const std::string path = file ? file->path : std::string();
    fileName_->setFullText(qs(std::filesystem::path(path).filename().string()));
    filePath_->setText(qs(path));
    // From its start: the file's name stands whole on the line above, and a path cut at the front shows only the
    // tail of that name.
    filePath_->setCursorPosition(0);
    setPlainToolTip(filePath_, qs(path));
  }
  // The section exists only if the pane was built with a profile; one that is set later does not
  // create it.
  if (!nodes_) return;

  // The list follows the profile the window passes in; the same nodes again change nothing.
  const auto& nodes = profile_ ? profile_->availableNodes : std::vector<ImportedProxyNode>{};
  nodes_->setTitle(L10n::text("Node count: %lld", {static_cast<std::int64_t>(nodes.size())}));
  emptyNodes_->setText(
      L10n::text(isClashFile() ? "No nodes found in this file." : "No nodes. Click Refresh to download."));
  // Exactly one of the hint and the list is visible.
  emptyNodes_->setVisible(nodes.empty());
  nodeList_->setVisible(!nodes.empty());
  nodeModel_->setNodes(nodes);
  // Comes after setNodes, because the model signals the change for the rows it holds by then. It
  // is needed even when the nodes are equal, since whether latency is shown depends on the profile
  // too.
  updateLatency();
}

// Hands over the whole latency state each time, so the model needs no knowledge of what changed.
// The error label is hidden without a message and takes no room in the layout.
void SubscriptionDetailView::updateLatency() {
  if (!nodeModel_) return;
  nodeModel_->setLatency(showsLatency(), latencyModel_.testingNodeName(), latencyModel_.results());
  const auto& error = latencyModel_.errorMessage();
  latencyError_->setVisible(error.has_value());
  latencyError_->setText(error ? qs(*error) : QString());
}

// A press while another test runs is dropped, not queued. The measuring function is copied into
// the test, which therefore does not depend on callbacks_ once started.
void SubscriptionDetailView::testLatency(const std::string& nodeName) {
  if (showsLatency() && !latencyModel_.testingNodeName()) latencyModel_.startTest(nodeName, *callbacks_.onTestLatency);
}

ProxyProfile SubscriptionDetailView::builtProfile() const {
  ProxyProfile built;
  // newID_ is drawn once per pane, so pressing Save twice for a new subscription hands over the
  // same id both times instead of two different profiles.
  built.id = profile_ ? profile_->id : newID_;
  built.name = name_->text().toStdString();
  // There is no address field for a file, so the source is copied whole, its path included.
  if (isClashFile()) {
    built.source = profile_->source;
  } else {
    built.source = ProxySource::clashSubscription(url_->text().toStdString());
  }
  // These values are not edited here. They are carried over because onSave gets a complete
  // profile, and a host that stores it as it is would otherwise lose the nodes, the active node
  // and the rotation interval.
  if (profile_) {
    built.availableNodes = profile_->availableNodes;
    built.activeNodeName = profile_->activeNodeName;
    built.rotationInterval = profile_->rotationInterval;
    // The texts are compared exactly, so even an added space counts as a new address and drops the
    // time. Typing the old address back before saving keeps it.
    const auto* subscription = std::get_if<ProxySource::ClashSubscription>(&profile_->source.value);
    if (subscription && url_ && subscription->urlString == url_->text().toStdString())
      built.lastSubscriptionUpdatedAt = profile_->lastSubscriptionUpdatedAt;
  }
  return built;
}

}  // namespace tolvanic
