// Locking contracts that the compiler checks. With Clang and -Wthread-safety, a member marked
// GH_GUARDED_BY(m) may be touched only while m is held, a function marked GH_REQUIRES(m) may be
// called only with m held, and one marked GH_EXCLUDES(m) only without it. Other compilers see
// nothing (the macros expand to nothing), so the contracts cost nothing at run time.
//
// Mutex is std::mutex made known to the analysis; MutexLock holds one for a scope and is what
// a condition variable waits with. Lambdas are not checked as running under the caller's lock:
// write a wait as a loop in the locked function (while (!ready) lock.Wait(cv);), not as a
// predicate that reads guarded members.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define GH_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define GH_THREAD_ANNOTATION(x)
#endif

#define GH_CAPABILITY(name) GH_THREAD_ANNOTATION(capability(name))
#define GH_SCOPED_CAPABILITY GH_THREAD_ANNOTATION(scoped_lockable)
#define GH_GUARDED_BY(m) GH_THREAD_ANNOTATION(guarded_by(m))
#define GH_PT_GUARDED_BY(m) GH_THREAD_ANNOTATION(pt_guarded_by(m))
#define GH_REQUIRES(...) GH_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define GH_EXCLUDES(...) GH_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define GH_ACQUIRE(...) GH_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define GH_RELEASE(...) GH_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define GH_RETURN_CAPABILITY(m) GH_THREAD_ANNOTATION(lock_returned(m))
#define GH_ACQUIRED_BEFORE(...) GH_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define GH_NO_THREAD_SAFETY_ANALYSIS GH_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace gh {

class GH_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() GH_ACQUIRE() { mutex_.lock(); }
  void Unlock() GH_RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds `mutex` from construction to destruction. Not movable.
class GH_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) GH_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() GH_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Releases the mutex while waiting for `wake` (or a spurious wake-up), then holds it again.
  void Wait(std::condition_variable& wake) { wake.wait(lock_); }
  // As Wait, until `deadline` at the latest. Returns false when the deadline passed.
  template <class Clock, class Duration>
  bool WaitUntil(std::condition_variable& wake,
                 const std::chrono::time_point<Clock, Duration>& deadline) {
    return wake.wait_until(lock_, deadline) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace gh
