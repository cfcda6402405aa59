// Routines: timed sequences written as C++20 coroutines and owned by a behaviour.
//
//   Routine Blink() {
//     while (group->alpha > 0.25f) { group->alpha -= DeltaTime(); co_await NextFrame{}; }
//     co_await WaitSeconds{blinkSpeed};
//   }
//   StartRoutine(Blink());
//
// Contract:
// - Behaviour::StartRoutine runs the routine inside the call up to its first wait.
// - NextFrame{} resumes in the routine step of the next frame.
// - WaitSeconds{n} resumes in the routine step of the first frame at which n seconds of frame
//   time have passed since the wait began, and never in the frame it began (so at least one
//   frame, even for n <= 0).
// - EndOfFrame{} resumes after this frame is drawn (or the next frame's, when the wait begins
//   after this frame's end-of-frame step).
// - WaitWhile{f} / WaitUntil{f} test f when the wait begins and go on at once if it is already
//   over; otherwise they test it once per frame in the routine step, from the next frame on.
// - WaitFor{handle} resumes in the first routine step at which the other routine has ended (at
//   once if it already has).
// - A routine ends when its body returns, when its behaviour stops it or all its routines, or
//   when its behaviour is destroyed. A stopped routine is never resumed again; if it stopped
//   itself it runs on only to its next wait.
// - Take coroutine parameters by value: a routine outlives the call that made it.
// Routines run on the main thread only.
#pragma once

#include <coroutine>
#include <cstdint>
#include <utility>

#include "platform/core/Ref.h"

namespace gh {

class Behaviour;
class RoutineScheduler;

enum class RoutineWait { None, NextFrame, Seconds, EndOfFrame, Condition, Routine };

// The state of one running routine; lives in the coroutine frame.
struct RoutineState {
  RoutineScheduler* scheduler = nullptr;
  Behaviour* owner = nullptr;
  const char* name = nullptr;  // set when started by name
  uint64_t id = 0;
  RoutineWait wait = RoutineWait::None;
  uint64_t waitFrame = 0;     // frame in which the wait began
  uint64_t waitEndTick = 0;   // end-of-frame tick at which the wait began
  double waitStart = 0.0;     // frame time at which the wait began
  double waitSeconds = 0.0;
  bool (*condition)(const void*) = nullptr;  // true while the routine must keep waiting
  const void* conditionContext = nullptr;
  uint64_t awaitedId = 0;
  bool done = false;
  bool stopped = false;
};

// The value a routine function returns. Move-only; hand it to Behaviour::StartRoutine, which
// takes ownership. A Routine that is never started is destroyed without running.
class [[nodiscard]] Routine {
 public:
  struct promise_type {
    RoutineState state;
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept {
      state.done = true;
      return {};
    }
    void return_void() {}
    void unhandled_exception();
    // Frames come from a recycling pool, so routines that restart themselves allocate nothing
    // once warmed up.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Routine() { Reset(); }

  Handle Release() { return std::exchange(handle_, {}); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// A weak handle to a started routine: tells whether it still runs, and can stop it.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  RoutineHandle(RoutineScheduler* scheduler, uint64_t id) : scheduler_(scheduler), id_(id) {}
  bool IsRunning() const;
  void Stop() const;
  uint64_t id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }

 private:
  RoutineScheduler* scheduler_ = nullptr;
  uint64_t id_ = 0;
};

namespace routine_detail {
RoutineState& Begin(Routine::Handle h, RoutineWait wait);
bool HasEnded(const RoutineState& state, uint64_t id);
}  // namespace routine_detail

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const { routine_detail::Begin(h, RoutineWait::NextFrame); }
  void await_resume() const noexcept {}
};

struct WaitSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const {
    routine_detail::Begin(h, RoutineWait::Seconds).waitSeconds = seconds;
  }
  void await_resume() const noexcept {}
};

struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const { routine_detail::Begin(h, RoutineWait::EndOfFrame); }
  void await_resume() const noexcept {}
};

// Waits while `keepWaiting()` is true (Negate = false) or until `done()` is true (Negate = true).
template <class F, bool Negate>
struct ConditionWait {
  F test;
  static bool KeepWaiting(const void* self) {
    const auto& wait = *static_cast<const ConditionWait*>(self);
    return static_cast<bool>(wait.test()) != Negate;
  }
  bool await_ready() const { return !KeepWaiting(this); }
  void await_suspend(Routine::Handle h) const {
    RoutineState& s = routine_detail::Begin(h, RoutineWait::Condition);
    s.condition = &KeepWaiting;
    s.conditionContext = this;
  }
  void await_resume() const noexcept {}
};

template <class F>
ConditionWait<F, false> WaitWhile(F keepWaiting) {
  return {std::move(keepWaiting)};
}
template <class F>
ConditionWait<F, true> WaitUntil(F done) {
  return {std::move(done)};
}

struct WaitFor {
  RoutineHandle other;
  bool await_ready() const { return !other.IsRunning(); }
  void await_suspend(Routine::Handle h) const {
    routine_detail::Begin(h, RoutineWait::Routine).awaitedId = other.id();
  }
  void await_resume() const noexcept {}
};

}  // namespace gh
