#pragma once

#include <QObject>
#include <QSettings>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The user's preferences (appearance, interface language, pane modes), kept in one INI file through QSettings.
// Reads come from a copy held in memory and are safe from any thread (the language look-up reads at every text);
// writes happen on the GUI thread, reach the file at once and are announced by `changed`; a write the file refuses
// is undone and reported to the caller instead.
namespace tolvanic {

class UserDefaults : public QObject {
  Q_OBJECT
 public:
  explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);

  // The settings file of the standard location for `applicationName` ("~/.config/Tolvanic/<name>.ini").
  static QString standardFilePath(const QString& applicationName);

  // Any thread.
  std::optional<std::string> string(std::string_view key) const;
  // GUI thread. False when the file could not be written: the old value stays and nothing is announced.
  bool setString(std::string_view key, const std::string& value);

 signals:
  void changed(const QString& key);

 private:
  QSettings settings_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace tolvanic
