// Task<T>: the result of an asynchronous board request, delivered once: canceled, failed with a
// message meant for people and an ErrorCode to decide by, or succeeded with a T. A Task is a cheap handle; copies share one
// request. The service that runs the request completes it through a TaskCompleter<T>.
//
// Continuations:
// - ContinueOnMainThread(fn): fn runs on the main thread, during the continuation step of a frame
//   after the task ended (MainThreadQueue), also when it had already ended.
// - ContinueOnWorker(fn): fn runs on one of the TaskWorkers() threads, never on the main
//   thread and never on the service's own thread, so it may block or issue further requests.
// Each continuation runs exactly once; several may be attached, from any thread.
// A task dropped by every holder still runs to the end; its outcome is then simply not seen.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/board/ErrorCode.h"
#include "platform/core/Result.h"
#include "platform/core/MainThreadQueue.h"
#include "platform/core/ThreadSafety.h"
#include "platform/core/WorkQueue.h"

namespace gh {

// The two threads that run ContinueOnWorker continuations and the board clients' other short
// work off the main thread. They live until the process exits; work still queued then is
// dropped.
WorkQueue& TaskWorkers();

template <class T>
struct TaskOutcome {
  enum class State { Succeeded, Failed, Canceled };
  State state = State::Canceled;
  std::optional<T> value;  // set when succeeded
  std::string message;     // set when failed
  ErrorCode code = ErrorCode::Internal;  // set when failed

  bool Succeeded() const { return state == State::Succeeded; }
  bool Failed() const { return state == State::Failed; }
  bool Canceled() const { return state == State::Canceled; }
};

template <class T>
class TaskCompleter;

template <class T>
class Task {
 public:
  using Continuation = std::function<void(const TaskOutcome<T>&)>;

  // A task that has already ended.
  static Task Succeeded(T value) {
    Task task;
    task.Finish({TaskOutcome<T>::State::Succeeded, std::move(value), {}});
    return task;
  }
  static Task Failed(std::string message, ErrorCode code = ErrorCode::Internal) {
    Task task;
    task.Finish({TaskOutcome<T>::State::Failed, std::nullopt, std::move(message), code});
    return task;
  }
  static Task Failed(const Error& error) { return Failed(error.message, error.code); }

  bool IsDone() const {
    MutexLock lock(shared_->mutex);
    return shared_->outcome.has_value();
  }

  // Blocks the calling thread until the task ends and returns its outcome. Never call it on the
  // thread that would complete the task, nor on the main thread while the completion waits for
  // the main thread.
  const TaskOutcome<T>& Wait() const {
    MutexLock lock(shared_->mutex);
    while (!shared_->outcome) lock.Wait(shared_->ended);
    return *shared_->outcome;
  }

  void ContinueOnMainThread(Continuation fn) const {
    Attach([fn = std::move(fn)](std::shared_ptr<Shared> shared) {
      PostToMainThread([fn, shared] { fn(shared->Ended()); });
    });
  }

  void ContinueOnWorker(Continuation fn) const {
    Attach([fn = std::move(fn)](std::shared_ptr<Shared> shared) {
      TaskWorkers().Post([fn, shared] { fn(shared->Ended()); });
    });
  }

 private:
  friend class TaskCompleter<T>;
  struct Shared;
  using Dispatch = std::function<void(std::shared_ptr<Shared>)>;
  struct Shared {
    Mutex mutex;
    std::condition_variable ended;
    std::optional<TaskOutcome<T>> outcome GH_GUARDED_BY(mutex);
    std::vector<Dispatch> waiting GH_GUARDED_BY(mutex);

    // The outcome of an ended task, read without the lock: it is set once, under the lock,
    // before any waiter or continuation is told, and never changes after. Call it only from a
    // continuation (or after Wait()).
    const TaskOutcome<T>& Ended() const GH_NO_THREAD_SAFETY_ANALYSIS { return *outcome; }
  };

  Task() : shared_(std::make_shared<Shared>()) {}

  void Attach(Dispatch dispatch) const {
    {
      MutexLock lock(shared_->mutex);
      if (!shared_->outcome) {
        shared_->waiting.push_back(std::move(dispatch));
        return;
      }
    }
    dispatch(shared_);
  }

  // Returns false when the task had already ended (the new outcome is then dropped).
  bool Finish(TaskOutcome<T> outcome) const {
    std::vector<Dispatch> waiting;
    {
      MutexLock lock(shared_->mutex);
      if (shared_->outcome) return false;
      shared_->outcome = std::move(outcome);
      waiting.swap(shared_->waiting);
    }
    shared_->ended.notify_all();
    for (Dispatch& dispatch : waiting) dispatch(shared_);
    return true;
  }

  std::shared_ptr<Shared> shared_;
};

// TaskCompleter<T>: the service's side of a Task. The first Succeed/Fail/Cancel ends the task;
// later calls do nothing. A completer destroyed (with all its copies) before ending its task
// cancels it, so no task is left waiting forever. Any thread.
template <class T>
class TaskCompleter {
 public:
  TaskCompleter() : guard_(std::make_shared<Guard>()) {}

  Task<T> task() const { return guard_->task; }

  void Succeed(T value) const {
    guard_->task.Finish({TaskOutcome<T>::State::Succeeded, std::move(value), {}});
  }
  void Fail(std::string message, ErrorCode code = ErrorCode::Internal) const {
    guard_->task.Finish({TaskOutcome<T>::State::Failed, std::nullopt, std::move(message), code});
  }
  void Fail(const Error& error) const { Fail(error.message, error.code); }
  void Cancel() const { guard_->task.Finish({TaskOutcome<T>::State::Canceled, std::nullopt, {}}); }

 private:
  struct Guard {
    Task<T> task;
    ~Guard() { task.Finish({TaskOutcome<T>::State::Canceled, std::nullopt, {}}); }
  };
  std::shared_ptr<Guard> guard_;
};

}  // namespace gh
