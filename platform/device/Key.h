// Key: the keyboard keys the app and the text inputs know, independent of any window system.
#pragma once

#include <optional>
#include <string_view>

namespace gh {

enum class Key {
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  Space, Enter, Escape, Backspace, Delete, Tab, Left, Right, Up, Down, Home, End,
  Shift, Control, Alt,
  Count
};

// The key's name as the driver spells it: "A".."Z", "0".."9", "Space", "Enter", "Escape",
// "Backspace", "Delete", "Tab", "Left", "Right", "Up", "Down", "Home", "End", "Shift",
// "Control", "Alt".
std::string_view KeyName(Key key);
// The key named `name` (case-insensitive), or nothing.
std::optional<Key> KeyFromName(std::string_view name);

}  // namespace gh
