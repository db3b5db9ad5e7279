#include "domain/interface_text.h"

#include <atomic>

namespace tolvanic {

namespace {

class EmptyStringTable final : public LocalizedStringTable {
 public:
  std::optional<std::string> translation(std::string_view) const override { return std::nullopt; }
};

class DefaultTextSource final : public InterfaceTextSource {
 public:
  std::shared_ptr<const LocalizedStringTable> currentBundle() const override { return table_; }
  InterfaceLocale locale() const override { return {"en"}; }

 private:
  std::shared_ptr<const LocalizedStringTable> table_ = std::make_shared<EmptyStringTable>();
};

std::shared_ptr<const InterfaceTextSource> defaultSource() {
  static const auto source = std::make_shared<DefaultTextSource>();
  return source;
}

std::atomic<std::shared_ptr<const InterfaceTextSource>>& installedSource() {
  static std::atomic<std::shared_ptr<const InterfaceTextSource>> source{defaultSource()};
  return source;
}

}  // namespace

void setInterfaceTextSource(std::shared_ptr<const InterfaceTextSource> source) {
  installedSource().store(source ? std::move(source) : defaultSource());
}

std::shared_ptr<const InterfaceTextSource> interfaceTextSource() { return installedSource().load(); }

std::string keyInSense(std::string_view wording, std::string_view sense) {
  std::string key(wording);
  key += kKeySenseSeparator;
  key += sense;
  return key;
}

std::string_view keyWording(std::string_view key) { return key.substr(0, key.find(kKeySenseSeparator)); }

std::string_view keySense(std::string_view key) {
  const auto separator = key.find(kKeySenseSeparator);
  return separator == std::string_view::npos ? std::string_view() : key.substr(separator + 1);
}

std::string localizeText(const LocalizedStringTable& bundle, const InterfaceLocale&, std::string_view key,
                         const std::vector<FormatArgument>& arguments) {
  const std::string_view wording = keyWording(key);
  std::string text = bundle.translation(key).value_or(std::string(wording));
  if (arguments.empty()) return text;
  // A translation that takes other arguments than its English key (a placeholder lost, added or of another kind)
  // would show the wrong values or none: the English text is filled in instead.
  if (text != wording && formatPlaceholders(text) != formatPlaceholders(wording)) text = std::string(wording);
  // Numbers are written in plain decimal digits whatever the locale.
  return formatText(text, arguments);
}

}  // namespace tolvanic
