// AccessEvent and AccessRequest: what passes between the main thread and the accessibility
// bus's thread. Events tell readers what changed between two snapshots; requests are what a
// reader asked the app to do, carried out on the main thread at the next frame's input step.
#pragma once

#include <cstdint>
#include <string>

#include "platform/access/AccessNode.h"

namespace gh {

struct AccessEvent {
  enum class Kind {
    ChildAdded,       // `child` came into `node` at `index`
    ChildRemoved,     // `child` left `node` from `index`
    StateChanged,     // `state` of `node` turned `on` or off
    NameChanged,      // `node` is now called `name`
    Focused,          // `node` took the keyboard focus
    WindowActivated,  // the window (`node`) is the active one
  };
  AccessEvent() = default;
  AccessEvent(Kind k, uint32_t n, uint32_t c = 0) : kind(k), node(n), child(c) {}

  Kind kind = Kind::StateChanged;
  uint32_t node = 0;
  uint32_t child = 0;
  int index = 0;
  AccessState state = AccessState::Focused;
  bool on = false;
  std::string name;
};

struct AccessRequest {
  enum class Kind { Press, Focus };
  Kind kind = Kind::Press;
  uint32_t node = 0;
};

}  // namespace gh
