#pragma once

#include <QLocale>
#include <Qt>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/interface_text.h"
#include "ui/support/app_language.h"

// The interface-language look-up behind every text the windows show. The key of a text is its English wording,
// which is also what is shown when the table of the language in effect has no entry for it. The language in effect
// is the one stored under "tolvanic.ui.language" (read afresh at every call, so a change applies at the next text),
// else the system's. Every member may be called from any thread.
namespace tolvanic {

class UserDefaults;

// The string table shipped under one localisation name ("de", "pt_BR", ...); null when there is none.
using StringTableLoader = std::function<std::shared_ptr<const LocalizedStringTable>(const std::string& localization)>;
// The shipped localisations ordered by the user's system languages, best first (may be empty).
using PreferredLocalizations = std::function<std::vector<std::string>()>;
// The stored language choice, read at each call.
using StoredLanguage = std::function<std::optional<std::string>()>;

class L10n final : public InterfaceTextSource {
 public:
  L10n(StoredLanguage storedLanguage, StringTableLoader loader, PreferredLocalizations preferredLocalizations);

  // The look-up over the tables built into the application, following the system's languages.
  static std::shared_ptr<L10n> makeLive(std::shared_ptr<const UserDefaults> defaults);

  // The chosen language: the stored code when it is exactly one of the table's and not "system".
  std::optional<AppLanguage> chosenLanguage() const;
  // The chosen language's table when one is shipped, else the table the system's languages pick.
  std::shared_ptr<const LocalizedStringTable> currentBundle() const override;
  InterfaceLocale locale() const override;
  QLocale qLocale() const;
  // The table of one language code, searched under its candidate names once and kept under the code.
  std::shared_ptr<const LocalizedStringTable> languageBundle(std::string_view code) const;
  AppLanguage resolvedLanguage() const;
  // The language the system's languages pick, whatever is chosen (English when none of them has a table).
  AppLanguage systemLanguage() const;
  // Changes whenever the effective language does ("de", or "system-" and the resolved code).
  std::string languageIdentity() const;
  bool isRightToLeft() const;
  Qt::LayoutDirection layoutDirection() const;
  std::string localize(std::string_view key, const std::vector<FormatArgument>& arguments = {}) const;

  // The same look-up through the source the application installed (English keys until then).
  static std::string localized(std::string_view key, const std::vector<FormatArgument>& arguments = {});
  static QString text(std::string_view key, const std::vector<FormatArgument>& arguments = {});
  // The localised label of a proxy source's name, for the seven names this program shows; nothing for other text.
  static std::optional<std::string> proxySourceLabel(std::string_view text);

 private:
  std::shared_ptr<const LocalizedStringTable> baseBundle() const;

  StoredLanguage storedLanguage_;
  StringTableLoader loader_;
  PreferredLocalizations preferredLocalizations_;
  mutable std::once_flag baseOnce_;
  mutable std::shared_ptr<const LocalizedStringTable> base_;
  mutable std::mutex cacheMutex_;
  mutable std::map<std::string, std::shared_ptr<const LocalizedStringTable>, std::less<>> cache_;
};

// The keys of words whose English spelling serves senses that other languages word apart.
namespace sensed_keys {
// The browser's button to the next page (a message is forwarded under the plain "Forward").
inline const std::string nextPage = keyInSense("Forward", "go to the next web page");
// The reader's action that files a message away (the folder is the plain "Archive").
inline const std::string archiveMessage = keyInSense("Archive", "move the message to the archive");
// A message's state: it has been sent (the folder is the plain "Sent").
inline const std::string messageSent = keyInSense("Sent", "state of one message: it has been sent");
// A message's states (the mailboxes and filters are the plain "Starred" and "Unread").
inline const std::string messageStarred = keyInSense("Starred", "state of one message: it is starred");
inline const std::string messageUnread = keyInSense("Unread", "state of one message: it has not been read");
}  // namespace sensed_keys

// The table shipped for `localization` among the application's built-in translations, or null.
std::shared_ptr<const LocalizedStringTable> builtInStringTable(const std::string& localization);
// The names of the built-in translations ("en", "de", ...).
std::vector<std::string> builtInLocalizations();
// Matches the user's languages (most wanted first, such as "de-AT", "zh-Hant-TW") to `available`: for each, the
// first available name equal to it or to one of its candidates, then the same with its last part dropped.
std::vector<std::string> preferredLocalizationsFor(const std::vector<std::string>& userLanguages,
                                                   const std::vector<std::string>& available);

}  // namespace tolvanic
