// AccessNode and AccessSnapshot: the UI as a screen reader reads it, a plain copy made on the
// main thread and then only read (by the bus thread too), so nothing in it points into scenes.
//
// Node 0 is the application; node 1 is its window; each shown screen (a scene root with a
// Canvas) is a panel in the window, and below it sit the controls and texts a user meets:
// buttons (named by the texts on them), text inputs, text labels that are not part of a button,
// and scroll views (lists). Objects in between are left out, so a node's parent is its nearest
// listed ancestor. Roles and states carry the accessibility bus's own numbers.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace gh {

enum class AccessRole : uint32_t {
  Frame = 23,
  Label = 29,
  List = 31,
  Panel = 39,
  PasswordText = 40,
  PushButton = 43,
  ToggleButton = 62,
  Application = 75,
  Entry = 79,
};

enum class AccessState : uint32_t {
  Active = 1,
  Checked = 4,
  Editable = 7,
  Enabled = 8,
  Focusable = 11,
  Focused = 12,
  MultiLine = 17,
  Sensitive = 24,
  Showing = 25,
  SingleLine = 26,
  Visible = 30,
  Checkable = 41,
};

// A set of AccessState values.
class AccessStates {
 public:
  void Add(AccessState s) { bits_ |= uint64_t{1} << static_cast<uint32_t>(s); }
  bool Has(AccessState s) const { return (bits_ >> static_cast<uint32_t>(s)) & 1u; }
  uint64_t bits() const { return bits_; }
  friend bool operator==(AccessStates a, AccessStates b) { return a.bits_ == b.bits_; }

 private:
  uint64_t bits_ = 0;
};

struct AccessExtents {
  int x = 0, y = 0, w = 0, h = 0;  // window pixels, y downward, from the top-left corner
  friend bool operator==(const AccessExtents&, const AccessExtents&) = default;
};

struct AccessNode {
  static constexpr uint32_t APPLICATION = 0;
  static constexpr uint32_t WINDOW = 1;

  uint32_t id = 0;
  uint32_t parent = 0;  // the application's own parent is the desktop, outside the snapshot
  std::vector<uint32_t> children;
  AccessRole role = AccessRole::Panel;
  std::string name;
  std::string description;
  std::string objectPath;  // the scene object's path (empty for the application and window)
  AccessStates states;
  AccessExtents extents;
  bool pressable = false;  // a button: the bus offers a press action
  bool hasText = false;    // an input or label: the bus offers its text
  std::string text;        // what the text interface reads (a secret field's bullets)
  int caret = 0;           // characters into `text`
};

struct AccessSnapshot {
  std::vector<AccessNode> nodes;              // nodes[0] is the application
  std::unordered_map<uint32_t, size_t> index;  // node id -> position in `nodes`
  uint32_t focused = 0;                        // the focused node, 0 for none

  const AccessNode* Find(uint32_t id) const {
    auto it = index.find(id);
    return it == index.end() ? nullptr : &nodes[it->second];
  }
};

}  // namespace gh
