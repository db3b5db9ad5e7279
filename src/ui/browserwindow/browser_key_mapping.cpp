/*
 * Turns Qt key codes and modifier states into the names used for a remote page, keeping no state
 * between calls. Special keys are matched by a switch, function keys by arithmetic and character
 * keys by their code point. One table drives both the transition lists and the modifier filter, so
 * an entry added there reaches both.
 */
#include "ui/browserwindow/browser_key_mapping.h"

#include <QString>
#include <array>
#include <utility>

namespace tolvanic {

namespace {

// The order of the entries is the order in which names appear in the pressed and released lists.
constexpr std::array<std::pair<Qt::KeyboardModifier, const char*>, 4> kTracked{{
    {Qt::MetaModifier, "Meta"},
    {Qt::ControlModifier, "Control"},
    {Qt::AltModifier, "Alt"},
    {Qt::ShiftModifier, "Shift"},
}};

}  // namespace

std::optional<std::string> browserKeyName(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return "Enter";
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return "Tab";
    case Qt::Key_Backspace:
      return "Backspace";
    case Qt::Key_Escape:
      return "Escape";
    case Qt::Key_Up:
      return "ArrowUp";
    case Qt::Key_Down:
      return "ArrowDown";
    case Qt::Key_Left:
      return "ArrowLeft";
    case Qt::Key_Right:
      return "ArrowRight";
    case Qt::Key_Delete:
      return "Delete";
    case Qt::Key_Home:
      return "Home";
    case Qt::Key_End:
      return "End";
    case Qt::Key_PageUp:
      return "PageUp";
    case Qt::Key_PageDown:
      return "PageDown";
    default:
      break;
  }
  // The codes of F1 to F12 are consecutive: Key_F5 is Key_F1 + 4 and gives "F5". F13 and above go
  // on to the bound below and get no name.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return "F" + std::to_string(qtKey - Qt::Key_F1 + 1);
  // Key codes below this bound are the Unicode code point of the key's character (letters as capitals).
  if (qtKey <= 0 || qtKey >= 0x01000000 || qtKey == Qt::Key_unknown) return std::nullopt;
  const char32_t codePoint = char32_t(qtKey);
  // Key_A is 0x41, the capital letter, and comes out as "a"; Key_Space is 0x20 and comes out as a
  // single space.
  const QString text = QString::fromUcs4(&codePoint, 1).toLower();
  if (text.isEmpty() || !text.at(0).isPrint()) return std::nullopt;
  return text.toStdString();
}

std::optional<Qt::KeyboardModifier> browserModifierOfKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Shift:
      return Qt::ShiftModifier;
    case Qt::Key_Control:
      return Qt::ControlModifier;
    case Qt::Key_Alt:
      return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
      return Qt::MetaModifier;
    default:
      return std::nullopt;
  }
}

// From Shift to Control+Shift, `pressed` holds "Control" and `released` stays empty, because Shift
// is set in both states.
BrowserModifierTransitions browserModifierTransitions(Qt::KeyboardModifiers before, Qt::KeyboardModifiers after) {
  BrowserModifierTransitions transitions;
  for (const auto& [modifier, name] : kTracked) {
    const bool was = before.testFlag(modifier);
    const bool is = after.testFlag(modifier);
    if (is && !was) transitions.pressed.emplace_back(name);
    if (was && !is) transitions.released.emplace_back(name);
  }
  return transitions;
}

// States that differ only in the keypad flag compare equal after this.
Qt::KeyboardModifiers browserTrackedModifiers(Qt::KeyboardModifiers modifiers) {
  Qt::KeyboardModifiers tracked;
  for (const auto& [modifier, name] : kTracked) tracked.setFlag(modifier, modifiers.testFlag(modifier));
  return tracked;
}

}  // namespace tolvanic
