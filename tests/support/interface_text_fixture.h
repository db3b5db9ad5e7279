#pragma once
// An interface language for tests: a string table from a map, a source with a fixed table and locale, and a guard
// that installs it process-wide for the guard's lifetime.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/interface_text.h"

namespace tolvanic {

class MapTable final : public LocalizedStringTable {
 public:
  explicit MapTable(std::map<std::string, std::string, std::less<>> entries) : entries_(std::move(entries)) {}
  std::optional<std::string> translation(std::string_view key) const override {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> entries_;
};

class FixedSource final : public InterfaceTextSource {
 public:
  FixedSource(std::shared_ptr<const LocalizedStringTable> table, std::string locale)
      : table_(std::move(table)), locale_{std::move(locale)} {}
  std::shared_ptr<const LocalizedStringTable> currentBundle() const override { return table_; }
  InterfaceLocale locale() const override { return locale_; }

 private:
  std::shared_ptr<const LocalizedStringTable> table_;
  InterfaceLocale locale_;
};

// Restores the default source when a test that installs one ends.
struct InstalledSource {
  explicit InstalledSource(std::shared_ptr<const InterfaceTextSource> source) { setInterfaceTextSource(source); }
  ~InstalledSource() { setInterfaceTextSource(nullptr); }
  InstalledSource(const InstalledSource&) = delete;
  InstalledSource& operator=(const InstalledSource&) = delete;
};

}  // namespace tolvanic
