// AccountStateNotifier: the listener list behind BoardAccounts's state notification, shared by
// its implementations. Listeners run on the main thread (through the main-thread queue), each
// with the signed-in user at the moment the notice was given.
// All functions may be called from any thread. The notifier must outlive nothing: notices
// already posted to the main thread check that their listener is still registered.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/board/BoardAccounts.h"
#include "platform/core/ThreadSafety.h"

namespace gh {

class AccountStateNotifier {
 public:
  AccountStateNotifier();

  // Adds a listener and posts one notice to it alone, with user.
  int Add(BoardAccounts::StateListener listener, const std::optional<BoardUser>& user);
  void Remove(int id);
  // Posts a notice with user to every listener.
  void NotifyAll(const std::optional<BoardUser>& user);
  void RemoveAll();

 private:
  struct Listeners {
    Mutex mutex;
    int nextId GH_GUARDED_BY(mutex) = 1;
    std::map<int, std::shared_ptr<BoardAccounts::StateListener>> byId GH_GUARDED_BY(mutex);
  };
  void Post(int id, const std::optional<BoardUser>& user);

  std::shared_ptr<Listeners> listeners_;
};

}  // namespace gh
