/*
 * Fills a map from the INI file once, at construction, and answers look-ups from that map under
 * the mutex. A write goes through QSettings first and enters the map only after a sync without
 * error, so readers never see a value the file refused. The mutex guards the map alone and is
 * released before the file is touched and before the signal goes out, so a slot may read the new
 * value back.
 */
#include "ui/support/user_defaults.h"

namespace tolvanic {

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), settings_(filePath, QSettings::IniFormat) {
  for (const QString& key : settings_.allKeys()) {
    const QVariant value = settings_.value(key);
    if (value.canConvert<QString>()) values_[key.toStdString()] = value.toString().toStdString();
  }
}

QString UserDefaults::standardFilePath(const QString& applicationName) {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tolvanic"), applicationName).fileName();
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

bool UserDefaults::setString(std::string_view key, const std::string& value) {
  const QString qtKey = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
  std::optional<std::string> previous;
  {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found != values_.end()) {
      // An unchanged value counts as success without a write or a signal.
      if (found->second == value) return true;
      previous = found->second;
    }
  }
  settings_.setValue(qtKey, QString::fromStdString(value));
  settings_.sync();
  if (settings_.status() != QSettings::NoError) {
    // Not kept in memory either, or the next successful write would carry it to the file unannounced.
    if (previous)
      settings_.setValue(qtKey, QString::fromStdString(*previous));
    else
      settings_.remove(qtKey);
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = value;
  }
  emit changed(qtKey);
  return true;
}

}  // namespace tolvanic
