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

std::string localizeText(const LocalizedStringTable& bundle, const InterfaceLocale&, std::string_view key,
                         const std::vector<FormatArgument>& arguments) {
  std::string text = bundle.translation(key).value_or(std::string(key));
  if (arguments.empty()) return text;
  // A translation that takes other arguments than its English key (a placeholder lost, added or of another kind)
  // would show the wrong values or none: the English text is filled in instead.
  if (text != key && formatPlaceholders(text) != formatPlaceholders(key)) text = std::string(key);
  // Numbers are written in plain decimal digits whatever the locale.
  return formatText(text, arguments);
}

}  // namespace tolvanic
