// AccessMirror: keeps the accessibility snapshot of the UI in step with the scenes.
//
// Changed() walks the shown UI (as drawing does) and writes down everything a snapshot is made
// of: each listed component, its kind and flags, a hash of its text, its rectangle in window
// pixels and whether it shows, the window size and the focused control. It returns whether that
// differs from the last call (the first call always differs); steady calls allocate nothing
// once the buffers have grown to the scene's size. Build() makes the snapshot (AccessNode.h says
// what is listed) and is called only when Changed() said so.
//
// Node ids stay with their component while it lives, so a reader's reference still names the
// same control after the screen changed around it; a component that is destroyed takes its id
// with it (never reused). Target() gives the live component behind an id of the last snapshot,
// for the actions a reader asks for. Subtrees under a combined opacity of 0 (a faded-out card,
// a hidden toast) are left out, as FocusOrder leaves them out. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/access/AccessNode.h"
#include "platform/core/Ref.h"
#include "platform/core/Runtime.h"

namespace gh {

class UiInput;

class AccessMirror {
 public:
  // `title` names the window (and the application) to a reader.
  explicit AccessMirror(std::string title) : title_(std::move(title)) {}

  bool Changed(Runtime& runtime, const UiInput& input);
  std::shared_ptr<const AccessSnapshot> Build(Runtime& runtime, const UiInput& input);

  // The component behind node `id` of the last snapshot, or nullptr (gone, or not a control).
  Component* Target(uint32_t id) const;

 private:
  uint32_t IdFor(Component& component);

  std::string title_;
  std::vector<uint64_t> last_;
  std::vector<uint64_t> now_;
  struct Known {
    Ref<Component> component;
    uint32_t id = 0;
  };
  std::unordered_map<const Component*, Known> ids_;  // of the last snapshot
  std::unordered_map<const Component*, Known> nextIds_;
  std::unordered_map<uint32_t, Ref<Component>> targets_;
  uint32_t nextId_ = AccessNode::WINDOW + 1;
};

}  // namespace gh
