// RoutineScheduler: runs the routines of every behaviour of one runtime.
//
// The runtime calls ResumeWaiting() once per frame (the routine step), ResumeEndOfFrame() after
// drawing, and Collect() at the very end of the frame, when no routine is running, to free the
// frames of routines that ended. Routines are resumed in the order they were started. Routines
// started during a step are not resumed again in that step. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/FrameClock.h"
#include "platform/core/Routine.h"

namespace gh {

class RoutineScheduler {
 public:
  explicit RoutineScheduler(const FrameClock& clock) : clock_(clock) {}
  ~RoutineScheduler();
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;

  // Takes ownership of the routine and runs it up to its first wait. `name` must outlive it.
  RoutineHandle Start(Behaviour* owner, Routine routine, const char* name = nullptr);

  void Stop(uint64_t id);
  void StopAll(const Behaviour* owner);
  // Stops the owner's routines that were started under `name`.
  void StopNamed(const Behaviour* owner, const char* name);
  bool IsRunning(uint64_t id) const;
  size_t runningCount() const;

  void ResumeWaiting();
  void ResumeEndOfFrame();
  void Collect();

  // Seconds of frame time until the next frame in which a routine may go on: 0 when one waits
  // for the next frame, the end of a frame, a condition (tested every frame) or another routine;
  // the time left of the nearest timed wait otherwise; infinity when no routine runs. Lets an
  // interactive loop sleep between frames when nothing is due.
  double SecondsUntilDue() const;

  // Used by the wait types.
  uint64_t frame() const { return clock_.frame(); }
  double time() const { return clock_.time(); }
  uint64_t endOfFrameTick() const { return endTick_; }

 private:
  static bool Live(const RoutineState& s) { return !s.done && !s.stopped; }
  bool ReadyInRoutineStep(const RoutineState& s) const;
  // Resumes h; when that ends it, resumes at once the routines waiting for it.
  void Resume(Routine::Handle h);

  const FrameClock& clock_;
  std::vector<Routine::Handle> routines_;  // in start order
  uint64_t nextId_ = 1;
  uint64_t endTick_ = 1;
  bool collectNeeded_ = false;
};

}  // namespace gh
