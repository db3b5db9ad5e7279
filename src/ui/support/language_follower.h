#pragma once
// Texts that follow the interface language in place. followLanguage() runs `apply` now and again whenever its owner
// receives a language change (Qt hands that event from a window down to every object under it), so fixed texts are
// looked up afresh while what the user typed, picked or scrolled to stays as it is. The follower is a child of the
// owner and ends with it. GUI thread only.

#include <QGroupBox>
#include <QLabel>
#include <QObject>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/support/bidi_text.h"
#include "ui/support/l10n.h"

namespace tolvanic {

void followLanguage(QObject* owner, std::function<void()> apply);

// The localised text of `key` on `target` (anything with setText: labels, buttons, actions), now and after every
// language change. A label is read by its text without the marks that order it when drawn (a Hebrew text opening
// with a Latin word starts with one).
template <typename Target>
Target* showLocalizedText(Target* target, std::string key, std::vector<FormatArgument> arguments = {}) {
  followLanguage(target, [target, key = std::move(key), arguments = std::move(arguments)] {
    if constexpr (std::is_base_of_v<QLabel, Target>)
      setReadableText(target, L10n::text(key, arguments));
    else
      target->setText(L10n::text(key, arguments));
  });
  return target;
}

// The same for a group box's title.
QGroupBox* showLocalizedTitle(QGroupBox* box, std::string key);

// Puts the language `l10n` has in effect on the whole application: the default locale, the layout direction (every
// widget mirrors at once) and one language change to every window, whose followers look their texts up again.
void applyInterfaceLanguage(const L10n& l10n);

}  // namespace tolvanic
