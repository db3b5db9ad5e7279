#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/format_text.h"

// How code below the windows reaches the interface language: the string table and locale in effect at the moment
// of a call. The windows install their look-up at start; until then texts show their English keys.
namespace tolvanic {

// The string table of one interface language: the translation of an English key, or nothing.
class LocalizedStringTable {
 public:
  virtual ~LocalizedStringTable() = default;
  virtual std::optional<std::string> translation(std::string_view key) const = 0;
};

// A key whose English wording carries more than one sense ("Forward" a web page, "Forward" a message; "Archive" the
// folder, "Archive" the message) is the wording, kKeySenseSeparator and a few words naming the sense, which the
// translation sources hold as the translation's disambiguation: each sense has a translation of its own, and without
// one the wording alone shows.
inline constexpr char kKeySenseSeparator = '\x04';
std::string keyInSense(std::string_view wording, std::string_view sense);
// The English wording of a key, without its sense.
std::string_view keyWording(std::string_view key);
// The sense a key names; empty for a key of one sense.
std::string_view keySense(std::string_view key);

// The locale that interface texts are formatted in (a BCP 47 identifier such as "de" or "pt-BR").
struct InterfaceLocale {
  std::string identifier;
  friend bool operator==(const InterfaceLocale&, const InterfaceLocale&) = default;
};

// The current interface language. Implementations are safe to call from any thread.
class InterfaceTextSource {
 public:
  virtual ~InterfaceTextSource() = default;
  // Never null.
  virtual std::shared_ptr<const LocalizedStringTable> currentBundle() const = 0;
  virtual InterfaceLocale locale() const = 0;
};

// Installs the process-wide source (any thread); null restores the default (no translations, locale "en").
void setInterfaceTextSource(std::shared_ptr<const InterfaceTextSource> source);
// Never null.
std::shared_ptr<const InterfaceTextSource> interfaceTextSource();

// The key's text in `bundle`, the key itself when the table has none; with arguments the text is filled by
// formatText, without arguments it is returned unchanged (a "%" stays). A translation whose placeholders differ
// from the key's is not used for formatting: the key is.
std::string localizeText(const LocalizedStringTable& bundle, const InterfaceLocale& locale, std::string_view key,
                         const std::vector<FormatArgument>& arguments);

}  // namespace tolvanic
