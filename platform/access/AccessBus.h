// AccessBus: the app on the desktop's accessibility bus, where screen readers find it.
//
// Start() returns at once; a thread of the bus's own finds the bus (AT_SPI_BUS_ADDRESS, else
// the address the session bus's accessibility service gives), connects, registers the app with
// the bus's registry (so it is listed on the desktop) and from then on answers readers' calls
// from the last published snapshot: each node is an object at /org/a11y/atspi/accessible/<id>
// (the application at .../root) with the accessible, component, action (buttons), text (inputs
// and labels) and application (the root) interfaces and their properties. With no bus, or when
// the connection is lost, the thread logs it (info) and ends; the app goes on without it and
// live() turns false. A secret field's text is read as its bullets, never as what was typed.
//
// A reader's request wakes an idle frame loop (work posted to the main thread).
// Publish() and TakeRequests() are for the main thread; they hand over under a lock, and the
// bus thread sends the published events in order, after the snapshot they describe is the one
// it answers from. Destroying the bus stops its thread and closes the connection.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/access/AccessEvent.h"
#include "platform/access/AccessNode.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class AccessBus {
 public:
  static std::unique_ptr<AccessBus> Start();
  ~AccessBus();
  AccessBus(const AccessBus&) = delete;
  AccessBus& operator=(const AccessBus&) = delete;

  // False once the bus thread has given up (no bus, or the connection was lost).
  bool live() const { return live_.load(); }
  // True while the app is registered and answering (for tests and the log).
  bool connected() const { return connected_.load(); }

  void Publish(std::shared_ptr<const AccessSnapshot> snapshot, std::vector<AccessEvent> events)
      GH_EXCLUDES(mutex_);
  // Moves the requests made since the last call into `into` (cleared first); allocates nothing
  // when there are none.
  void TakeRequests(std::vector<AccessRequest>& into) GH_EXCLUDES(mutex_);

  struct Connection;

 private:
  AccessBus();
  void Run() GH_EXCLUDES(mutex_);
  void Wake();

  friend struct Connection;
  std::shared_ptr<const AccessSnapshot> Current() GH_EXCLUDES(mutex_);
  void Request(AccessRequest request) GH_EXCLUDES(mutex_);

  Mutex mutex_;
  std::shared_ptr<const AccessSnapshot> snapshot_ GH_GUARDED_BY(mutex_);
  std::vector<AccessEvent> events_ GH_GUARDED_BY(mutex_);
  std::vector<AccessRequest> requests_ GH_GUARDED_BY(mutex_);
  std::atomic<bool> hasRequests_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> live_{true};
  std::atomic<bool> connected_{false};
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace gh
