// Trackable and Ref<T>: weak references to scene objects and components.
//
// Every Trackable owns a small shared token that points back at it and is cleared when the
// Trackable is destroyed. A Ref<T> keeps the token, so it can always tell whether its target is
// still alive and never dangles. Main thread only, like everything in a scene.
#pragma once

#include <memory>

namespace gh {

class Trackable {
 public:
  Trackable() : token_(std::make_shared<Trackable*>(this)) {}
  virtual ~Trackable() { *token_ = nullptr; }
  Trackable(const Trackable&) = delete;
  Trackable& operator=(const Trackable&) = delete;

  const std::shared_ptr<Trackable*>& liveness() const { return token_; }

 private:
  std::shared_ptr<Trackable*> token_;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : token_(target ? target->liveness() : nullptr), target_(target) {}
  template <class U>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}

  // The target, or nullptr when it was never set or has been destroyed.
  T* get() const { return token_ && *token_ ? target_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

  // True when the Ref was given a target that has since been destroyed.
  bool expired() const { return token_ && !*token_; }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  std::shared_ptr<Trackable*> token_;
  T* target_ = nullptr;
};

}  // namespace gh
