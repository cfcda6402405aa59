// ServiceSet: the main-thread services of one Runtime (sound, camera, speech, permissions, the
// browser launcher, the board, hunt sessions), at most one of each type.
//
// How services are found, in the whole program: a main-thread service is reached through the
// Runtime, as Runtime::Get().services().Get<T>() (or Find<T>() where it may be missing), or
// through a reference that whoever made the user passes in. Nothing else keeps a process-wide
// pointer to a service. Outside this rule, on purpose: the Runtime itself; the main-thread queue
// (any thread posts to it, and a worker must never need the Runtime to do so); the log; tables
// that never change once made (SincTable, the component registry); and the state of the one
// window that every layout and every drawing reads, below the layers that know the Runtime: the
// active theme (Theme::Active), the display preferences (text size, reduced motion, captions),
// the canvas's pixel size and the font chain (faces found once and kept for the process). These
// are settings of the display, not services: nothing starts or ends them, and a layout made
// without a Runtime (a unit test's) reads them too. SessionEvents's sink is the hunt session's
// own hook, installed by the session service while it records.
//
// The program (or a test) makes its services after the Runtime, in the order they depend on
// each other, and adds them here. The set ends them in the reverse order of adding: when one is
// removed, or when the Runtime ends (after its scenes, so behaviours still find their services
// while they are torn down). A service is looked up by the type it was added as, which may be an
// interface it implements (the board is added as its database, accounts and backend).
//
// Main thread only.
#pragma once

#include <cassert>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace gh {

class ServiceSet {
 public:
  ServiceSet() = default;
  ~ServiceSet() { Clear(); }
  ServiceSet(const ServiceSet&) = delete;
  ServiceSet& operator=(const ServiceSet&) = delete;

  // Holds `service` as this set's T, last in the order. A T already here is ended first.
  template <class T>
  T& Add(std::shared_ptr<T> service) {
    assert(service && "a service to add");
    Remove<T>();
    T& added = *service;
    entries_.push_back(Entry{std::type_index(typeid(T)), std::move(service)});
    return added;
  }

  template <class T>
  T& Add(std::unique_ptr<T> service) {
    return Add<T>(std::shared_ptr<T>(std::move(service)));
  }

  // This set's T, or null when there is none.
  template <class T>
  std::shared_ptr<T> Find() const {
    const Entry* entry = Lookup(typeid(T));
    return entry ? std::static_pointer_cast<T>(entry->service) : nullptr;
  }

  // This set's T. When there is none, a service type with a default (a static MakeDefault()
  // returning a std::unique_ptr<T> or std::shared_ptr<T>) makes it now and adds it; for any
  // other type it is a programming error: the log names the type and the process stops.
  template <class T>
  T& Get() {
    if (const Entry* entry = Lookup(typeid(T))) return *static_cast<T*>(entry->service.get());
    if constexpr (requires { T::MakeDefault(); }) {
      assert(!clearing_ && "no default services are made while the set ends");
      return Add<T>(std::shared_ptr<T>(T::MakeDefault()));
    } else {
      Missing(typeid(T));
    }
  }

  // Ends this set's T now (unless someone else still shares it); nothing when there is none.
  template <class T>
  void Remove() {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->type != std::type_index(typeid(T))) continue;
      std::shared_ptr<void> ending = std::move(it->service);
      entries_.erase(it);
      ending.reset();  // outside the list: its destructor may look up other services
      return;
    }
  }

  // Ends every service, the last added first.
  void Clear();

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> service;
  };

  const Entry* Lookup(const std::type_info& type) const;
  [[noreturn]] static void Missing(const std::type_info& type);

  std::vector<Entry> entries_;
  bool clearing_ = false;
};

}  // namespace gh
