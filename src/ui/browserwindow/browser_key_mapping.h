#pragma once

#include <Qt>
#include <optional>
#include <string>
#include <vector>

// How keys typed into the browser canvas are named for the remote page. Pure functions over Qt's key codes.
//
// - Special keys take their DOM names ("Enter", "Tab", "ArrowUp", "F5", ...); Tab and Shift+Tab are both "Tab".
// - A key that stands for a character takes that character in lower case, as the layout gives it with Shift applied
//   (Shift+1 on a US layout is "!"); dead keys and keys without a character have no name.
// - The tracked modifiers, always in this order: Meta (the Super key), Control, Alt, Shift. Caps Lock, keypad and
//   group switching are not tracked.
namespace tolvanic {

std::optional<std::string> browserKeyName(int qtKey);

// The modifier a modifier key's own press or release changes (Key_Shift, Key_Control, Key_Alt, Key_Meta, Key_Super_L
// or Key_Super_R); nothing for other keys.
std::optional<Qt::KeyboardModifier> browserModifierOfKey(int qtKey);

struct BrowserModifierTransitions {
  std::vector<std::string> pressed;
  std::vector<std::string> released;
  friend bool operator==(const BrowserModifierTransitions&, const BrowserModifierTransitions&) = default;
};

// The tracked modifiers that went down and came up between two states, each list in the fixed order.
BrowserModifierTransitions browserModifierTransitions(Qt::KeyboardModifiers before, Qt::KeyboardModifiers after);

// Only the tracked modifiers of `modifiers`.
Qt::KeyboardModifiers browserTrackedModifiers(Qt::KeyboardModifiers modifiers);

}  // namespace tolvanic
