#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/interface_text.h"

namespace tolvanic {

// Interface text held unresolved: a string-table key (the English text) with text arguments, resolved in the
// interface language of the moment it is shown, or text shown verbatim. A string literal makes a key without
// arguments. Where only a plain string can travel the text goes in its plain-string form, "tolvanic-l10n-v1:"
// followed by the base64 of the JSON array [key, arguments...]; a verbatim text goes unmarked, so a verbatim text
// that happens to look like the form comes back as a key. Resolving therefore never trusts its format: see
// formatText.
class DeferredLocalizedText {
 public:
  struct Localized {
    std::string key;
    std::vector<std::string> arguments;
  };
  struct Verbatim {
    std::string text;
  };
  using Value = std::variant<Localized, Verbatim>;

  static constexpr std::string_view serializedPrefix = "tolvanic-l10n-v1:";

  DeferredLocalizedText(const char* literal) : value_(Localized{literal, {}}) {}  // NOLINT: literals are keys
  static DeferredLocalizedText localized(std::string key, std::vector<std::string> arguments = {});
  static DeferredLocalizedText verbatim(std::string text);

  const Value& value() const { return value_; }
  const Localized* localizedValue() const { return std::get_if<Localized>(&value_); }
  const Verbatim* verbatimValue() const { return std::get_if<Verbatim>(&value_); }

  std::string resolve(const LocalizedStringTable& bundle, const InterfaceLocale& locale) const;
  // resolve() with the interface language in effect at the moment of the call.
  std::string displayText() const;

  std::string serializedString() const;
  // Never fails: anything that is not exactly a written form reads as verbatim of the whole input.
  static DeferredLocalizedText fromSerializedString(std::string_view text);

  // Canonically equivalent texts are equal. A key without arguments equals the verbatim text of that key.
  friend bool operator==(const DeferredLocalizedText& a, const DeferredLocalizedText& b);

 private:
  explicit DeferredLocalizedText(Value value) : value_(std::move(value)) {}
  Value value_;
};

}  // namespace tolvanic
