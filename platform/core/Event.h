// Event<Args...>: an ordered list of listeners.
//
// Listeners wired in a scene file are kept apart from listeners added at run time: raising the
// event calls the scene-wired ones first, in wiring order, then the run-time ones in the order
// they were added. RemoveAllListeners() removes only the run-time ones. A listener added with an
// owner is skipped (and dropped) once its owner has been destroyed. Listeners added or removed
// while the event is being raised take effect from the next raise. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/Ref.h"

namespace gh {

template <class... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;

  void AddListener(Listener listener) { runtime_.push_back({std::move(listener), {}}); }
  // The listener is called only while `owner` is alive.
  void AddListener(const Trackable* owner, Listener listener) {
    runtime_.push_back({std::move(listener), owner->liveness()});
  }
  void AddSceneListener(Listener listener) { scene_.push_back({std::move(listener), {}}); }
  void RemoveAllListeners() { runtime_.clear(); }

  size_t sceneListenerCount() const { return scene_.size(); }
  size_t runtimeListenerCount() const { return runtime_.size(); }

  void Raise(Args... args) {
    // Copies make the raise safe against listeners that change the lists or destroy the owner
    // of the event; raising with no listeners allocates nothing.
    if (!scene_.empty()) {
      auto scene = scene_;
      for (auto& entry : scene) entry.Call(args...);
    }
    if (!runtime_.empty()) {
      auto runtime = runtime_;
      for (auto& entry : runtime) entry.Call(args...);
      std::erase_if(runtime_, [](const Entry& e) { return e.OwnerGone(); });
    }
  }

 private:
  struct Entry {
    Listener listener;
    std::shared_ptr<Trackable*> owner;  // empty: no owner
    bool OwnerGone() const { return owner && !*owner; }
    void Call(Args&... args) {
      if (!OwnerGone()) listener(args...);
    }
  };
  std::vector<Entry> scene_;
  std::vector<Entry> runtime_;
};

}  // namespace gh
