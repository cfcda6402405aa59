// SwitchState: what a component on a button's object implements when the button is a switch
// (on or off): the accessibility mirror then reads the button as a toggle button, checked while
// it is on. Main thread only.
#pragma once

namespace gh {

class SwitchState {
 public:
  virtual ~SwitchState() = default;
  virtual bool switchedOn() const = 0;
};

}  // namespace gh
