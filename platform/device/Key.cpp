/*
 * Converts between Key values and their names through one table, where a key's enumerator value is
 * its index.
 */
#include "platform/device/Key.h"

#include <array>
#include <cctype>

namespace gh {
namespace {

// The order must match the enumerators: Key::Num0 is 26 and finds "0" after the 26 letters. A key
// added to the enum needs its name at the same position.
constexpr std::array<std::string_view, static_cast<size_t>(Key::Count)> NAMES = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "Space", "Enter", "Escape", "Backspace", "Delete", "Tab", "Left", "Right", "Up", "Down",
    "Home", "End", "Shift", "Control", "Alt"};

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Key::Count is not a valid argument, as it lies one past the table.
std::string_view KeyName(Key key) { return NAMES[static_cast<size_t>(key)]; }

std::optional<Key> KeyFromName(std::string_view name) {
  for (size_t i = 0; i < NAMES.size(); ++i) {
    if (SameLetters(NAMES[i], name)) return static_cast<Key>(i);
  }
  return std::nullopt;
}

}  // namespace gh
