// AccessBridge: the UI shown to screen readers on the desktop's accessibility bus.
//
// A frame hook (register it after the display and the UI input, so it sees each frame as laid
// out and with its input delivered). LayOutAndDraw(): when the mirror says the UI changed, makes
// a new snapshot, works out what changed since the last one (children added to and removed from
// a node, names, the checked/enabled/sensitive/showing states, the keyboard focus, and the
// window's activation on the first snapshot) and hands both to the bus. Frames in which nothing
// changed allocate nothing. DeliverInput(): carries out what readers asked for since the last
// frame: a press of a button that can still be pressed (as a click), or the focus given to a
// control. While the bus is not live (no bus, or lost) the bridge does nothing.
// The runtime, the input and the bus must outlive it; it removes itself from the runtime's hooks
// when destroyed. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/access/AccessBus.h"
#include "platform/access/AccessEvent.h"
#include "platform/access/AccessMirror.h"
#include "platform/core/Runtime.h"

namespace gh {

class UiInput;

class AccessBridge : public FrameHooks {
 public:
  AccessBridge(Runtime& runtime, UiInput& input, AccessBus& bus, std::string title);
  ~AccessBridge() override;
  AccessBridge(const AccessBridge&) = delete;
  AccessBridge& operator=(const AccessBridge&) = delete;

  void DeliverInput() override;
  void LayOutAndDraw() override;

  // The events that take a reader from snapshot `before` (null: none yet) to `after`.
  static std::vector<AccessEvent> Changes(const AccessSnapshot* before, const AccessSnapshot& after);

 private:
  Runtime& runtime_;
  UiInput& input_;
  AccessBus& bus_;
  AccessMirror mirror_;
  std::shared_ptr<const AccessSnapshot> last_;
  std::vector<AccessRequest> requests_;
};

}  // namespace gh
