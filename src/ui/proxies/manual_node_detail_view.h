#pragma once
// The Settings window's editor of one manual SOCKS5 node, new or saved. It owns the texts of its five fields and
// nothing else: Save builds a complete profile and hands it, with the typed password as its own argument, to
// onSave; Delete (only for a saved node) calls onDelete. It stores nothing and shows no messages.
//
// Contract: the password field always starts empty and a stored password is never read back; an empty password
// field keeps the saved node's reference. Save is disabled while the name, host or port text is empty (nothing is
// trimmed). The field texts are set once, at construction; the fixed texts follow a language change in place.
// setProfile() with a newer copy of the same node (after a save or reload) changes what Save builds on, never the
// typed texts.

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "domain/proxy_profile.h"

namespace tolvanic {

class ManualNodeDetailView : public QWidget {
  Q_OBJECT

 public:
  using SaveCallback = std::function<void(ProxyProfile profile, std::optional<std::string> typedPassword)>;

  struct Texts {
    std::string name, host, port, username;
  };
  /// The first texts for a profile (the saved node's, password excluded) or for a new node (all empty).
  static Texts initialTexts(const std::optional<ProxyProfile>& profile);

  ManualNodeDetailView(std::optional<ProxyProfile> profile, SaveCallback onSave, std::function<void()> onDelete,
                       QWidget* parent = nullptr);

  void setProfile(ProxyProfile profile);

  /// The profile Save would hand over now, and the typed password (none when the field is empty).
  ProxyProfile builtProfile() const;
  std::optional<std::string> typedPassword() const;

 private:
  void showKeptPassword();
  void updateSaveEnabled();

  std::optional<ProxyProfile> profile_;
  SaveCallback onSave_;
  std::function<void()> onDelete_;
  QLineEdit* name_;
  QLineEdit* host_;
  QLineEdit* port_;
  QLineEdit* username_;
  QLineEdit* password_;
  QPushButton* save_;
  QPushButton* delete_ = nullptr;
  Uuid newID_ = Uuid::random();
};

}  // namespace tolvanic
