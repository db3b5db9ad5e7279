/*
 * Resolves interface texts to a language and carries them through plain strings and back. Writing
 * packs a key and its arguments into a JSON array, then base64, then adds the prefix; reading
 * undoes these steps in reverse and falls back to a verbatim text at the first one that does not
 * fit.
 */
#include "domain/deferred_localized_text.h"

#include "common/base64.h"
#include "common/json.h"
#include "common/text.h"

namespace tolvanic {

namespace {

// Writes [key, arguments...]; texts that are not valid UTF-8 are written with U+FFFD in their place.
std::string writeArray(const DeferredLocalizedText::Localized& text) {
  auto build = [&](auto transform) {
    Json array = Json::array();
    array.push_back(transform(text.key));
    for (const auto& argument : text.arguments) array.push_back(transform(argument));
    return dumpJson(array);
  };
  try {
    return build([](const std::string& s) { return s; });
  } catch (const EncodingError&) {
    // Reached only when the unchanged strings cannot be encoded. Valid strings still go through
    // byte for byte; only the invalid ones are altered.
    return build([](const std::string& s) { return isValidUtf8(s) ? s : nfc(s); });
  }
}

}  // namespace

DeferredLocalizedText DeferredLocalizedText::localized(std::string key, std::vector<std::string> arguments) {
  return DeferredLocalizedText(Localized{std::move(key), std::move(arguments)});
}

DeferredLocalizedText DeferredLocalizedText::verbatim(std::string text) {
  return DeferredLocalizedText(Verbatim{std::move(text)});
}

std::string DeferredLocalizedText::resolve(const LocalizedStringTable& bundle, const InterfaceLocale& locale) const {
  if (const auto* verbatim = verbatimValue()) return verbatim->text;
  const auto& localized = std::get<Localized>(value_);
  const std::vector<FormatArgument> arguments(localized.arguments.begin(), localized.arguments.end());
  return localizeText(bundle, locale, localized.key, arguments);
}

std::string DeferredLocalizedText::displayText() const {
  // Holding the source by shared_ptr keeps it alive through the call even if another thread
  // installs a new one meanwhile. The bundle's temporary pointer likewise lasts until resolve()
  // returns.
  const auto source = interfaceTextSource();
  return resolve(*source->currentBundle(), source->locale());
}

std::string DeferredLocalizedText::serializedString() const {
  if (const auto* verbatim = verbatimValue()) return verbatim->text;
  return std::string(serializedPrefix) + base64Encode(writeArray(std::get<Localized>(value_)));
}

DeferredLocalizedText DeferredLocalizedText::fromSerializedString(std::string_view text) {
  auto asVerbatim = [&] { return verbatim(std::string(text)); };
  if (!text.starts_with(serializedPrefix)) return asVerbatim();
  const auto bytes = base64DecodeStrict(text.substr(serializedPrefix.size()));
  if (!bytes) return asVerbatim();
  Json parsed;
  try {
    parsed = parseJson(*bytes);
  } catch (const std::exception&) {
    return asVerbatim();
  }
  // An empty array has no key, and strings.front() below needs one.
  if (!parsed.is_array() || parsed.empty()) return asVerbatim();
  std::vector<std::string> strings;
  strings.reserve(parsed.size());
  for (const auto& element : parsed) {
    if (!element.is_string()) return asVerbatim();
    strings.push_back(element.get<std::string>());
  }
  // The first string is the key and the rest are its arguments in order: ["Moved","3"] gives the
  // key "Moved" with the argument "3".
  std::string key = std::move(strings.front());
  strings.erase(strings.begin());
  return localized(std::move(key), std::move(strings));
}

bool operator==(const DeferredLocalizedText& a, const DeferredLocalizedText& b) {
  const auto* la = a.localizedValue();
  const auto* lb = b.localizedValue();
  if (la && lb) return textEquals(la->key, lb->key) && textListEquals(la->arguments, lb->arguments);
  if (!la && !lb) return textEquals(a.verbatimValue()->text, b.verbatimValue()->text);
  // One side is a key and the other verbatim. The key "Archive" equals the verbatim "Archive", but
  // not once it carries an argument.
  const auto& localized = la ? *la : *lb;
  const auto& verbatim = la ? *b.verbatimValue() : *a.verbatimValue();
  return localized.arguments.empty() && textEquals(localized.key, verbatim.text);
}

}  // namespace tolvanic
