/*
 * Owns the started coroutines and carries them from wait to wait. A co_await records its kind,
 * frame, time and tick through Begin; ResumeWaiting and ResumeEndOfFrame later read that record
 * and pass due routines to Resume. Ending or stopping a routine only marks it, and Collect frees
 * marked frames afterwards, so handles stay valid while the loops run. Coroutine frames come from
 * a pool of free lists.
 */
#include "platform/core/RoutineScheduler.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

// Recycles coroutine frames by size class (64-byte steps up to 4 KiB).
class FramePool {
 public:
  static constexpr size_t kStep = 64;
  static constexpr size_t kClasses = 64;

  ~FramePool() {
    for (auto& list : free_) {
      while (list) {
        Node* next = list->next;
        ::operator delete(list);
        list = next;
      }
    }
  }
  void* Take(size_t size) {
    // Rounds up to a class: 100 bytes gives class 2, a 128-byte block. Sizes above 4032 bytes
    // reach class 64 and bypass the pool.
    size_t c = (size + kStep - 1) / kStep;
    if (c >= kClasses) return ::operator new(size);
    if (Node* n = free_[c]) {
      free_[c] = n->next;
      return n;
    }
    return ::operator new(c * kStep);
  }
  // The size must match the one given to Take, since the class is worked out from it again. The
  // link to the next free block is stored inside the freed block itself.
  void Give(void* p, size_t size) {
    size_t c = (size + kStep - 1) / kStep;
    if (c >= kClasses) return ::operator delete(p);
    Node* n = static_cast<Node*>(p);
    n->next = free_[c];
    free_[c] = n;
  }

 private:
  struct Node {
    Node* next;
  };
  std::array<Node*, kClasses> free_{};
};

FramePool& Pool() {
  // One pool per thread, so the lists need no lock.
  thread_local FramePool pool;
  return pool;
}

}  // namespace

void* Routine::promise_type::operator new(size_t size) { return Pool().Take(size); }
void Routine::promise_type::operator delete(void* p, size_t size) noexcept { Pool().Give(p, size); }

void Routine::promise_type::unhandled_exception() {
  std::string what = "unknown error";
  try {
    // The coroutine calls this function while the exception is being handled, so a bare throw
    // raises it again to read its message. It then goes no further, and the code that resumed the
    // routine carries on.
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  Log::Error("A routine failed and was ended: " + what);
  state.done = true;
}

bool RoutineHandle::IsRunning() const { return scheduler_ && scheduler_->IsRunning(id_); }
void RoutineHandle::Stop() const {
  if (scheduler_) scheduler_->Stop(id_);
}

namespace routine_detail {

RoutineState& Begin(Routine::Handle h, RoutineWait wait) {
  RoutineState& s = h.promise().state;
  assert(s.scheduler && "a routine must be started with StartRoutine");
  s.wait = wait;
  s.waitFrame = s.scheduler->frame();
  s.waitStart = s.scheduler->time();
  s.waitEndTick = s.scheduler->endOfFrameTick();
  // Drops the test of an earlier wait; the wait types fill in their own details after Begin
  // returns.
  s.condition = nullptr;
  return s;
}

}  // namespace routine_detail

RoutineScheduler::~RoutineScheduler() {
  for (auto h : routines_) h.destroy();
}

RoutineHandle RoutineScheduler::Start(Behaviour* owner, Routine routine, const char* name) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  RoutineState& s = h.promise().state;
  s.scheduler = this;
  s.owner = owner;
  s.name = name;
  s.id = nextId_++;
  // Listed before its first run, so the routine can already be found and stopped by id or owner
  // during that run.
  routines_.push_back(h);
  Resume(h);
  return RoutineHandle(this, s.id);
}

void RoutineScheduler::Resume(Routine::Handle h) {
  RoutineState& s = h.promise().state;
  s.wait = RoutineWait::None;
  h.resume();
  // A routine that stopped itself counts as ended here too, although its body has not returned.
  if (Live(s)) return;
  collectNeeded_ = true;
  // Indexed because a resumed routine may start others and reallocate the vector. The call
  // recurses along chains: if B waits for A and C for B, A's end can finish all three at once.
  for (size_t i = 0; i < routines_.size(); ++i) {
    Routine::Handle w = routines_[i];
    RoutineState& ws = w.promise().state;
    if (Live(ws) && ws.wait == RoutineWait::Routine && ws.awaitedId == s.id) Resume(w);
  }
}

void RoutineScheduler::Stop(uint64_t id) {
  for (auto h : routines_) {
    if (h.promise().state.id == id) {
      // Only marked, because the routine may be the one now executing and its frame must not be
      // destroyed under it.
      h.promise().state.stopped = true;
      collectNeeded_ = true;
    }
  }
}

void RoutineScheduler::StopAll(const Behaviour* owner) {
  for (auto h : routines_) {
    if (h.promise().state.owner == owner) {
      h.promise().state.stopped = true;
      collectNeeded_ = true;
    }
  }
}

void RoutineScheduler::StopNamed(const Behaviour* owner, const char* name) {
  for (auto h : routines_) {
    RoutineState& s = h.promise().state;
    if (s.owner == owner && s.name && std::strcmp(s.name, name) == 0) {
      s.stopped = true;
      collectNeeded_ = true;
    }
  }
}

bool RoutineScheduler::IsRunning(uint64_t id) const {
  for (auto h : routines_) {
    const RoutineState& s = h.promise().state;
    if (s.id == id) return Live(s);
  }
  // Ids are not reused, so one that is no longer listed belongs to a routine already collected.
  return false;
}

size_t RoutineScheduler::runningCount() const {
  return std::count_if(routines_.begin(), routines_.end(),
                       [](Routine::Handle h) { return Live(h.promise().state); });
}

bool RoutineScheduler::ReadyInRoutineStep(const RoutineState& s) const {
  // A behaviour destroyed during the frame keeps its routines only until the frame's end.
  if (s.owner && s.owner->destroyed()) return false;
  switch (s.wait) {
    case RoutineWait::NextFrame:
      return s.waitFrame < frame();
    // Ten steps of 0.1 add up to slightly less than 1.0 in floating point; without the tolerance a
    // one-second wait would need an eleventh.
    case RoutineWait::Seconds:
      // A small tolerance keeps a sum of fixed steps from missing its frame by rounding.
      return s.waitFrame < frame() && time() - s.waitStart + 1e-9 >= s.waitSeconds;
    case RoutineWait::Condition:
      return s.waitFrame < frame() && !s.condition(s.conditionContext);
    case RoutineWait::Routine:
      // Resume already wakes waiters when a routine ends by running; this check catches those
      // whose target was ended by a Stop call from elsewhere.
      return !IsRunning(s.awaitedId);
    case RoutineWait::EndOfFrame:
    case RoutineWait::None:
      return false;
  }
  return false;
}

double RoutineScheduler::SecondsUntilDue() const {
  double due = std::numeric_limits<double>::infinity();
  for (Routine::Handle h : routines_) {
    const RoutineState& s = h.promise().state;
    if (!Live(s)) continue;
    if (s.wait != RoutineWait::Seconds) return 0.0;
    // A 3-second wait begun at 2.0 has 0.5 left at time 4.5; an overdue one counts as 0.
    due = std::min(due, std::max(0.0, s.waitStart + s.waitSeconds - time()));
  }
  return due;
}

void RoutineScheduler::ResumeWaiting() {
  // Routines started during the step land beyond this count and are left for a later step. Nothing
  // is removed meanwhile, so the indexes hold.
  const size_t count = routines_.size();
  for (size_t i = 0; i < count; ++i) {
    Routine::Handle h = routines_[i];
    RoutineState& s = h.promise().state;
    if (Live(s) && ReadyInRoutineStep(s)) Resume(h);
  }
}

void RoutineScheduler::ResumeEndOfFrame() {
  // With endTick_ at 1, this pass takes waits stamped 1 or less, and any begun while it runs are
  // stamped 2, so a routine looping on EndOfFrame resumes once per pass.
  const uint64_t tick = endTick_++;
  const size_t count = routines_.size();
  for (size_t i = 0; i < count; ++i) {
    Routine::Handle h = routines_[i];
    RoutineState& s = h.promise().state;
    if (Live(s) && s.wait == RoutineWait::EndOfFrame && s.waitEndTick <= tick &&
        !(s.owner && s.owner->destroyed())) {
      Resume(h);
    }
  }
}

void RoutineScheduler::Collect() {
  if (!collectNeeded_) return;
  collectNeeded_ = false;
  // Erasing a handle does not free its frame, hence the explicit destroy. The remaining routines
  // keep their start order.
  std::erase_if(routines_, [](Routine::Handle h) {
    if (Live(h.promise().state)) return false;
    h.destroy();
    return true;
  });
}

}  // namespace gh
