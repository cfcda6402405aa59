// Behaviour: a component with per-frame work and routines.
//
// On top of the Component lifecycle the runtime calls, on the main thread:
//   OnBeforeFirstFrame()  once, in the first frame step after the behaviour was created while
//                         active-and-enabled, before any OnEachFrame();
//   OnEachFrame()         once per frame while active-and-enabled, in scene order.
// Routines are owned by the behaviour: destroying it ends them. Main thread only.
#pragma once

#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace gh {

class RandomSource;

class Behaviour : public Component {
 public:
  // Runs the routine up to its first wait inside the call.
  RoutineHandle StartRoutine(Routine routine);
  // Starts a routine declared by name in this type's schema; logs an error and returns an empty
  // handle if there is none.
  RoutineHandle StartRoutine(std::string_view name);
  void StopRoutine(const RoutineHandle& handle) { handle.Stop(); }
  void StopRoutine(std::string_view name);
  void StopAllRoutines();

 protected:
  virtual void OnBeforeFirstFrame() {}
  virtual void OnEachFrame() {}

  // The length of the last frame, in seconds.
  static float DeltaTime();
  static RandomSource& Random();

 private:
  friend class Runtime;
  bool beforeFirstFrameDone_ = false;
};

}  // namespace gh
