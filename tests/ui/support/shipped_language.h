#pragma once
// One of the shipped interface languages installed for the length of a test, its layout direction included; the
// default source and left-to-right come back when the guard goes.

#include <QGuiApplication>
#include <QTemporaryDir>
#include <memory>

#include "ui/support/l10n.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {

struct ShippedInterfaceLanguage {
  explicit ShippedInterfaceLanguage(const char* code) {
    defaults->setString(kAppLanguageStorageKey, code);
    l10n = L10n::makeLive(defaults);
    setInterfaceTextSource(l10n);
    QGuiApplication::setLayoutDirection(l10n->layoutDirection());
  }
  ~ShippedInterfaceLanguage() {
    setInterfaceTextSource(nullptr);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  }
  ShippedInterfaceLanguage(const ShippedInterfaceLanguage&) = delete;
  ShippedInterfaceLanguage& operator=(const ShippedInterfaceLanguage&) = delete;

  QTemporaryDir folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  std::shared_ptr<L10n> l10n;
};

}  // namespace tolvanic
