/*
 * Lays out the form for one manual SOCKS5 node and turns its texts back into a profile. The
 * constructor fills the fields once; after that the fields say what was typed, while profile_
 * supplies just the id and the password reference. Pressing Save reads builtProfile() and
 * typedPassword() at that moment and passes both on. setProfile() swaps the saved copy beneath the
 * typed texts.
 */
#include "ui/proxies/manual_node_detail_view.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/proxies/proxy_form_support.h"
#include "ui/support/l10n.h"
#include "ui/support/message_boxes.h"
#include "ui/support/language_follower.h"

namespace tolvanic {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// A profile whose source is not manual yields its name alone. A port of 1080 becomes "1080", which
// parsePortText() reads back as 1080 on Save.
ManualNodeDetailView::Texts ManualNodeDetailView::initialTexts(const std::optional<ProxyProfile>& profile) {
  Texts texts;
  if (!profile) return texts;
  texts.name = profile->name;
  if (const auto* settings = profile->source.manualSettings()) {
    texts.host = settings->host;
    texts.port = std::to_string(settings->port);
    texts.username = settings->username.value_or("");
  }
  return texts;
}

ManualNodeDetailView::ManualNodeDetailView(std::optional<ProxyProfile> profile, SaveCallback onSave,
                                           std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), profile_(std::move(profile)), onSave_(std::move(onSave)), onDelete_(std::move(onDelete)) {
  // Reads the member, because the parameter was already moved from in the initializer list.
  const auto texts = initialTexts(profile_);
  auto* form = new QWidget(this);
  auto* column = new QVBoxLayout(form);
  auto* section = showLocalizedTitle(new QGroupBox(form), "SOCKS5 Node");
  auto* fields = new QFormLayout(section);
  auto field = [&](const char* label, const std::string& text, const char* objectName) {
    auto* edit = new QLineEdit(qs(text), section);
    edit->setCursorPosition(0);  // a long name or host reads from its start
    edit->setObjectName(QString::fromLatin1(objectName));
    addLocalizedRow(fields, label, edit);
    return edit;
  };
  name_ = field("Name", texts.name, "manualNode.name");
  host_ = field("Host", texts.host, "manualNode.host");
  port_ = field("Port", texts.port, "manualNode.port");
  username_ = field("Username (optional)", texts.username, "manualNode.username");
  password_ = field("Password (optional)", "", "manualNode.password");
  password_->setEchoMode(QLineEdit::Password);
  column->addWidget(section);

  auto* buttons = new QHBoxLayout;
  save_ = showLocalizedText(new QPushButton(form), "Save");
  save_->setObjectName(QStringLiteral("manualNode.save"));
  buttons->addWidget(save_);
  buttons->addStretch(1);
  // A new node has nothing to delete: no button is made and delete_ stays null, so later code must
  // test it before use.
  if (profile_) {
    delete_ = showLocalizedText(new QPushButton(form), "Delete");
    delete_->setObjectName(QStringLiteral("manualNode.delete"));
    markDestructive(delete_);
    buttons->addWidget(delete_);
    // Calling an empty std::function throws, so the callback is tested first; onSave_ is treated
    // the same way.
    connect(delete_, &QPushButton::clicked, this, [this] {
      if (onDelete_) onDelete_();
    });
  }
  column->addLayout(buttons);
  column->addStretch(1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The form has its layout by now, which makeInsetScrollArea() needs in order to set the inset;
  // the outer layout therefore adds no margins.
  outer->addWidget(makeInsetScrollArea(form, this));

  // Username and password are optional, so they have no say in whether Save is enabled.
  for (auto* edit : {name_, host_, port_})
    connect(edit, &QLineEdit::textChanged, this, [this] { updateSaveEnabled(); });
  connect(save_, &QPushButton::clicked, this, [this] {
    if (onSave_) onSave_(builtProfile(), typedPassword());
  });
  // The texts were set before the signals were connected, so the first state has to be worked out
  // here.
  updateSaveEnabled();
  showKeptPassword();
}

// A copy with another id is ignored, and so is any copy while the view edits a new node, which has
// no profile_.
void ManualNodeDetailView::setProfile(ProxyProfile profile) {
  if (profile_ && profile_->id == profile.id) profile_ = std::move(profile);
  showKeptPassword();
}

void ManualNodeDetailView::showKeptPassword() {
  // The stored password is never read back into the field; an empty field must not look like no password.
  const auto* settings = profile_ ? profile_->source.manualSettings() : nullptr;
  // An empty reference string counts as no password, just as a missing one does.
  const bool kept = settings && settings->passwordReference && !settings->passwordReference->empty();
  password_->setPlaceholderText(kept ? L10n::text("Leave blank to keep current password") : QString());
}

// Tests for emptiness alone: a port text of "abc" leaves Save enabled and is read as 0 by
// builtProfile().
void ManualNodeDetailView::updateSaveEnabled() {
  save_->setEnabled(!name_->text().isEmpty() && !host_->text().isEmpty() && !port_->text().isEmpty());
}

// An empty field gives nullopt, which means "leave the password alone", not "clear it".
std::optional<std::string> ManualNodeDetailView::typedPassword() const {
  if (password_->text().isEmpty()) return std::nullopt;
  return password_->text().toStdString();
}

// Only the id, name and source are filled in; the profile's other fields keep their defaults.
ProxyProfile ManualNodeDetailView::builtProfile() const {
  ManualProxySettings settings;
  settings.host = host_->text().toStdString();
  settings.port = parsePortText(port_->text().toStdString());
  settings.transport = ProxyTransportKind::socks5;
  if (!username_->text().isEmpty()) settings.username = username_->text().toStdString();
  // The stored password stays in use; a typed one travels beside the profile, never inside it.
  if (profile_) {
    if (const auto* saved = profile_->source.manualSettings()) settings.passwordReference = saved->passwordReference;
  }
  ProxyProfile profile;
  // newID_ is drawn once per view, so pressing Save twice on a new node hands over the same id
  // both times.
  profile.id = profile_ ? profile_->id : newID_;
  profile.name = name_->text().toStdString();
  profile.source = ProxySource::manual(std::move(settings));
  return profile;
}

}  // namespace tolvanic
